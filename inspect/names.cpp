#include "names.h"

#include <cstdio>

#include "tarn_ci_bit_names.hpp"
#include "text_escape.h"

namespace ci_inspect {
namespace {

template <size_t N>
std::vector<std::string> bitNames(uint64_t value, const tarn_ci::BitName (&table)[N]) {
    std::vector<std::string> names;
    uint64_t named = 0;
    for (const tarn_ci::BitName &bit : table) {
        named |= bit.mask;
        if (value & bit.mask)
            names.push_back(bit.name);
    }
    // Bits without a name come last, as one mask.
    if (uint64_t rest = value & ~named)
        names.push_back(hex(rest));
    return names;
}

} // namespace

std::vector<std::string> typeWordBits(uint64_t word) {
    return bitNames(word, tarn_ci::typeWordBitNames);
}
std::vector<std::string> exeInfoBits(uint64_t flags) {
    return bitNames(flags, tarn_ci::exeInfoBitNames);
}

std::string hex(uint64_t value) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
    return buffer;
}

std::string hexBytes(const uint8_t *data, size_t size, size_t limit) {
    std::string out;
    char buffer[8];
    size_t shown = size < limit ? size : limit;
    for (size_t i = 0; i < shown; ++i) {
        std::snprintf(buffer, sizeof buffer, i ? " %02x" : "%02x", data[i]);
        out += buffer;
    }
    if (shown < size)
        out += " ... (" + std::to_string(size) + " bytes)";
    return out;
}

std::string quoted(const std::string &bytes) {
    return quotedText(bytes);
}

std::string join(const std::vector<std::string> &parts, const char *separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

} // namespace ci_inspect
