// The section texts as the decoding layer reads them: a stack-size text's
// value, a kernel-info text's tokens, and the sizes kernel creation keeps.
#ifndef CI_INSPECT_SECTION_READINGS_H
#define CI_INSPECT_SECTION_READINGS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report.h"

namespace ci_inspect {

// The value of a stack-size section whose text the library's decoding layer
// reads (plain digits and at most one final line feed); false for any other.
bool stackValue(const RawSection &section, uint32_t *value);

// The tokens of a kernel-info text (the section's bytes less one final line
// feed), split and read by the library's decoding layer, with their text.
std::vector<Token> kernelInfoTokens(std::string_view sectionText);

// The size kernel creation keeps of a section it adds into the local size
// (.bss, .heap): the low 32 bits of the service's answer; and whether that
// cut drops any.
uint32_t keptSize(const RawSection &section);
bool sizeIsCut(const RawSection &section);

// Whether the local size's unsigned 32-bit arithmetic wrapped, given the
// local size kernel creation gives, the local-data image's length and the
// raw .bss and .heap.
bool localSizeWraps(uint32_t localSize, uint64_t imageSize, const RawView &raw);

} // namespace ci_inspect

#endif
