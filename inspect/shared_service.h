// The device ELF service as the inspection library uses it: opened once, by
// its bare file name, by the first call that needs it, and kept open.
#ifndef CI_INSPECT_SHARED_SERVICE_H
#define CI_INSPECT_SHARED_SERVICE_H

#include "device_elf.h"
#include "tarn_ci_inspect.h"

namespace ci_inspect {

struct ServiceStatus {
    CiInspectReason reason;          // CI_INSPECT_ACCEPTED when usable
    const char *message;             // static storage; "" when usable
    const DeviceElfService *service; // null unless usable
};

// Opens the service unless it is open; while it is missing, every call
// tries again. Any thread.
ServiceStatus sharedService();

} // namespace ci_inspect

#endif
