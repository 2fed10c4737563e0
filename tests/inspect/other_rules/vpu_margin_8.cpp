// A test build of the library with one rule changed: the VPU stack gets a
// margin of 8 bytes instead of 4. The shipped sizes are compiled here under
// another name and do the rest.
#define vpuStackSizeFor shippedVpuStackSizeFor
#include "decode/link_sizes.cpp" // NOLINT(bugprone-suspicious-include): the shipped rules, renamed
#undef vpuStackSizeFor

namespace ci_compiler {

uint32_t vpuStackSizeFor(uint32_t vpu) {
    return shippedVpuStackSizeFor(vpu) - 4 + 8;
}

} // namespace ci_compiler
