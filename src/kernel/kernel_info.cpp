// Argument signature parse and the size of an argument type word.
#include "kernel/kernel_info.h"

#include <stdlib.h>

namespace ci_compiler {
namespace {

constexpr bool isRunDigit(char c) { return c >= '1' && c <= '9'; }

// Bits added by the width for each kind letter; 0 means "nothing further".
constexpr uint64_t widthBits(char kind, long long width) {
    switch (kind) {
    case 'f':
        return width == 32 ? 0 : CI_TY_UNKNOWN;
    case 's':
    case 'u':
        switch (width) {
        case 8:
            return CI_TY_INT8;
        case 16:
            return CI_TY_INT16;
        case 32:
            return CI_TY_INT32;
        case 64:
            return CI_TY_INT64;
        default:
            return CI_TY_UNKNOWN;
        }
    case 'h':
        return width == 32 ? CI_TY_H32 : 0;
    case 'j':
        return width == 64 ? CI_TY_J64 : 0;
    default:
        return 0; // the base already holds CI_TY_UNKNOWN
    }
}

enum class Effect : uint8_t { None, Set, Multiply, Answer };
struct BitEffect {
    Effect effect;
    uint8_t value;
};

// What each of bits 0..46 does to the size; bit 47 is never examined.
constexpr int kScannedBits = 47;
constexpr BitEffect effectOf(int bit) {
    switch (bit) {
    case 2:
    case 3:
        return {Effect::Set, 1};
    case 4:
        return {Effect::Set, 2};
    case 5:
    case 7:
        return {Effect::Set, 4};
    case 6:
        return {Effect::Set, 8};
    case 8:
        return {Effect::Set, 2};
    case 10:
    case 15:
    case 16:
    case 17:
    case 18:
    case 40:
        return {Effect::Answer, 4};
    case 22:
        return {Effect::Multiply, 2};
    case 23:
    case 24:
        return {Effect::Multiply, 4};
    case 25:
        return {Effect::Multiply, 8};
    case 26:
        return {Effect::Multiply, 16};
    case 46:
        return {Effect::Answer, 8};
    default:
        return {Effect::None, 0};
    }
}

// Bits with any effect at all; lets the scan skip the rest quickly.
constexpr uint64_t effectiveMask() {
    uint64_t mask = 0;
    for (int bit = 0; bit < kScannedBits; ++bit) {
        if (effectOf(bit).effect != Effect::None) {
            mask |= uint64_t{1} << bit;
        }
    }
    return mask;
}

} // namespace

bool findDigitRun(const char *text, size_t size, size_t *start, size_t *length) {
    size_t i = 0;
    while (i < size && !isRunDigit(text[i])) {
        ++i;
    }
    if (i == size) {
        return false;
    }
    size_t end = i;
    while (end < size && isRunDigit(text[end])) {
        ++end;
    }
    *start = i;
    *length = end - i;
    return true;
}

namespace {

// Base bits of a kind letter (the token's first character).
constexpr uint64_t kindBits(char kind) {
    switch (kind) {
    case 'f':
        return CI_TY_FLOAT;
    case 'u':
        return CI_TY_UNSIGNED;
    case 's':
    case 'j':
        return 0;
    default:
        // Any other first character, 'h' included.
        return CI_TY_UNKNOWN;
    }
}

// Only widths up to 64 are told apart; every larger one, however long its
// run, is unrecognised like any other, so a width is read saturated at
// kWidthCap and looked up in a table built from the rules above.
constexpr unsigned kWidthCap = 100;
constexpr unsigned kLargestWidth = 64;
constexpr char kKindLetters[] = {'f', 's', 'u', 'h', 'j'};
constexpr int kKinds = sizeof kKindLetters + 1; // row 0: every other character

struct TokenTables {
    uint8_t kindRow[256];
    uint64_t base[kKinds];
    uint64_t width[kKinds][kLargestWidth + 1]; // column 0: an unrecognised width
    constexpr TokenTables() : kindRow(), base(), width() {
        for (int row = 0; row < kKinds; ++row) {
            const char kind = row == 0 ? 'x' : kKindLetters[row - 1];
            if (row != 0) {
                kindRow[static_cast<unsigned char>(kind)] = static_cast<uint8_t>(row);
            }
            base[row] = kindBits(kind);
            for (unsigned w = 0; w <= kLargestWidth; ++w) {
                width[row][w] = widthBits(kind, w == 0 ? -1 : static_cast<long long>(w));
            }
        }
    }
};
constexpr TokenTables kTables;

struct Kind {
    int row;
    uint64_t base;
};
inline Kind kindOf(char c) {
    const int row = kTables.kindRow[static_cast<unsigned char>(c)];
    return {row, kTables.base[row]};
}
inline uint64_t widthWord(int row, unsigned width) {
    return kTables.width[row][width <= kLargestWidth ? width : 0];
}
inline unsigned addDigit(unsigned width, char digit) {
    return width < kWidthCap ? width * 10 + static_cast<unsigned>(digit - '0') : width;
}

// The word of the token [token, end), which holds no comma that ends it.
uint64_t boundedTokenWord(const char *token, const char *end) {
    if (token == end) {
        return CI_TY_UNKNOWN | CI_TY_BY_VALUE;
    }
    const Kind kind = kindOf(*token);
    uint64_t word = kind.base;
    const char *q = token;
    while (q < end && !isRunDigit(*q)) {
        ++q;
    }
    if (q < end) {
        unsigned width = 0;
        do {
            width = addDigit(width, *q);
            ++q;
        } while (q < end && isRunDigit(*q));
        word |= widthWord(kind.row, width);
    } else {
        word |= CI_TY_UNKNOWN;
    }
    return word | (end[-1] == 'p' ? CI_TY_POINTER : CI_TY_BY_VALUE);
}

enum CharClass : uint8_t { kOther, kRunDigit, kComma };
struct CharClasses {
    uint8_t of[256];
    constexpr CharClasses() : of() {
        for (int c = '1'; c <= '9'; ++c) {
            of[c] = kRunDigit;
        }
        of[static_cast<unsigned char>(',')] = kComma;
    }
};
constexpr CharClasses kClasses;
inline CharClass classOf(char c) {
    return static_cast<CharClass>(kClasses.of[static_cast<unsigned char>(c)]);
}

// The word of the token at `token`, which a comma is known to end: the
// scans stop at that comma, so they need no end bound. One pass, every
// character looked at once. *comma gets the comma's address.
uint64_t commaTokenWord(const char *token, const char **comma) {
    const char *q = token;
    if (*q == ',') {
        *comma = q;
        return CI_TY_UNKNOWN | CI_TY_BY_VALUE;
    }
    const Kind kind = kindOf(*q);
    uint64_t word = kind.base;
    CharClass c;
    while ((c = classOf(*q)) == kOther) {
        ++q;
    }
    if (c == kRunDigit) {
        unsigned width = 0;
        do {
            width = addDigit(width, *q);
            c = classOf(*++q);
        } while (c == kRunDigit);
        word |= widthWord(kind.row, width);
        while (c != kComma) {
            c = classOf(*++q);
        }
    } else {
        word |= CI_TY_UNKNOWN;
    }
    *comma = q;
    return word | (q[-1] == 'p' ? CI_TY_POINTER : CI_TY_BY_VALUE);
}

// Commas in [text, text + size), counted in blocks small enough for a byte
// counter, which the compiler vectorises.
size_t countCommas(const char *text, size_t size) {
    size_t commas = 0;
    for (size_t at = 0; at < size;) {
        const size_t block = size - at < 255 ? size - at : 255;
        uint8_t inBlock = 0;
        for (size_t i = 0; i < block; ++i) {
            inBlock = static_cast<uint8_t>(inBlock + (text[at + i] == ','));
        }
        commas += inBlock;
        at += block;
    }
    return commas;
}

} // namespace

uint64_t argumentTypeWord(const char *token, size_t size) {
    return boundedTokenWord(token, token + size);
}

bool parseKernelInfo(const char *text, size_t size, CiFuncOut *func) {
    // A comma ends a token; the rest after the last comma is a token only
    // when it is not empty.
    const size_t commas = countCommas(text, size);
    const bool tail = size > 0 && text[size - 1] != ',';
    const size_t count = commas + (tail ? 1 : 0);
    func->argCount = 0;
    func->argTypes = nullptr;
    if (count > UINT32_MAX) {
        return false; // cannot be counted in argCount; as if out of memory
    }
    uint64_t *words = static_cast<uint64_t *>(malloc(count * sizeof(uint64_t)));
    if (words == nullptr) {
        return false;
    }
    const char *p = text;
    for (size_t index = 0; index < commas; ++index) {
        const char *comma;
        words[index] = commaTokenWord(p, &comma);
        p = comma + 1;
    }
    if (tail) {
        words[commas] = boundedTokenWord(p, text + size);
    }
    func->argCount = static_cast<uint32_t>(count);
    func->argTypes = words;
    return true;
}

} // namespace ci_compiler

extern "C" TARN_CI_API uint32_t ciGetTySize(uint64_t typeWord) {
    using namespace ci_compiler;
    constexpr uint64_t kEffective = effectiveMask();
    uint64_t bits = typeWord & kEffective;
    uint32_t size = 0;
    while (bits != 0) {
        int bit = __builtin_ctzll(bits);
        bits &= bits - 1;
        BitEffect e = effectOf(bit);
        switch (e.effect) {
        case Effect::Set:
            size = e.value;
            break;
        case Effect::Multiply:
            size *= e.value;
            break;
        case Effect::Answer:
            return e.value;
        case Effect::None:
            break;
        }
    }
    return size;
}
