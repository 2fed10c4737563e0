// A test build of the library with one rule changed: the VPU stack gets a
// margin of 8 bytes; every other part of every stack rule is its row's.
#include "decode/link_sizes.h"

namespace ci_compiler {
namespace {

constexpr StackMargins withVpuMargin8() {
    StackMargins margins = stackMarginsOfRows();
    for (StackMargin &row : margins.rows) {
        if (row.section == KernelSection::StackVpu) {
            row.margin = 8;
        }
    }
    return margins;
}

} // namespace

const StackMargins kLinkedStackMargins = withVpuMargin8();

} // namespace ci_compiler
