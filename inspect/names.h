// Names of the argument type word and execution-info flag bits, and the
// small text helpers the reports share.
#ifndef CI_INSPECT_NAMES_H
#define CI_INSPECT_NAMES_H

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarn_ci_bit_names.hpp"

namespace ci_inspect {

// Room for the longest hex(): "0x" and 16 digits.
using HexBuffer = char[18];

// "0x1c": lowercase hex with a base prefix and no padding.
std::string_view hexText(uint64_t value, HexBuffer &buffer);
std::string hex(uint64_t value);
inline void appendHex(std::string &out, uint64_t value) {
    HexBuffer buffer;
    out += hexText(value, buffer);
}

// Decimal, as std::to_string writes it.
template <class Integer> void appendNumber(std::string &out, Integer value) {
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// The names of the set bits, lowest first, each given to visit as a
// string_view; bits without a name are gathered into one trailing hex mask
// ("0x7fffffffffffff00").
template <size_t N, class Visit>
void forEachBitName(uint64_t value, const tarn_ci::BitName (&table)[N], Visit visit) {
    uint64_t named = 0;
    for (const tarn_ci::BitName &bit : table) {
        named |= bit.mask;
        if (value & bit.mask)
            visit(std::string_view(bit.name));
    }
    if (const uint64_t rest = value & ~named) {
        HexBuffer buffer;
        visit(hexText(rest, buffer));
    }
}
template <class Visit> void forEachTypeWordBit(uint64_t word, Visit visit) {
    forEachBitName(word, tarn_ci::typeWordBitNames, visit);
}
template <class Visit> void forEachExeInfoBit(uint64_t flags, Visit visit) {
    forEachBitName(flags, tarn_ci::exeInfoBitNames, visit);
}

// The same names in a list, and appended joined by `separator`.
std::vector<std::string> typeWordBits(uint64_t word);
std::vector<std::string> exeInfoBits(uint64_t flags);
void appendTypeWordBits(std::string &out, uint64_t word, const char *separator);
void appendExeInfoBits(std::string &out, uint64_t flags, const char *separator);

// Bytes as "31 30 0d 0a"; past `limit` bytes an ellipsis ("... (40 bytes)").
std::string hexBytes(const uint8_t *data, size_t size, size_t limit = 32);

// Bytes from a binary between double quotes, escaped as text_escape.h says.
std::string quoted(const std::string &bytes);

std::string join(const std::vector<std::string> &parts, const char *separator);

} // namespace ci_inspect

#endif
