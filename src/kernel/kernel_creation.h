// Kernel creation from a device binary: the pieces of _ciCreateKernelWithBinary
// that are worth checking on their own.
#ifndef CI_KERNEL_CREATION_H
#define CI_KERNEL_CREATION_H

#include <stddef.h>
#include <stdint.h>

#include "decode/kernel_plan.h" // what it decides about a binary

namespace ci_compiler {

// Writes prefix + text + kBadStackSizeSuffix to stderr as one line that
// lines of other threads cannot split. Allocates nothing.
void reportBadStackSize(const char *prefix, const char *text, size_t size);

} // namespace ci_compiler

#endif
