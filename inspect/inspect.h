// What the device runtime sees of one binary, read through the compiler
// library's interface exactly as the runtime reads it, plus this library's
// own reading of the raw sections.
#ifndef CI_INSPECT_INSPECT_H
#define CI_INSPECT_INSPECT_H

#include <cstdint>
#include <string>
#include <vector>

#include "device_elf.h"
#include "report.h"

namespace ci_inspect {

struct InspectOptions {
    bool lint = false;
    bool compileOut = false;
};

// Runs [data, data + size) through the compiler library and the service
// (null only for an empty binary, which kernel creation refuses before it
// opens the service). Throws std::bad_alloc when memory runs out, in this
// library or, as far as a second asking shows, in the compiler library or
// the service.
FileReport inspectBinary(const DeviceElfService *service, const uint8_t *data, size_t size,
                         const InspectOptions &options);

// Reads the lists back, one after another, from one stream holding them in
// order, as a runtime reads its cache; empty on success, else what went
// wrong.
std::string checkCompileOutStream(const uint8_t *stream, size_t size,
                                  const std::vector<const CompileOutCheck *> &lists);

} // namespace ci_inspect

#endif
