// Kernel creation from a device binary: the pieces of _ciCreateKernelWithBinary
// that are worth checking on their own.
#ifndef CI_KERNEL_CREATION_H
#define CI_KERNEL_CREATION_H

#include <stddef.h>
#include <stdint.h>

namespace ci_compiler {

// Writes prefix + text + " is not a decimal integer\n" to stderr as one line
// that lines of other threads cannot split. Allocates nothing.
void reportBadStackSize(const char *prefix, const char *text, size_t size);

// The sizes a link output records. All arithmetic is unsigned 32-bit and
// wraps; the margins are added on top of a rounding down, not a rounding up.
uint32_t vpuStackSizeFor(uint32_t vpu);
uint32_t vcuStackSizeFor(uint32_t vcu);
uint32_t rvStackSizeFor(uint32_t spu);
uint32_t localSizeFor(uint32_t imageLocalSize, uint32_t bssSize, uint32_t heapSize);

} // namespace ci_compiler

#endif
