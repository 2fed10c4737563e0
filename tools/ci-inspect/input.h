// Reading one input whole, within a bound, into the one buffer that holds it.
#ifndef CI_INSPECT_TOOL_INPUT_H
#define CI_INSPECT_TOOL_INPUT_H

#include <cstdint>
#include <string>
#include <vector>

namespace ci_inspect {

// The whole of `path` ("-": standard input) when it is at most `maxSize`
// bytes long; on failure false with the reason. A regular file is refused
// by its size before a byte is read, and read straight into *bytes; any
// other input is read until it passes the bound. A named pipe is opened
// without waiting for a writer, and refused when it has none.
bool readInput(const std::string &path, uint64_t maxSize, std::vector<uint8_t> *bytes,
               std::string *error);

} // namespace ci_inspect

#endif
