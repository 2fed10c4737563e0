// ci-inspect's command line: the options, their parsing and the help text.
#ifndef CI_INSPECT_TOOL_OPTIONS_H
#define CI_INSPECT_TOOL_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace ci_inspect {

// The bound on every input, a regular file or not: large enough for real
// binaries of tens of MiB. --max-size may raise it up to the largest size
// the compiler library's 32-bit size can pass, and no further.
constexpr uint64_t kDefaultMaxSize = 256ULL << 20;
constexpr uint64_t kLargestMaxSize = 0xffffffffULL;

extern const char kUsage[];
extern const char kHelp[];

struct Options {
    bool json = false;
    bool lint = false;
    bool strict = false;
    bool help = false;
    bool version = false;
    bool force = false;
    bool compileOut = false;
    uint64_t maxSize = kDefaultMaxSize;
    std::string compileOutPath;
    std::vector<std::string> files;
};

// -1 when the options are good, else the exit status (the usage error said).
int parseOptions(int argc, char **argv, Options *options);

} // namespace ci_inspect

#endif
