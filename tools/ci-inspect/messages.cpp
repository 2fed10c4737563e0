/*
 * Prints the tool's diagnostics to standard error; usageError and writeError also return
 * kUsageOrFile, so a caller can report and leave in one statement.
 */
#include "messages.h"

#include <cstdio>
#include <cstring>

#include "options.h"
#include "text_escape.h"

namespace ci_inspect {

const char *errorText(int why) {
    return std::strerror(why); // NOLINT(concurrency-mt-unsafe): the tool runs on one thread
}

void fileMessage(const std::string &name, const std::string &what) {
    // Only the name is escaped here: a caller that puts argument text into `what` escapes it
    // first.
    std::fprintf(stderr, "ci-inspect: %s: %s\n", escapedText(name).c_str(), what.c_str());
}

int usageError(const std::string &what) {
    std::fprintf(stderr, "ci-inspect: %s\n%sTry 'ci-inspect --help' for more.\n", what.c_str(),
                 kUsage);
    return kUsageOrFile;
}

int writeError(int why) {
    static bool reported = false;
    if (!reported) {
        reported = true;
        std::fprintf(stderr, "ci-inspect: write error: %s\n", errorText(why));
    }
    return kUsageOrFile;
}

} // namespace ci_inspect
