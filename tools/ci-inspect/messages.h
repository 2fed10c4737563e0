// The tool's own lines on standard error. Every name in them (a file, an
// option) comes from the command line and is escaped as text output is, so
// that no name can start a line or send a control sequence.
#ifndef CI_INSPECT_TOOL_MESSAGES_H
#define CI_INSPECT_TOOL_MESSAGES_H

#include <string>

namespace ci_inspect {

enum Status { kOk = 0, kRejected = 1, kUsageOrFile = 2 };

// The C library's text for an errno value.
const char *errorText(int why);

// "ci-inspect: NAME: what" (NAME escaped).
void fileMessage(const std::string &name, const std::string &what);

// "ci-inspect: what", the usage lines and a pointer to --help; kUsageOrFile.
int usageError(const std::string &what);

// A failed write of the reports, said once; kUsageOrFile.
int writeError(int why);

} // namespace ci_inspect

#endif
