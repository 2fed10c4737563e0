// The argument kinds and the type-word bits as the format states them,
// written here by hand and compared with what parseKernelInfo and
// ciGetTySize do: for each kind letter and every width, the word a token
// gets and the size of that word; for each bit, its effect on the size.
// Any edit of a row of kArgumentKinds, or of a bit's effect, fails one of
// these tests, and a new letter or width fails until this oracle gains it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "decode/argument_kinds.h"
#include "kernel/kernel_info.h"
#include "tarn_ci_compiler.h"

namespace {

struct WidthOracle {
    unsigned width;
    uint64_t bits; // added to the letter's base
    uint32_t size; // ciGetTySize of a by-value token of this width
};

struct KindOracle {
    char letter;
    uint64_t base;
    std::vector<WidthOracle> widths;
    // A width the letter does not know, or no run of digits at all.
    uint64_t otherWidthBits;
    uint32_t otherWidthSize;
    uint64_t noWidthBits;
};

constexpr uint64_t kUnknown = 0x8000000000; // bit 39
constexpr uint64_t kPointer = 0x400;        // bit 10
constexpr uint64_t kByValue = 0x800;        // bit 11

const KindOracle kKindOracle[] = {
    {'f', 0x80, {{32, 0, 4}}, kUnknown, 4, kUnknown},
    {'s', 0, {{8, 0x8, 1}, {16, 0x10, 2}, {32, 0x20, 4}, {64, 0x40, 8}}, kUnknown, 0, kUnknown},
    {'u', 0x1, {{8, 0x8, 1}, {16, 0x10, 2}, {32, 0x20, 4}, {64, 0x40, 8}}, kUnknown, 0, kUnknown},
    {'h', kUnknown, {{32, 0x10000000000, 4}}, 0, 0, kUnknown},
    {'j', 0, {{64, 0x400000000000, 8}}, 0, 0, kUnknown},
};

std::vector<uint64_t> wordsOf(const std::string &text) {
    CiFuncOut func{0, nullptr};
    if (!ci_compiler::parseKernelInfo(text.data(), text.size(), &func)) {
        ADD_FAILURE() << "parseKernelInfo failed";
        return {};
    }
    std::vector<uint64_t> words(func.argTypes, func.argTypes + func.argCount);
    free(func.argTypes);
    return words;
}

const KindOracle *kindOf(char letter) {
    for (const KindOracle &row : kKindOracle) {
        if (row.letter == letter) {
            return &row;
        }
    }
    return nullptr;
}

// A token of the letter and a width (none when 0), by value and as a
// pointer: its word and its word's size.
void expectToken(char letter, unsigned width, uint64_t bits, uint32_t size) {
    const std::string token = std::string(1, letter) + (width != 0 ? std::to_string(width) : "");
    const std::vector<uint64_t> byValue = wordsOf(token);
    ASSERT_EQ(byValue.size(), 1u) << token;
    EXPECT_EQ(byValue[0], bits | kByValue)
        << '"' << token << '"' << std::hex << " 0x" << byValue[0];
    EXPECT_EQ(ciGetTySize(byValue[0]), size) << '"' << token << '"';
    const std::vector<uint64_t> pointer = wordsOf(token + "p");
    ASSERT_EQ(pointer.size(), 1u) << token;
    EXPECT_EQ(pointer[0], bits | kPointer)
        << '"' << token << "p\"" << std::hex << " 0x" << pointer[0];
    EXPECT_EQ(ciGetTySize(pointer[0]), 4u) << '"' << token << "p\"";
}

TEST(ArgumentKindOracle, EachLetterAndWidthGivesItsWordAndSize) {
    for (const KindOracle &kind : kKindOracle) {
        expectToken(kind.letter, 0, kind.base | kind.noWidthBits, kind.otherWidthSize);
        for (unsigned width = 1; width <= 130; ++width) {
            if (std::to_string(width).find('0') != std::string::npos) {
                continue; // a zero ends the run: the regex tests cover that
            }
            uint64_t bits = kind.base | kind.otherWidthBits;
            uint32_t size = kind.otherWidthSize;
            for (const WidthOracle &known : kind.widths) {
                if (known.width == width) {
                    bits = kind.base | known.bits;
                    size = known.size;
                }
            }
            expectToken(kind.letter, width, bits, size);
        }
    }
}

// A first character without a row of the oracle gives CI_TY_UNKNOWN, and
// no width adds to it.
TEST(ArgumentKindOracle, EveryOtherFirstByteIsUnknown) {
    for (int c = 0; c < 256; ++c) {
        const char letter = static_cast<char>(c);
        if (letter == ',' || kindOf(letter) != nullptr) {
            continue;
        }
        for (unsigned width : {0u, 8u, 16u, 32u, 64u}) {
            if (letter == 'p' && width == 0) {
                continue; // "p" alone ends in the pointer marker
            }
            expectToken(letter, width, kUnknown, 0);
        }
    }
}

TEST(ArgumentKindOracle, ShippedTableHasExactlyTheOracleRows) {
    std::map<char, std::set<unsigned>> oracle;
    for (const KindOracle &kind : kKindOracle) {
        for (const WidthOracle &known : kind.widths) {
            oracle[kind.letter].insert(known.width);
        }
    }
    std::map<char, std::set<unsigned>> shipped;
    for (const ci_compiler::ArgumentKindRow &row : ci_compiler::kArgumentKinds) {
        for (size_t i = 0; i < row.widthCount; ++i) {
            shipped[row.letter].insert(row.widths[i].width);
        }
    }
    EXPECT_EQ(shipped, oracle);
}

enum class Effect { None, Set, Multiply, Answer };
struct BitOracle {
    int bit;
    Effect effect;
    uint32_t value;
};

// The bits with an effect on ciGetTySize; every other bit has none (bit 47
// and above are never examined).
const BitOracle kBitOracle[] = {
    {2, Effect::Set, 1},       {3, Effect::Set, 1},        {4, Effect::Set, 2},
    {5, Effect::Set, 4},       {6, Effect::Set, 8},        {7, Effect::Set, 4},
    {8, Effect::Set, 2},       {10, Effect::Answer, 4},    {15, Effect::Answer, 4},
    {16, Effect::Answer, 4},   {17, Effect::Answer, 4},    {18, Effect::Answer, 4},
    {22, Effect::Multiply, 2}, {23, Effect::Multiply, 4},  {24, Effect::Multiply, 4},
    {25, Effect::Multiply, 8}, {26, Effect::Multiply, 16}, {40, Effect::Answer, 4},
    {46, Effect::Answer, 8},
};

BitOracle bitOracle(int bit) {
    for (const BitOracle &row : kBitOracle) {
        if (row.bit == bit) {
            return row;
        }
    }
    return {bit, Effect::None, 0};
}

// Each bit alone, and each bit over a size that lower bits set: size 1
// (bit 2) under every bit from 3 up, and size 4 (bit 4 doubled by bit 22)
// under every bit from 23 up, so that a multiplier shows its factor.
TEST(TypeWordBitOracle, EachBitsEffectOnTheSize) {
    for (int bit = 0; bit < 64; ++bit) {
        const uint64_t word = uint64_t{1} << bit;
        const BitOracle oracle = bitOracle(bit);
        const uint32_t alone =
            oracle.effect == Effect::Set || oracle.effect == Effect::Answer ? oracle.value : 0;
        EXPECT_EQ(ciGetTySize(word), alone) << "bit " << bit;

        if (bit > 22) {
            const uint64_t four = CI_TY_INT16 | CI_TY_BIT_22;
            uint32_t over = 4;
            if (oracle.effect == Effect::Set || oracle.effect == Effect::Answer) {
                over = oracle.value;
            } else if (oracle.effect == Effect::Multiply) {
                over = 4 * oracle.value;
            }
            EXPECT_EQ(ciGetTySize(four | word), over) << "bit " << bit << " over size 4";
        }
        // Bit 2 sets 1: every bit from 3 up acts on it.
        if (bit > 2) {
            const uint32_t over = oracle.effect == Effect::None ? 1 : oracle.value;
            EXPECT_EQ(ciGetTySize(CI_TY_BIT_2 | word), over) << "bit " << bit << " over size 1";
        }
    }
}

} // namespace
