#include "section_readings.h"

#include "decode/stack_text.h"

namespace ci_inspect {

std::vector<Token> kernelInfoTokens(std::string_view sectionText) {
    std::vector<Token> tokens;
    const size_t size = ci_compiler::kernelInfoTextSize(sectionText.data(), sectionText.size());
    // Commas separate the tokens: room for them all at once.
    size_t commas = 0;
    for (size_t i = 0; i < size; ++i)
        commas += sectionText[i] == ',';
    if (size)
        tokens.reserve(commas + 1);
    ci_compiler::forEachSignatureToken(
        sectionText.data(), size, [&](const ci_compiler::SignatureToken &token) {
            tokens.push_back({token, sectionText.substr(token.offset, token.length)});
        });
    return tokens;
}

bool stackValue(const RawSection &section, uint32_t *value) {
    if (!section.hasBytes)
        return false;
    // Read in place: the accessors that call this allocate nothing.
    const ci_compiler::StackTextCheck check = ci_compiler::checkStackText(
        reinterpret_cast<const char *>(section.bytes.data()), section.bytes.size());
    if (check.fault != ci_compiler::StackTextFault::None)
        return false;
    *value = static_cast<uint32_t>(check.value);
    return true;
}

} // namespace ci_inspect

namespace ci_inspect {

uint32_t keptSize(const RawSection &section) {
    return static_cast<uint32_t>(section.size);
}

bool sizeIsCut(const RawSection &section) {
    return section.size != keptSize(section);
}

bool localSizeWraps(uint32_t localSize, uint64_t imageSize, const RawView &raw) {
    // Each step of the rule rounds up, so a result that did not wrap is
    // never below the sum of its parts, and one that wrapped always is.
    const uint64_t parts = imageSize + keptSize(raw[ci_compiler::KernelSection::Bss]) +
                           keptSize(raw[ci_compiler::KernelSection::Heap]);
    return localSize < parts;
}

} // namespace ci_inspect
