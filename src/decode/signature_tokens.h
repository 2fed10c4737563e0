// The kernel-info signature (.tarn.kernel.info less one final line feed):
// argument tokens separated by commas, and the argument type word of each.
// Pure code: no allocation, no output.
#ifndef CI_SIGNATURE_TOKENS_H
#define CI_SIGNATURE_TOKENS_H

#include <stddef.h>
#include <stdint.h>

#include "decode/argument_kinds.h"

namespace ci_compiler {

// The signature text of a .tarn.kernel.info section: the size of its bytes
// less one final line feed.
size_t kernelInfoTextSize(const char *section, size_t size);

// How the text splits: a comma ends a token; the rest after the last comma
// is a token only when it is not empty. So "" has no token, "," one empty
// token, and a trailing comma adds none.
struct SignatureShape {
    size_t commas;
    bool tail; // a token follows the last comma (or the text has no comma and is not empty)
    size_t tokens;
};
SignatureShape signatureShape(const char *text, size_t size);

// The word of every token, in order, into words[0 .. shape.tokens). `shape`
// must be signatureShape(text, size). One pass over each token.
void signatureWords(const char *text, size_t size, const SignatureShape &shape, uint64_t *words);

// A token's kind row is 1 + its letter's index in kArgumentKinds, row 0 for
// every other first character.
// Widths are read only up to this value: every width above
// kLargestKnownWidth is unrecognised alike, however long its run.
constexpr unsigned kSignatureWidthCap = 100;

// One token and why its word is what it is. Offsets are in the text.
struct SignatureToken {
    size_t offset;
    size_t length; // the comma that ends it is not part of it
    size_t next;   // where the next token starts: past the comma, or the text size
    uint64_t word;
    // The kind letter: the first character (none for an empty token).
    unsigned kindRow;  // see kArgumentKinds
    uint64_t kindBits; // the base bits it gives (CI_TY_UNKNOWN for row 0 and 'h')
    // The width: the first run of the digits 1 to 9.
    bool hasRun;
    size_t runOffset;
    size_t runLength;
    unsigned width;       // the run's value; kSignatureWidthCap for any value from it up
    bool widthRecognised; // the kind letter's row lists this width
    uint64_t widthBits;   // bits the width added; CI_TY_UNKNOWN when there is no run
    bool pointer;         // last character 'p'
};

// The token that starts at `offset` (0, or just past a comma). False when no
// token starts there, that is when `offset` is not below `size`.
bool readSignatureToken(const char *text, size_t size, size_t offset, SignatureToken *token);

// Calls visit(const SignatureToken &) for every token in order; returns the
// number of tokens.
template <class Visitor>
size_t forEachSignatureToken(const char *text, size_t size, Visitor &&visit) {
    SignatureToken token;
    size_t offset = 0;
    size_t count = 0;
    while (readSignatureToken(text, size, offset, &token)) {
        visit(static_cast<const SignatureToken &>(token));
        offset = token.next;
        ++count;
    }
    return count;
}

} // namespace ci_compiler

#endif
