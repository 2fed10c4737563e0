// The build attributes of a loaded binary: the one attribute reader that
// reaches the device ELF service. The map and the fold are pure
// (decode/elf_attributes.h), so the inspector links them without the binding.
#ifndef CI_BINARY_ATTRIBUTES_H
#define CI_BINARY_ATTRIBUTES_H

#include "decode/elf_attributes.h"
#include "tarn_elf_service.h"

namespace ci_compiler {

// The attribute walk over the .riscv.attributes section of a loaded binary
// (empty map for a null handle, or a missing or empty section).
AttributeMap parseELFAttributes(TARNELF *elf);

} // namespace ci_compiler

#endif
