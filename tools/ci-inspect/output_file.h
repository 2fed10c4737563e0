// The --compile-out file: checked against the inputs before anything is
// read, then written beside its target and renamed over it only once it is
// complete, on disk and read back, so that a failure leaves the old target
// as it was.
#ifndef CI_INSPECT_TOOL_OUTPUT_FILE_H
#define CI_INSPECT_TOOL_OUTPUT_FILE_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ci_inspect {

struct OutputTarget {
    std::string path;      // as given, for messages
    std::string renamed;   // the path renamed over: the file itself, links followed
    std::string directory; // where the temporary file goes: the file's own
    bool exists = false;
    mode_t mode = 0; // of the new file: the replaced file's, or what creation gives
};

// -1 when `path` may be written, else the exit status (a usage error, said):
// when it is one of `inputs` (the same file however named: links followed,
// standard input for "-"), exists without `force`, or is not a regular file.
int checkOutputTarget(const std::string &path, const std::vector<std::string> &inputs, bool force,
                      OutputTarget *target);

// The bytes written to a temporary file beside the target and read back;
// removed unless commit() renames it over the target.
class PendingOutput {
public:
    PendingOutput() = default;
    PendingOutput(const PendingOutput &) = delete;
    PendingOutput &operator=(const PendingOutput &) = delete;
    ~PendingOutput();

    // Writes `bytes`, syncs them to disk and reads them back into *readBack;
    // on failure false with the reason, the temporary removed.
    bool write(const OutputTarget &target, const std::vector<uint8_t> &bytes,
               std::vector<uint8_t> *readBack, std::string *error);
    // Renames the written file over the target; on failure false with the
    // reason, the temporary removed and the target untouched.
    bool commit(std::string *error);

private:
    void discard();

    std::string temporary_;
    std::string renamed_;
    std::string directory_;
};

} // namespace ci_inspect

#endif
