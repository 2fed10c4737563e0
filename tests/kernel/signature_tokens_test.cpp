// The signature splitter: where each token lies, and the reading behind its
// word (kind row, digit run, width), which must give the parse's word.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "decode/signature_tokens.h"
#include "kernel/kernel_info.h"

namespace {

using ci_compiler::SignatureToken;

struct Span {
    size_t offset;
    size_t length;
    size_t next;
    bool operator==(const Span &o) const {
        return offset == o.offset && length == o.length && next == o.next;
    }
};
std::ostream &operator<<(std::ostream &os, const Span &s) {
    return os << "{" << s.offset << ", " << s.length << ", " << s.next << "}";
}

struct SplitCase {
    std::string text;
    std::vector<Span> tokens;
};

// n commas and nothing else: n empty tokens.
SplitCase commaRun(size_t n) {
    SplitCase c{std::string(n, ','), {}};
    for (size_t i = 0; i < n; ++i) {
        c.tokens.push_back({i, 0, i + 1});
    }
    return c;
}

const SplitCase kSplits[] = {
    {"", {}},
    {",", {{0, 0, 1}}},
    {",,", {{0, 0, 1}, {1, 0, 2}}},
    {"u32", {{0, 3, 3}}},
    {"u32,", {{0, 3, 4}}}, // a trailing comma adds nothing
    {",u32", {{0, 0, 1}, {1, 3, 4}}},
    {"u32,f32p,j64", {{0, 3, 4}, {4, 4, 9}, {9, 3, 12}}},
    {"u32, f32p", {{0, 3, 4}, {4, 5, 9}}}, // the blank belongs to the token
    {"a,,b", {{0, 1, 2}, {2, 0, 3}, {3, 1, 4}}},
    {std::string("u\0,s", 4), {{0, 2, 3}, {3, 1, 4}}},
    commaRun(256), // one comma more than a byte counter holds
};

TEST(SignatureTokens, SplitOffsetsAndShape) {
    for (const SplitCase &c : kSplits) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        std::vector<Span> spans;
        std::vector<uint64_t> words;
        const size_t n = ci_compiler::forEachSignatureToken(
            c.text.data(), c.text.size(), [&](const SignatureToken &t) {
                spans.push_back({t.offset, t.length, t.next});
                words.push_back(t.word);
            });
        EXPECT_EQ(spans, c.tokens);
        EXPECT_EQ(n, c.tokens.size());
        const ci_compiler::SignatureShape shape =
            ci_compiler::signatureShape(c.text.data(), c.text.size());
        EXPECT_EQ(shape.tokens, c.tokens.size());
        // The explaining reader and the parse give the same words.
        CiFuncOut func{0, nullptr};
        ASSERT_TRUE(ci_compiler::parseKernelInfo(c.text.data(), c.text.size(), &func));
        EXPECT_EQ(std::vector<uint64_t>(func.argTypes, func.argTypes + func.argCount), words);
        free(func.argTypes);
    }
}

TEST(SignatureTokens, NoTokenAtOrPastTheEnd) {
    SignatureToken t;
    EXPECT_FALSE(ci_compiler::readSignatureToken("u32", 3, 3, &t));
    EXPECT_FALSE(ci_compiler::readSignatureToken("u32", 3, 7, &t));
    EXPECT_FALSE(ci_compiler::readSignatureToken(nullptr, 0, 0, &t));
}

// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): fields in reading order
struct ReadingCase {
    const char *token;
    unsigned kindRow; // 1 + index in "fsuhj", 0 for any other
    bool hasRun;
    size_t runOffset;
    size_t runLength;
    unsigned width;
    bool widthRecognised;
    uint64_t widthBits;
    bool pointer;
    uint64_t word;
};

