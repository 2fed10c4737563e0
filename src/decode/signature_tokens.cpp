// The token rules, written once: the library's parse and the explaining
// reader are two instantiations of the one scanner below.
#include "decode/signature_tokens.h"

#include "tarn_ci_compiler.h"

namespace ci_compiler {
namespace {

// Only widths up to kLargestKnownWidth are told apart; a width is read
// saturated at kSignatureWidthCap and looked up in tables built from the
// kind rows.
constexpr unsigned kLargestWidth = kLargestKnownWidth;
constexpr int kKinds = kArgumentKindCount + 1; // row 0: every other character

struct TokenTables {
    uint8_t kindRow[256];
    uint64_t base[kKinds];
    uint64_t width[kKinds][kLargestWidth + 1]; // column 0: an unrecognised width
    bool named[kKinds][kLargestWidth + 1];
    constexpr TokenTables() : kindRow(), base(), width(), named() {
        base[0] = kOtherKindBits; // no width adds to it
        for (int row = 1; row < kKinds; ++row) {
            const ArgumentKindRow &kind = kArgumentKinds[row - 1];
            kindRow[static_cast<unsigned char>(kind.letter)] = static_cast<uint8_t>(row);
            base[row] = kind.baseBits;
            for (unsigned w = 0; w <= kLargestWidth; ++w) {
                width[row][w] = kind.otherWidthBits;
            }
            for (size_t i = 0; i < kind.widthCount; ++i) {
                width[row][kind.widths[i].width] = kind.widths[i].bits;
                named[row][kind.widths[i].width] = true;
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
inline unsigned widthColumn(unsigned width) {
    return width <= kLargestWidth ? width : 0;
}
inline unsigned addDigit(unsigned width, char digit) {
    return width < kSignatureWidthCap ? width * 10 + static_cast<unsigned>(digit - '0') : width;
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

// The library's parse wants only the word.
struct NoDetail {
    void kind(const Kind &) {}
    void run(const char *, const char *, unsigned, int) {}
};

// The explaining reader wants every step.
struct TokenDetail {
    const char *text;
    SignatureToken *token;
    void kind(const Kind &kind) {
        token->kindRow = static_cast<unsigned>(kind.row);
        token->kindBits = kind.base;
    }
    void run(const char *start, const char *end, unsigned width, int row) {
        token->hasRun = true;
        token->runOffset = static_cast<size_t>(start - text);
        token->runLength = static_cast<size_t>(end - start);
        token->width = width < kSignatureWidthCap ? width : kSignatureWidthCap;
        token->widthRecognised = kTables.named[row][widthColumn(width)];
        token->widthBits = kTables.width[row][widthColumn(width)];
    }
};

// A token's kind letter is its first character, a blank included. A test
// build of the library compiles this file with
// CI_BLANKS_BEFORE_KIND_LETTER_SKIPPED=1, the rule that skips blanks first.
#ifndef CI_BLANKS_BEFORE_KIND_LETTER_SKIPPED
#define CI_BLANKS_BEFORE_KIND_LETTER_SKIPPED 0
#endif
constexpr bool kBlanksBeforeKindLetterSkipped = CI_BLANKS_BEFORE_KIND_LETTER_SKIPPED != 0;

// The word of the token at `token`, in one pass, every character looked at
// once. Unbounded, a comma is known to end the token, so the scans need no
// end bound; bounded, `end` ends it as a comma would. *stop gets the
// address of what ended it.
template <bool Bounded, class Detail>
inline uint64_t scanToken(const char *token, const char *end, const char **stop, Detail &detail) {
    auto classAt = [end](const char *q) { return (Bounded && q == end) ? kComma : classOf(*q); };
    const char *q = token;
    if (classAt(q) == kComma) {
        *stop = q;
        return CI_TY_UNKNOWN | CI_TY_BY_VALUE; // empty: no kind letter, no run, no 'p'
    }
    if constexpr (kBlanksBeforeKindLetterSkipped) {
        while (*q == ' ' && classAt(q + 1) != kComma) {
            ++q;
        }
    }
    const Kind kind = kindOf(*q);
    detail.kind(kind);
    uint64_t word = kind.base;
    CharClass c;
    while ((c = classAt(q)) == kOther) {
        ++q;
    }
    if (c == kRunDigit) {
        const char *run = q;
        unsigned width = 0;
        do {
            width = addDigit(width, *q);
            c = classAt(++q);
        } while (c == kRunDigit);
        detail.run(run, q, width, kind.row);
        word |= kTables.width[kind.row][widthColumn(width)];
        while (c != kComma) {
            c = classAt(++q);
        }
    } else {
        word |= CI_TY_UNKNOWN;
    }
    *stop = q;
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

size_t kernelInfoTextSize(const char *section, size_t size) {
    return size > 0 && section[size - 1] == '\n' ? size - 1 : size;
}

SignatureShape signatureShape(const char *text, size_t size) {
    SignatureShape shape;
    shape.commas = countCommas(text, size);
    shape.tail = size > 0 && text[size - 1] != ',';
    shape.tokens = shape.commas + (shape.tail ? 1 : 0);
    return shape;
}

void signatureWords(const char *text, size_t size, const SignatureShape &shape, uint64_t *words) {
    NoDetail none;
    const char *p = text;
    for (size_t index = 0; index < shape.commas; ++index) {
        const char *comma;
        words[index] = scanToken<false>(p, nullptr, &comma, none);
        p = comma + 1;
    }
    if (shape.tail) {
        const char *stop;
        words[shape.commas] = scanToken<true>(p, text + size, &stop, none);
    }
}

bool readSignatureToken(const char *text, size_t size, size_t offset, SignatureToken *token) {
    if (offset >= size) {
        return false;
    }
    *token = SignatureToken{};
    token->offset = offset;
    token->kindBits = CI_TY_UNKNOWN; // an empty token has no kind letter
    token->widthBits = CI_TY_UNKNOWN;
    TokenDetail detail{text, token};
    const char *stop;
    token->word = scanToken<true>(text + offset, text + size, &stop, detail);
    token->length = static_cast<size_t>(stop - (text + offset));
    token->next = stop == text + size ? size : static_cast<size_t>(stop - text) + 1;
    token->pointer = (token->word & CI_TY_POINTER) != 0;
    return true;
}

} // namespace ci_compiler
