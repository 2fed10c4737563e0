/*
 * Computes stack, local-data and copy sizes by plain arithmetic, with no state kept between calls.
 * The stack functions pick their margins by fixed index, so they depend on the row order of
 * kLinkedStackMargins.
 */
#include "decode/link_sizes.h"

#include "tarn_ci_compiler.h"

namespace ci_compiler {
namespace {

bool roundUp8(uint64_t value, uint64_t *rounded) {
    // The limit is itself a multiple of 8, so it still rounds without wrapping.
    if (value > UINT64_MAX - 7) {
        return false;
    }
    *rounded = (value + 7) & ~uint64_t{7};
    return true;
}

} // namespace

uint32_t rvStackSizeFor(uint32_t spu) {
    return stackSizeFor(kLinkedStackMargins.rows[0], spu);
}

uint32_t vcuStackSizeFor(uint32_t vcu) {
    return stackSizeFor(kLinkedStackMargins.rows[1], vcu);
}

uint32_t vpuStackSizeFor(uint32_t vpu) {
    return stackSizeFor(kLinkedStackMargins.rows[2], vpu);
}

bool localImageLayout(const uint64_t (&pieceSizes)[kLocalImagePieceCount],
                      LocalImageLayout *layout) {
    LocalImageLayout made{};
    uint64_t at = 0;
    for (size_t i = 0; i < kLocalImagePieceCount; ++i) {
        made.offset[i] = at;
        uint64_t extent = pieceSizes[i];
        // Sizes 5, 8 and 3 give offsets 0, 8 and 16 and size 19.
        if (i + 1 < kLocalImagePieceCount && !roundUp8(extent, &extent)) {
            return false;
        }
        if (__builtin_add_overflow(at, extent, &at)) {
            return false;
        }
    }
    // Written only once every sum has fitted, so failure leaves *layout untouched.
    made.size = at;
    *layout = made;
    return true;
}

uint32_t localSizeFor(uint32_t imageLocalSize, uint32_t bssSize, uint32_t heapSize) {
    uint32_t r = (imageLocalSize + 3) & ~uint32_t{3};
    // For 5, 2 and 3, r is 8, l is 16 + 3 = 19, and the result 20.
    uint32_t l = ((r + bssSize + 15) & ~uint32_t{15}) + heapSize;
    return (l + 3) & ~uint32_t{3};
}

uint32_t asyncCopySizeFor(uint64_t exeInfoFlag) {
    return (exeInfoFlag & CI_EXFB_HAS_ASYNC_COPY) != 0 ? 8 : 0;
}

} // namespace ci_compiler
