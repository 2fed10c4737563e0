// Kernel argument signatures (.tarn.kernel.info) and argument type words.
#ifndef CI_KERNEL_INFO_H
#define CI_KERNEL_INFO_H

#include <stddef.h>
#include <stdint.h>

#include "tarn_ci_compiler.h"

namespace ci_compiler {

// The leftmost maximal run of the digits 1 to 9 in [text, text + size):
// returns true and its start and length, or false when there is none.
// '0' neither starts nor continues a run.
bool findDigitRun(const char *text, size_t size, size_t *start, size_t *length);

// The type word of one argument token: kind letter (first character), width
// (the first run of 1-9), pointer marker (last character 'p'). A width too
// large for a signed 32-bit integer counts as an unrecognised width.
uint64_t argumentTypeWord(const char *token, size_t size);

// Parses the kernel-info text into func->argCount and func->argTypes (a
// malloc'ed block of 8 bytes per token, a zero-byte request when there are
// none). Returns false only when that block cannot be allocated; func is
// then left with argCount 0 and null argTypes.
bool parseKernelInfo(const char *text, size_t size, CiFuncOut *func);

} // namespace ci_compiler

#endif
