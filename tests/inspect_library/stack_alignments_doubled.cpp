// A test build of the library with one rule changed: every stack's
// alignment twice the shipped one, so that a core's stack differs from the
// shipped library's only for the values whose rounding the doubling
// changes, and each core's can be made to differ alone.
#include "decode/link_sizes.h"

namespace ci_compiler {
namespace {

constexpr StackMargins withAlignmentsDoubled() {
    StackMargins margins = stackMarginsOfRows();
    for (StackMargin &row : margins.rows)
        row.alignment *= 2;
    return margins;
}

} // namespace

const StackMargins kLinkedStackMargins = withAlignmentsDoubled();

} // namespace ci_compiler