const ReadingCase kReadings[] = {
    {"u32", 3, true, 1, 2, 32, true, CI_TY_INT32, false, 0x821},
    {"s16p", 2, true, 1, 2, 16, true, CI_TY_INT16, true, 0x410},
    {"f32", 1, true, 1, 2, 32, true, 0, false, 0x880},
    {"f64", 1, true, 1, 2, 64, false, CI_TY_UNKNOWN, false, 0x8000000880},
    {"h32", 4, true, 1, 2, 32, true, CI_TY_H32, false, 0x18000000800},
    {"j64", 5, true, 1, 2, 64, true, CI_TY_J64, false, 0x400000000800},
    {"j32", 5, true, 1, 2, 32, false, 0, false, 0x800},
    {"u24", 3, true, 1, 2, 24, false, CI_TY_UNKNOWN, false, 0x8000000801},
    {"u10", 3, true, 1, 1, 1, false, CI_TY_UNKNOWN, false, 0x8000000801},
    {"x32", 0, true, 1, 2, 32, false, 0, false, 0x8000000800},
    {"32u", 0, true, 0, 2, 32, false, 0, false, 0x8000000800},
    {"u0032p", 3, true, 3, 2, 32, true, CI_TY_INT32, true, 0x421},
    {"s", 2, false, 0, 0, 0, false, CI_TY_UNKNOWN, false, 0x8000000800},
    {"fp", 1, false, 0, 0, 0, false, CI_TY_UNKNOWN, true, 0x8000000480},
    {"", 0, false, 0, 0, 0, false, CI_TY_UNKNOWN, false, 0x8000000800},
    // Saturated: the run's value is not read past what is told apart.
    {"u2147483648", 3, true, 1, 10, 100, false, CI_TY_UNKNOWN, false, 0x8000000801},
    {"u99999999999999999999p", 3, true, 1, 20, 100, false, CI_TY_UNKNOWN, true,
     CI_TY_UNSIGNED | CI_TY_UNKNOWN | CI_TY_POINTER},
};

// Each token read at an offset inside a longer text: offsets are the text's.
TEST(SignatureTokens, ReadingBehindTheWord) {
    for (const ReadingCase &c : kReadings) {
        SCOPED_TRACE(c.token);
        const std::string text = std::string("s8,") + c.token + ",u8";
        SignatureToken t;
        ASSERT_TRUE(ci_compiler::readSignatureToken(text.data(), text.size(), 3, &t));
        EXPECT_EQ(t.offset, 3u);
        EXPECT_EQ(t.length, std::string(c.token).size());
        EXPECT_EQ(t.kindRow, c.kindRow);
        EXPECT_EQ(t.hasRun, c.hasRun);
        if (c.hasRun) {
            EXPECT_EQ(t.runOffset, 3 + c.runOffset);
            EXPECT_EQ(t.runLength, c.runLength);
            EXPECT_EQ(t.width, c.width);
        }
        EXPECT_EQ(t.widthRecognised, c.widthRecognised);
        EXPECT_EQ(t.widthBits, c.widthBits);
        EXPECT_EQ(t.pointer, c.pointer);
        EXPECT_EQ(t.word, c.word);
        // The word is its parts: kind bits, width bits, pointer marker.
        EXPECT_EQ(t.word, t.kindBits | t.widthBits | (c.pointer ? CI_TY_POINTER : CI_TY_BY_VALUE));
    }
}

// The kind bits a token's first character gives, as the format states them:
// 'f' the float bit, 'u' the unsigned bit, 's' and 'j' none, 'h', any other
// character and an empty token (no first character) the unknown bit.
TEST(SignatureTokens, KindBitsOfEachFirstCharacter) {
    const struct {
        const char *token;
        uint64_t kindBits;
    } rows[] = {
        {"f32", CI_TY_FLOAT},
        {"u8", CI_TY_UNSIGNED},
        {"s8", 0},
        {"j64", 0},
        {"h32", CI_TY_UNKNOWN},
        {"x32", CI_TY_UNKNOWN},
        {" u8", CI_TY_UNKNOWN},
        {"", CI_TY_UNKNOWN},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.token);
        const std::string text = std::string("s8,") + r.token + ",u8";
        SignatureToken t;
        ASSERT_TRUE(ci_compiler::readSignatureToken(text.data(), text.size(), 3, &t));
        EXPECT_EQ(t.kindBits, r.kindBits);
    }
}

} // namespace
