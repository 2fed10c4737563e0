// The sizes a link output records, from what kernel creation reads of the
// binary: the three stack sizes with their margins, the layout of the
// local-data image and the local size, and asyncCopySize from the flag word.
// Pure code: no allocation, no output. The inspector checks the library's
// answers against these.
#ifndef CI_LINK_SIZES_H
#define CI_LINK_SIZES_H

#include <stdint.h>

namespace ci_compiler {

// From the value of each core's stack-size text. Unsigned 32-bit arithmetic
// that wraps; the margins are added on top of a rounding down, not a
// rounding up.
uint32_t rvStackSizeFor(uint32_t spu);
uint32_t vcuStackSizeFor(uint32_t vcu);
uint32_t vpuStackSizeFor(uint32_t vpu);

// The local-data image: .data at 0, .tarn.map.data at mapDataOffset,
// .tarn.map.rodata at mapRodataOffset (the first two sizes rounded up to 8),
// gaps zero, `size` bytes in all.
struct LocalImageLayout {
    uint64_t mapDataOffset;
    uint64_t mapRodataOffset;
    uint64_t size;
};
// False when the layout does not fit in 64 bits (no block can hold it).
bool localImageLayout(uint64_t dataSize, uint64_t mapDataSize, uint64_t mapRodataSize,
                      LocalImageLayout *layout);

// From the image's size and the sizes of .bss and .heap, each cut to 32
// bits. Unsigned 32-bit arithmetic that wraps.
uint32_t localSizeFor(uint32_t imageLocalSize, uint32_t bssSize, uint32_t heapSize);

// 8 when the flag word has CI_EXFB_HAS_ASYNC_COPY, else 0.
uint32_t asyncCopySizeFor(uint64_t exeInfoFlag);

} // namespace ci_compiler

#endif
