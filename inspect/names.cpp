#include "names.h"

#include <cstdio>

#include "tarn_ci_compiler.h"

namespace ci_inspect {
namespace {

struct BitName {
    uint64_t mask;
    const char *name;
};

const BitName kTypeBits[] = {
    {CI_TY_UNSIGNED, "CI_TY_UNSIGNED"}, {CI_TY_BIT_2, "CI_TY_BIT_2"},
    {CI_TY_INT8, "CI_TY_INT8"},         {CI_TY_INT16, "CI_TY_INT16"},
    {CI_TY_INT32, "CI_TY_INT32"},       {CI_TY_INT64, "CI_TY_INT64"},
    {CI_TY_FLOAT, "CI_TY_FLOAT"},       {CI_TY_BIT_8, "CI_TY_BIT_8"},
    {CI_TY_POINTER, "CI_TY_POINTER"},   {CI_TY_BY_VALUE, "CI_TY_BY_VALUE"},
    {CI_TY_BIT_15, "CI_TY_BIT_15"},     {CI_TY_BIT_16, "CI_TY_BIT_16"},
    {CI_TY_BIT_17, "CI_TY_BIT_17"},     {CI_TY_BIT_18, "CI_TY_BIT_18"},
    {CI_TY_BIT_22, "CI_TY_BIT_22"},     {CI_TY_BIT_23, "CI_TY_BIT_23"},
    {CI_TY_BIT_24, "CI_TY_BIT_24"},     {CI_TY_BIT_25, "CI_TY_BIT_25"},
    {CI_TY_BIT_26, "CI_TY_BIT_26"},     {CI_TY_UNKNOWN, "CI_TY_UNKNOWN"},
    {CI_TY_H32, "CI_TY_H32"},           {CI_TY_J64, "CI_TY_J64"},
};

const BitName kExeBits[] = {
    {CI_EXFB_G, "CI_EXFB_G"},
    {CI_EXFB_HAS_ASYNC_COPY, "CI_EXFB_HAS_ASYNC_COPY"},
    {CI_EXFB_HAS_EDMA, "CI_EXFB_HAS_EDMA"},
    {CI_EXFB_HAS_HSE_SET_WAIT, "CI_EXFB_HAS_HSE_SET_WAIT"},
    {CI_EXFB_HAS_HSE_WAIT, "CI_EXFB_HAS_HSE_WAIT"},
    {CI_EXFB_HAS_HSE_WAKE, "CI_EXFB_HAS_HSE_WAKE"},
    {CI_EXFB_TARN25, "CI_EXFB_TARN25"},
    {CI_EXFB_USE_OSG_BUFFER, "CI_EXFB_USE_OSG_BUFFER"},
    {CI_EXFB_UNKNOWN_INFO, "CI_EXFB_UNKNOWN_INFO"},
};

template <size_t N> std::vector<std::string> bitNames(uint64_t value, const BitName (&table)[N]) {
    std::vector<std::string> names;
    uint64_t named = 0;
    for (const BitName &bit : table) {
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
    return bitNames(word, kTypeBits);
}
std::vector<std::string> exeInfoBits(uint64_t flags) {
    return bitNames(flags, kExeBits);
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
    std::string out = "\"";
    char buffer[8];
    for (unsigned char c : bytes) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (c >= 0x20 && c < 0x7f) {
                out += static_cast<char>(c);
            } else {
                std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
                out += buffer;
            }
        }
    }
    return out + "\"";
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
