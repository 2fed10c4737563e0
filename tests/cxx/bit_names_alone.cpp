// tarn_ci_bit_names.hpp on its own, as code that wants only the names
// includes it: the tables are usable at compile time, each entry one bit,
// lowest first, every name that of a macro of the C header.
#include "tarn_ci_bit_names.hpp"

#include <cstddef>

namespace {

template <size_t N> constexpr bool singleBitsLowestFirst(const tarn_ci::BitName (&table)[N]) {
    uint64_t previous = 0;
    for (const tarn_ci::BitName &bit : table) {
        if (bit.mask == 0 || (bit.mask & (bit.mask - 1)) != 0 || bit.mask <= previous) {
            return false;
        }
        previous = bit.mask;
    }
    return true;
}

template <size_t N>
constexpr bool namesStartWith(const tarn_ci::BitName (&table)[N], const char *prefix) {
    for (const tarn_ci::BitName &bit : table) {
        for (size_t i = 0; prefix[i] != '\0'; ++i) {
            if (bit.name[i] != prefix[i]) {
                return false;
            }
        }
    }
    return true;
}

static_assert(singleBitsLowestFirst(tarn_ci::typeWordBitNames), "type word bits");
static_assert(singleBitsLowestFirst(tarn_ci::exeInfoBitNames), "flag word bits");
static_assert(namesStartWith(tarn_ci::typeWordBitNames, "CI_TY_"), "type word names");
static_assert(namesStartWith(tarn_ci::exeInfoBitNames, "CI_EXFB_"), "flag word names");
static_assert(&tarn_ci::v4::exeInfoBitNames[0] == &tarn_ci::exeInfoBitNames[0],
              "the layer's namespace");

} // namespace
