// A test build of the library with one rule changed: blanks before a
// token's kind letter are skipped. The shipped parse is compiled here under
// another name and does the rest.
#define signatureWords shippedSignatureWords
#include "decode/signature_tokens.cpp" // NOLINT(bugprone-suspicious-include): the shipped rules, renamed
#undef signatureWords

namespace ci_compiler {

void signatureWords(const char *text, size_t size, const SignatureShape &shape, uint64_t *words) {
    shippedSignatureWords(text, size, shape, words);
    size_t index = 0;
    forEachSignatureToken(text, size, [&](const SignatureToken &token) {
        size_t blanks = 0;
        while (blanks < token.length && text[token.offset + blanks] == ' ') {
            ++blanks;
        }
        SignatureToken rest;
        if (blanks > 0 &&
            readSignatureToken(text + token.offset + blanks, token.length - blanks, 0, &rest)) {
            words[index] = rest.word;
        }
        ++index;
    });
}

} // namespace ci_compiler
