#include "shared_service.h"

#include <pthread.h>

#include <cstdio>
#include <new>
#include <string>

namespace ci_inspect {
namespace {

// Static storage without a dynamic initializer: the library runs no code at
// load.
pthread_mutex_t serviceMutex = PTHREAD_MUTEX_INITIALIZER;
DeviceElfService service;
bool serviceOpen = false;
// One message per fault, written by its first occurrence and kept, so that
// a text handed out never changes under its reader.
char missingMessage[512];
char incompleteMessage[512];

struct Unlock {
    ~Unlock() { pthread_mutex_unlock(&serviceMutex); }
};

} // namespace

ServiceStatus sharedService() {
    pthread_mutex_lock(&serviceMutex);
    const Unlock unlock;
    if (serviceOpen)
        return {CI_INSPECT_ACCEPTED, "", &service};
    ServiceOpenFault fault = ServiceOpenFault::None;
    std::string error;
    try {
        serviceOpen = service.open(&error, &fault);
        // The loader fails an open when its own memory runs out: one that
        // works when asked again was that, not a missing service.
        if (!serviceOpen && fault == ServiceOpenFault::NotOpened) {
            std::string again;
            serviceOpen = service.open(&again, &fault);
            if (serviceOpen)
                return {CI_INSPECT_OUT_OF_MEMORY, "out of memory", nullptr};
        }
    } catch (const std::bad_alloc &) {
        return {CI_INSPECT_OUT_OF_MEMORY, "out of memory", nullptr};
    }
    if (serviceOpen)
        return {CI_INSPECT_ACCEPTED, "", &service};
    const bool incomplete = fault == ServiceOpenFault::MissingEntry;
    char *message = incomplete ? incompleteMessage : missingMessage;
    if (message[0] == '\0')
        std::snprintf(message, sizeof missingMessage, "cannot load the device ELF service %s: %s",
                      DeviceElfService::kFileName, error.c_str());
    return {incomplete ? CI_INSPECT_SERVICE_INCOMPLETE : CI_INSPECT_SERVICE_MISSING, message,
            nullptr};
}

} // namespace ci_inspect
