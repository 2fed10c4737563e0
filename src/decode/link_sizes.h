// The sizes a link output records, from what kernel creation reads of the
// binary: the three stack sizes with their margins, the layout of the
// local-data image and the local size, and asyncCopySize from the flag word.
// Pure code: no allocation, no output. The inspector checks the library's
// answers against these.
#ifndef CI_LINK_SIZES_H
#define CI_LINK_SIZES_H

#include <stddef.h>
#include <stdint.h>

#include "decode/kernel_sections.h"

namespace ci_compiler {

// The stack a core gets for the value v of its stack-size text:
// ((v + v / 5 + lead) AND NOT (alignment - 1)) + margin, in unsigned 32-bit
// arithmetic that wraps. The margin is added on top of a rounding down, not
// a rounding up.
struct StackMargin {
    KernelSection section;
    uint32_t lead;
    uint32_t alignment; // a power of two
    uint32_t margin;
};

// One row per stack-size text, in the order of kStackSizes. Their oracle is
// StackMarginOracle (tests/kernel/stack_margin_oracle_test.cpp): the size
// kernel creation records for each core's text.
inline constexpr StackMargin kStackMargins[] = {
    {KernelSection::StackRv, 128, 128, 128 + 128 + 4096},
    {KernelSection::StackVcu, 0, 128, 128},
    {KernelSection::StackVpu, 0, 4, 4},
};

namespace link_sizes_detail {
constexpr bool marginsAreSound() {
    if (sizeof kStackMargins / sizeof kStackMargins[0] != kStackSizeCount) {
        return false;
    }
    for (size_t i = 0; i < kStackSizeCount; ++i) {
        const StackMargin &row = kStackMargins[i];
        if (row.section != kStackSizes[i].section || row.alignment == 0 ||
            (row.alignment & (row.alignment - 1)) != 0) {
            return false;
        }
    }
    return true;
}
static_assert(marginsAreSound(), "a stack margin row breaks the order of kStackSizes or its rule");
} // namespace link_sizes_detail

constexpr uint32_t stackSizeFor(const StackMargin &row, uint32_t value) {
    return ((value + value / 5 + row.lead) & ~(row.alignment - 1)) + row.margin;
}

// The margins the library applies: the rows of kStackMargins, linked from an
// object of their own (stack_margins.cpp), so that a test build of the
// library can link other margins in their place.
struct StackMargins {
    StackMargin rows[kStackSizeCount];
};
extern const StackMargins kLinkedStackMargins;

// The rows of kStackMargins as one linkable value.
constexpr StackMargins stackMarginsOfRows() {
    StackMargins margins{};
    for (size_t i = 0; i < kStackSizeCount; ++i) {
        margins.rows[i] = kStackMargins[i];
    }
    return margins;
}

// From the value of each core's stack-size text, with the linked margins.
uint32_t rvStackSizeFor(uint32_t spu);
uint32_t vcuStackSizeFor(uint32_t vcu);
uint32_t vpuStackSizeFor(uint32_t vpu);

// The local-data image: its pieces (the LocalImagePiece rows of
// kKernelSections) one after another in table order, each but the last
// starting a multiple of 8 bytes after the one before it, the last not
// rounded; gaps zero, `size` bytes in all.
struct LocalImageLayout {
    uint64_t offset[kLocalImagePieceCount]; // of each piece, in image order
    uint64_t size;
};
// False when the layout does not fit in 64 bits (no block can hold it).
bool localImageLayout(const uint64_t (&pieceSizes)[kLocalImagePieceCount],
                      LocalImageLayout *layout);

// From the image's size and the sizes of .bss and .heap, each cut to 32
// bits. Unsigned 32-bit arithmetic that wraps.
uint32_t localSizeFor(uint32_t imageLocalSize, uint32_t bssSize, uint32_t heapSize);

// 8 when the flag word has CI_EXFB_HAS_ASYNC_COPY, else 0.
uint32_t asyncCopySizeFor(uint64_t exeInfoFlag);

} // namespace ci_compiler

#endif
