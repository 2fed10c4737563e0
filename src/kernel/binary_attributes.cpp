// The attribute map of a loaded binary, read through the service binding.
#include "kernel/binary_attributes.h"

#include "decode/kernel_sections.h"
#include "elf/service_binding.h"

namespace ci_compiler {

AttributeMap parseELFAttributes(TARNELF *elf) {
    if (elf == nullptr) {
        return AttributeMap();
    }
    const TarnELFSection section =
        tarnELFGetSection(elf, kernelSectionName(KernelSection::Attributes));
    return parseAttributeSection(section.data, section.size);
}

} // namespace ci_compiler
