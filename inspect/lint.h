// Lint: where the runtime will read a binary differently from what its
// author probably meant. Each warning names a section and the bytes.
#ifndef CI_INSPECT_LINT_H
#define CI_INSPECT_LINT_H

#include <cstdint>
#include <string>
#include <vector>

#include "attributes.h"
#include "report.h"

namespace ci_inspect {

// The argument words the library produced, when it accepted the binary.
struct LibraryReading {
    bool accepted = false;
    std::vector<uint64_t> argumentWords;
    uint64_t exeInfo = 0;
};

// Why the library will not take a stack-size section's bytes as a size, or
// empty when it will; *at and *length give the bytes at fault.
std::string stackTextFault(const std::string &bytes, size_t *at, size_t *length);

// `tool` is the kernel plan's reading of the same sections: it says which
// stack-size text, if any, the library reports. `tokens` are the tokens of
// raw's kernel-info text (kernelInfoTokens) and `walk` the library's walk of
// its build attributes (recordLibraryWalk), each read once for the whole
// inspection.
std::vector<Warning> lintBinary(const RawView &raw, const LibraryReading &library,
                                const ToolReading &tool, const std::vector<Token> &tokens,
                                const LibraryWalk &walk);

} // namespace ci_inspect

#endif
