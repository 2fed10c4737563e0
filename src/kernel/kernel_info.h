// Kernel argument signatures (.tarn.kernel.info) and argument type words.
#ifndef CI_KERNEL_INFO_H
#define CI_KERNEL_INFO_H

#include <stddef.h>
#include <stdint.h>

#include "tarn_ci_compiler.h"

namespace ci_compiler {

// Parses the kernel-info text into func->argCount and func->argTypes (a
// malloc'ed block of 8 bytes per token, a zero-byte request when there are
// none). The tokens and their words are those of signature_tokens.h.
// Returns false only when that block cannot be allocated; func is
// then left with argCount 0 and null argTypes.
bool parseKernelInfo(const char *text, size_t size, CiFuncOut *func);

} // namespace ci_compiler

#endif
