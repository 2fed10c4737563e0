// A test build of the library with one rule changed: the VPU stack gets 4
// bytes more margin than the shipped rule gives, so it differs from the
// shipped library whatever that margin is; every other part of every stack
// rule is its row's.
#include "decode/link_sizes.h"

namespace ci_compiler {
namespace {

constexpr StackMargins withWiderVpuMargin() {
    StackMargins margins = stackMarginsOfRows();
    for (StackMargin &row : margins.rows) {
        if (row.section == KernelSection::StackVpu) {
            row.margin += 4;
        }
    }
    return margins;
}

} // namespace

const StackMargins kLinkedStackMargins = withWiderVpuMargin();

} // namespace ci_compiler
