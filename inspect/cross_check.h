// Where the library's answers differ from the tool's own reading of the raw
// sections, which the tool does with the library's decoding layer linked in:
// what it meets when the installed library is of another version than the
// one the tool was built with.
#ifndef CI_INSPECT_CROSS_CHECK_H
#define CI_INSPECT_CROSS_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

#include "attributes.h"
#include "report.h"

namespace ci_inspect {

// Compares the library's answers in `report` with its `tool` reading (the
// kernel plan over the raw sections); `tokens` are the kernel-info tokens as
// the layer reads them.
std::vector<Disagreement> crossCheck(const FileReport &report, const std::vector<Token> &tokens,
                                     const LibraryWalk &walk);

} // namespace ci_inspect

#endif
