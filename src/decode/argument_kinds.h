// The kind letters of kernel-info argument tokens, one row each: the base
// bits the letter gives and the widths it knows. The token scanner, the
// inspector's explanations and the random tokens of the tests read these
// rows, so a new letter or width (at most kMaxKindWidths a letter, none
// above kLargestKnownWidth) is one edit here for the code. The
// std::regex reference (tests/support/regex_reference.cpp) and the tests'
// expected words are written from the format instead: they fail until they
// are updated to the new rule on purpose. The oracle of these rows is
// ArgumentKindOracle (tests/kernel/argument_kind_oracle_test.cpp): the word
// and size of every letter and width, and that no row is missing or extra.
#ifndef CI_ARGUMENT_KINDS_H
#define CI_ARGUMENT_KINDS_H

#include <stddef.h>
#include <stdint.h>

#include "tarn_ci_compiler.h"

namespace ci_compiler {

struct ArgumentWidth {
    unsigned width;
    uint64_t bits; // what the width adds to the base bits
};

constexpr size_t kMaxKindWidths = 4;

struct ArgumentKindRow {
    char letter;
    uint64_t baseBits;
    // What a width the letter does not know adds (CI_TY_UNKNOWN, or 0 when
    // such a token simply gets no width bits).
    uint64_t otherWidthBits;
    size_t widthCount;
    ArgumentWidth widths[kMaxKindWidths];
};

// A token's kind letter is its first character. Every first character
// without a row gives CI_TY_UNKNOWN, and no width adds to it; a token with
// no run of the digits 1 to 9 also gets CI_TY_UNKNOWN.
inline constexpr ArgumentKindRow kArgumentKinds[] = {
    {'f', CI_TY_FLOAT, CI_TY_UNKNOWN, 1, {{32, 0}}},
    {'s',
     0,
     CI_TY_UNKNOWN,
     4,
     {{8, CI_TY_INT8}, {16, CI_TY_INT16}, {32, CI_TY_INT32}, {64, CI_TY_INT64}}},
    {'u',
     CI_TY_UNSIGNED,
     CI_TY_UNKNOWN,
     4,
     {{8, CI_TY_INT8}, {16, CI_TY_INT16}, {32, CI_TY_INT32}, {64, CI_TY_INT64}}},
    {'h', CI_TY_UNKNOWN, 0, 1, {{32, CI_TY_H32}}},
    {'j', 0, 0, 1, {{64, CI_TY_J64}}},
};
constexpr size_t kArgumentKindCount = sizeof kArgumentKinds / sizeof kArgumentKinds[0];

// The bits of a first character without a row.
constexpr uint64_t kOtherKindBits = CI_TY_UNKNOWN;

// Widths are told apart up to this one; every width above it is unknown to
// every letter.
constexpr unsigned kLargestKnownWidth = 64;

namespace argument_kinds_detail {
constexpr bool rowsAreSound() {
    for (const ArgumentKindRow &row : kArgumentKinds) {
        if (row.widthCount > kMaxKindWidths) {
            return false;
        }
        for (size_t i = 0; i < row.widthCount; ++i) {
            if (row.widths[i].width == 0 || row.widths[i].width > kLargestKnownWidth) {
                return false;
            }
        }
    }
    return true;
}
static_assert(rowsAreSound(), "an argument kind knows a width the scanner cannot tell apart");
} // namespace argument_kinds_detail

// The row of `letter`, or null.
constexpr const ArgumentKindRow *argumentKindRow(char letter) {
    for (const ArgumentKindRow &row : kArgumentKinds) {
        if (row.letter == letter) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace ci_compiler

#endif
