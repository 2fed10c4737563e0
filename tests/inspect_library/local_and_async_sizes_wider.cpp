// A test build of the library with two more rules changed, each only for
// binaries a test picks: the local size 16 bytes more when .heap is not
// empty, and asyncCopySize 0 when the flag word also has
// CI_EXFB_HAS_HSE_WAKE. The shipped rules are linked in under other names
// and asked first, so that only the change differs.
#define localSizeFor shippedLocalSizeFor
#define asyncCopySizeFor shippedAsyncCopySizeFor
#include "decode/link_sizes.cpp" // NOLINT(bugprone-suspicious-include): the shipped rules, renamed
#undef localSizeFor
#undef asyncCopySizeFor

namespace ci_compiler {

uint32_t localSizeFor(uint32_t imageLocalSize, uint32_t bssSize, uint32_t heapSize) {
    return shippedLocalSizeFor(imageLocalSize, bssSize, heapSize) + (heapSize != 0 ? 16 : 0);
}

uint32_t asyncCopySizeFor(uint64_t exeInfoFlag) {
    return (exeInfoFlag & CI_EXFB_HAS_HSE_WAKE) != 0 ? 0 : shippedAsyncCopySizeFor(exeInfoFlag);
}

} // namespace ci_compiler
