// The two probes over arbitrary bytes. Both must agree with the attribute
// walk run on the section as the service answers it.
#include <stdint.h>

#include "decode/elf_attributes.h"
#include "decode/kernel_sections.h"
#include "elf/service_binding.h"
#include "fuzz_check.h"
#include "tarn_ci_compiler.h"

// Queries both probes first, then loads the same bytes through the service, parses the attribute
// section into a map and derives the expected flags and version from that map. When the load
// fails, the probes must have answered UINT64_MAX and 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > UINT32_MAX) {
        return 0;
    }
    const uint32_t size32 = static_cast<uint32_t>(size);
    const uint64_t flags = _ciGetExeInfo(data, size32);
    const int version = _ciGetBinaryVersion(data, size32);
    FUZZ_CHECK(version >= 0 && version <= 2);

    TARNELF *elf = ci_compiler::tarnELFLoad(data, size32);
    if (elf == nullptr) {
        FUZZ_CHECK(flags == UINT64_MAX && version == 0);
        return 0;
    }
    const TarnELFSection section = ci_compiler::tarnELFGetSection(
        elf, ci_compiler::kernelSectionName(ci_compiler::KernelSection::Attributes));
    // A section with a size but a null data pointer is parsed with length 0, so the walk reads
    // nothing through the null pointer.
    const ci_compiler::AttributeMap map =
        ci_compiler::parseAttributeSection(section.data, section.data ? section.size : 0);
    ci_compiler::tarnELFFree(elf);
    FUZZ_CHECK(flags == ci_compiler::getCIExeInfo(map));
    FUZZ_CHECK(version == ci_compiler::binaryVersionOf(map));
    if (map.empty()) {
        FUZZ_CHECK(flags == UINT64_MAX);
    }
    return 0;
}
