// Argument signatures: the token words of parseKernelInfo against the
// std::regex reference, the split into tokens, and the size of a type word.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "decode/argument_kinds.h"
#include "decode/signature_tokens.h"
#include "kernel/kernel_info.h"
#include "support/alloc_injector.h"
#include "support/regex_reference.h"

namespace {

using ci_compiler::parseKernelInfo;

// The words parseKernelInfo gives for a whole text.
std::vector<uint64_t> parsedWords(const std::string &text) {
    CiFuncOut func{0, nullptr};
    if (!parseKernelInfo(text.data(), text.size(), &func)) {
        ADD_FAILURE() << "parseKernelInfo failed";
        return {};
    }
    std::vector<uint64_t> words(func.argTypes, func.argTypes + func.argCount);
    free(func.argTypes);
    return words;
}

// The library's words and digit runs against the regex reference: the words
// of the whole text, and the run of every token the splitter yields.
void expectSameAsRegex(const std::string &text) {
    ASSERT_EQ(parsedWords(text), ci_test::regexReferenceWordsReusingPattern(text))
        << '"' << text << '"';
    ci_compiler::forEachSignatureToken(
        text.data(), text.size(), [&](const ci_compiler::SignatureToken &token) {
            size_t start = 77, length = 77;
            const bool found =
                ci_test::regexDigitRun(text.data() + token.offset, token.length, &start, &length);
            ASSERT_EQ(token.hasRun, found) << '"' << text << '"' << " at " << token.offset;
            if (found) {
                ASSERT_EQ(token.runOffset, token.offset + start) << '"' << text << '"';
                ASSERT_EQ(token.runLength, length) << '"' << text << '"';
            }
        });
}

struct TokenCase {
    const char *token;
    uint64_t word;
    uint32_t size; // ciGetTySize of the word
};

// The sample tokens, then the edges of width and pointer marker.
const TokenCase kTokens[] = {
    {"u32", 0x821, 4},
    {"s8", 0x808, 1},
    {"s16p", 0x410, 4},
    {"u64p", 0x441, 4},
    {"f32", 0x880, 4},
    {"f64", 0x8000000880, 4},
    {"h32", 0x18000000800, 4},
    {"j64", 0x400000000800, 8},
    {"j32", 0x800, 0},
    {"u24", 0x8000000801, 0},
    {"u10", 0x8000000801, 0}, // the run is "1": '0' ends it
    {"x32", 0x8000000800, 0},
    {"s", 0x8000000800, 0},
    {"", 0x8000000800, 0},
    {" u32", 0x8000000800, 0}, // the kind letter is the blank
    {"32u", 0x8000000800, 0},
    {"s16", 0x810, 2},
    {"s64", 0x840, 8},
    {"u8p", 0x409, 4},
    {"fp", 0x8000000480, 4}, // no width
    {"p", 0x8000000400, 4},  // kind 'p', pointer marker too
    {"f", 0x8000000880, 4},
    {"u0032", 0x821, 4},       // zeros before the run are skipped
    {"s640", 0x840, 8},        // a zero ends the run
    {"s6x4", 0x8000000800, 0}, // width 6
    {"u32x64", 0x821, 4},      // only the first run counts
    {"h64", 0x8000000800, 0},
    {"j64p", 0x400000000400, 4},
    {"f32p\r", 0x880, 4}, // ends in '\r', not 'p'
    {"u2147483647", 0x8000000801, 0},
    {"u2147483648", 0x8000000801, 0}, // too long for 32 bits: unrecognised
    {"u4294967328", 0x8000000801, 0}, // 2^32 + 32: wrapped in 32 bits it would read as 32
    {"s99999999999999999999", 0x8000000800, 0},
    {"j99999999999999999999", 0x800, 0}, // 'j' keeps its empty base
    {"f99999999999999999999p", 0x8000000480, 4},
    {"h99999999999999999999", 0x8000000800, 0},
};

// Each token both ended by a comma and as the last token of a text: the
// parse has a scan for each.
TEST(KernelInfo, TokenWordsAndSizes) {
    for (const TokenCase &c : kTokens) {
        std::string token(c.token);
        EXPECT_EQ(parsedWords(token + ","), std::vector<uint64_t>{c.word}) << '"' << token << '"';
        if (!token.empty()) {
            EXPECT_EQ(parsedWords(token), std::vector<uint64_t>{c.word}) << '"' << token << '"';
            EXPECT_EQ(parsedWords("s8," + token), (std::vector<uint64_t>{0x808, c.word}))
                << '"' << token << '"';
        }
        EXPECT_EQ(ciGetTySize(c.word), c.size) << '"' << token << '"';
    }
}

TEST(KernelInfo, DigitRunMatchesRegexOnTheTable) {
    for (const TokenCase &c : kTokens) {
        expectSameAsRegex(c.token);
        expectSameAsRegex(std::string(c.token) + ",");
    }
    for (const char *token : {"0", "00", "105", "0901", "1", "9", "123456789", "a1b2", ",1,",
                              "\r7\r", "  88  ", "0000000000001"}) {
        expectSameAsRegex(token);
    }
}

// What random tokens are made of: every kind letter of the table, one
// letter without a row, the pointer marker and the separators, so that a
// letter added to the table is generated here without another edit; and
// every width some letter knows, in digits.
struct TokenParts {
    std::string alphabet = "p ,\r";
    std::vector<std::string> widths;
    TokenParts() {
        for (const ci_compiler::ArgumentKindRow &row : ci_compiler::kArgumentKinds) {
            alphabet += row.letter;
            for (size_t i = 0; i < row.widthCount; ++i) {
                widths.push_back(std::to_string(row.widths[i].width));
            }
        }
        for (char c = 'a'; c <= 'z'; ++c) {
            if (c != 'p' && ci_compiler::argumentKindRow(c) == nullptr) {
                alphabet += c;
                break;
            }
        }
    }
};

// Random texts, commas included, so that the split and both scans meet
// every mix of digits, zeros, kind letters, known widths and 'p'.
TEST(KernelInfo, DigitRunMatchesRegexOnRandomTokens) {
    const TokenParts parts;
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<size_t> pick(0, parts.alphabet.size() - 1);
    std::uniform_int_distribution<size_t> pickWidth(0, parts.widths.size() - 1);
    std::uniform_int_distribution<int> length(0, 16);
    // Digits often, so that runs, zeros inside runs and runs at either end
    // all turn up, and a known width now and then.
    std::uniform_int_distribution<int> partKind(0, 5);
    std::uniform_int_distribution<int> digit(0, 9);
    for (int i = 0; i < 120000; ++i) {
        std::string token;
        int n = length(rng);
        for (int k = 0; k < n; ++k) {
            const int kind = partKind(rng);
            if (kind <= 1) {
                token += static_cast<char>('0' + digit(rng));
            } else if (kind == 2) {
                token += parts.widths[pickWidth(rng)];
            } else {
                token += parts.alphabet[pick(rng)];
            }
        }
        expectSameAsRegex(token);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// Stepping across what the scan treats apart: every byte as the first
// character (the kind lookup is a table of 256), and for every kind letter
// every width from 0 up past the largest known width and the cap at which
// widths stop being read, then runs up past 32 bits.
TEST(KernelInfo, EveryFirstByteAndEveryWidth) {
    const TokenParts parts;
    for (int c = 0; c < 256; ++c) {
        for (const char *width : {"", "8", "16", "32", "64", "0032", "100"}) {
            for (const char *tail : {"", "p"}) {
                expectSameAsRegex(std::string(1, static_cast<char>(c)) + width + tail);
                ASSERT_FALSE(HasFatalFailure()) << "first byte " << c;
            }
        }
    }
    std::vector<std::string> runs;
    for (int width = 0; width <= 130; ++width) {
        runs.push_back(std::to_string(width));
    }
    for (size_t length = 1; length <= 24; ++length) {
        runs.emplace_back(length, '9');
        runs.push_back("2147483" + std::string(length, '6'));
    }
    for (char letter : parts.alphabet) {
        for (const std::string &run : runs) {
            for (const char *tail : {"", "p"}) {
                expectSameAsRegex(letter + run + tail);
                ASSERT_FALSE(HasFatalFailure());
            }
        }
    }
}

TEST(KernelInfo, LongDigitRunFromADamagedBinary) {
    // A run far too long for any width; the scan is linear and does not
    // recurse, and the width is unrecognised.
    std::string token = "u" + std::string(1000000, '7') + "p";
    ci_compiler::SignatureToken read;
    ASSERT_TRUE(ci_compiler::readSignatureToken(token.data(), token.size(), 0, &read));
    EXPECT_TRUE(read.hasRun);
    EXPECT_EQ(read.runOffset, 1u);
    EXPECT_EQ(read.runLength, 1000000u);
    const uint64_t word = CI_TY_UNSIGNED | CI_TY_UNKNOWN | CI_TY_POINTER;
    EXPECT_EQ(parsedWords(token), std::vector<uint64_t>{word});
    EXPECT_EQ(parsedWords(token + ","), std::vector<uint64_t>{word});
}

struct TextCase {
    const char *name;
    std::string text;
    std::vector<uint64_t> words;
};

TEST(KernelInfo, SplitIntoTokens) {
    const TextCase cases[] = {
        {"three", "u32,f32p,j64", {0x821, 0x480, 0x400000000800}},
        {"blanks after commas", "u32, f32p, j64", {0x821, 0x8000000400, 0x8000000800}},
        {"trailing comma", "u32,f32p,", {0x821, 0x480}},
        {"lone comma", ",", {0x8000000800}},
        {"empty", "", {}},
        {"leading comma", ",u32", {0x8000000800, 0x821}},
        {"adjacent commas", "u32,,s8", {0x821, 0x8000000800, 0x808}},
        {"two commas", ",,", {0x8000000800, 0x8000000800}},
        {"final carriage return", "u32,f32p\r", {0x821, 0x880}},
        {"one token", "s16p", {0x410}},
        {"blank only", " ", {0x8000000800}},
        {"embedded NUL", std::string("u32\0,s8", 7), {0x821, 0x808}},
    };
    for (const TextCase &c : cases) {
        CiFuncOut func{0, nullptr};
        ASSERT_TRUE(parseKernelInfo(c.text.data(), c.text.size(), &func)) << c.name;
        ASSERT_NE(func.argTypes, nullptr) << c.name; // a block even for no tokens
        std::vector<uint64_t> words(func.argTypes, func.argTypes + func.argCount);
        EXPECT_EQ(words, c.words) << c.name;
        free(func.argTypes);
    }
}

TEST(KernelInfo, ArgTypesBlockIsOneMallocOfEightBytesPerToken) {
    const std::pair<std::string, size_t> cases[] = {
        {"", 0}, {"u32", 8}, {"u32,s8,", 16}, {",,,", 24}};
    for (const auto &c : cases) {
        CiFuncOut func{0, nullptr};
        ci_test::AllocInjector injector;
        ASSERT_TRUE(parseKernelInfo(c.first.data(), c.first.size(), &func));
        size_t n = 0;
        const ci_test::AllocEvent *events = injector.events(&n);
        ASSERT_EQ(n, 1u) << '"' << c.first << '"';
        EXPECT_EQ(events[0].kind, ci_test::AllocKind::Malloc);
        EXPECT_EQ(events[0].size, c.second);
        free(func.argTypes);
    }
}

TEST(KernelInfo, FailsOnlyWhenTheBlockCannotBeHad) {
    // The record as a caller may hand it in: empty, or holding another
    // parse's words.
    uint64_t earlier[2] = {1, 2};
    const CiFuncOut before[] = {{0, nullptr}, {2, earlier}};
    for (const std::string text : {"", "u32,f32p,j64"}) {
        for (const CiFuncOut &start : before) {
            CiFuncOut func = start;
            ci_test::AllocInjector injector(0);
            EXPECT_FALSE(parseKernelInfo(text.data(), text.size(), &func));
            EXPECT_TRUE(injector.failed());
            EXPECT_EQ(func.argCount, 0u); // a record that releases cleanly
            EXPECT_EQ(func.argTypes, nullptr);
        }
    }
}

TEST(KernelInfo, TypeSizeScanOrder) {
    const struct {
        uint64_t word;
        uint32_t size;
    } cases[] = {
        {0, 0},
        {CI_TY_POINTER, 4},
        {CI_TY_J64 | CI_TY_INT64, 8},
        {CI_TY_H32 | CI_TY_INT16, 4},
        {0x800000000040, 8}, // bit 47 plays no part
        {0x800000000000, 0},
        {0x800000000000 | CI_TY_J64, 8},
        {CI_TY_INT8 | CI_TY_INT64, 8}, // the highest size bit decides
        {CI_TY_INT64 | CI_TY_FLOAT, 4},
        {CI_TY_BIT_2, 1},
        {CI_TY_BIT_8, 2},
        {CI_TY_BIT_8 | CI_TY_INT64, 2},
        {CI_TY_INT32 | CI_TY_BIT_22 | CI_TY_BIT_23, 32},
        {CI_TY_INT64 | CI_TY_BIT_22 | CI_TY_BIT_23 | CI_TY_BIT_24 | CI_TY_BIT_25 | CI_TY_BIT_26,
         32768},
        {CI_TY_INT16 | CI_TY_BIT_24, 8}, // bit 24 multiplies by 4 too
        {CI_TY_INT8 | CI_TY_BIT_25, 8},
        {CI_TY_INT8 | CI_TY_BIT_26, 16},
        {CI_TY_BIT_22, 0},                               // nothing to multiply
        {CI_TY_POINTER | CI_TY_BIT_22 | CI_TY_INT64, 4}, // answers before bit 22
        {CI_TY_INT64 | CI_TY_BIT_15, 4},
        {CI_TY_BIT_16, 4},
        {CI_TY_BIT_17 | CI_TY_J64, 4},
        {CI_TY_INT16 | CI_TY_BIT_18, 4},
        {CI_TY_H32 | CI_TY_J64, 4},
        {CI_TY_INT32 | CI_TY_BIT_22 | CI_TY_H32, 4},
        {CI_TY_UNSIGNED | CI_TY_BY_VALUE | CI_TY_UNKNOWN, 0},
        {0xFFFFFFFFFFFFFFFFull, 4}, // bit 10 answers first
        {0xFFFF800000000000ull, 0}, // bits above 46 only
        {0x10000000010, 4},
        {0x400000000040, 8},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ciGetTySize(c.word), c.size) << std::hex << "0x" << c.word;
    }
}

} // namespace
