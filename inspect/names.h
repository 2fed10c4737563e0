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

// Decimal, as std::to_string writes it.
template <class Integer> void appendNumber(std::string &out, Integer value) {
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// A table of bit names with their lengths and the mask of all named bits,
// made at compile time from one of tarn_ci_bit_names.hpp.
template <size_t N> struct BitNameTable {
    uint64_t mask[N];
    std::string_view name[N];
    uint64_t named;
};
template <size_t N> constexpr BitNameTable<N> bitNameTable(const tarn_ci::BitName (&bits)[N]) {
    BitNameTable<N> table{};
    for (size_t i = 0; i < N; ++i) {
        table.mask[i] = bits[i].mask;
        table.name[i] = bits[i].name;
        table.named |= bits[i].mask;
    }
    return table;
}
inline constexpr auto kTypeWordBitTable = bitNameTable(tarn_ci::typeWordBitNames);
inline constexpr auto kExeInfoBitTable = bitNameTable(tarn_ci::exeInfoBitNames);

// The names of the set bits, lowest first, each given to visit as a
// string_view; bits without a name are gathered into one trailing hex mask
// ("0x7fffffffffffff00").
template <size_t N, class Visit>
void forEachBitName(uint64_t value, const BitNameTable<N> &table, Visit visit) {
    for (size_t i = 0; i < N; ++i)
        if (value & table.mask[i])
            visit(table.name[i]);
    if (const uint64_t rest = value & ~table.named) {
        HexBuffer buffer;
        visit(hexText(rest, buffer));
    }
}
template <class Visit> void forEachTypeWordBit(uint64_t word, Visit visit) {
    forEachBitName(word, kTypeWordBitTable, visit);
}
template <class Visit> void forEachExeInfoBit(uint64_t flags, Visit visit) {
    forEachBitName(flags, kExeInfoBitTable, visit);
}

// The same names in a list.
std::vector<std::string> typeWordBits(uint64_t word);

// Bytes as "31 30 0d 0a"; past `limit` bytes an ellipsis ("... (40 bytes)").
std::string hexBytes(const uint8_t *data, size_t size, size_t limit = 32);

// Bytes from a binary between double quotes, escaped as text_escape.h says.
std::string quoted(std::string_view bytes);

std::string join(const std::vector<std::string> &parts, const char *separator);

} // namespace ci_inspect

#endif
