// The argument signature parse over arbitrary text: its words against the
// std::regex reference on short tokens, the splitter's tokens against the
// split, and ciGetTySize on every word.
#include <stdint.h>
#include <stdlib.h>

#include "decode/signature_tokens.h"
#include "fuzz_check.h"
#include "kernel/kernel_info.h"
#include "support/regex_reference.h"
#include "tarn_ci_compiler.h"

namespace {

// Short tokens only: std::regex recurses per character.
constexpr size_t kRegexTokenLimit = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    CiFuncOut func = {7, reinterpret_cast<uint64_t *>(uintptr_t{8})}; // overwritten
    FUZZ_CHECK(ci_compiler::parseKernelInfo(text, size, &func));

    // Tokens end at commas; an empty rest after the last comma is no token.
    size_t index = 0;
    size_t tokenStart = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && text[i] != ',') {
            continue;
        }
        if (i == size && tokenStart == size) {
            break;
        }
        const char *token = text + tokenStart;
        const size_t length = i - tokenStart;
        FUZZ_CHECK(index < func.argCount);
        const uint64_t word = func.argTypes[index];
        ci_compiler::SignatureToken read;
        FUZZ_CHECK(ci_compiler::readSignatureToken(text, size, tokenStart, &read));
        FUZZ_CHECK(read.offset == tokenStart && read.length == length && read.word == word);
        const bool pointer = length > 0 && token[length - 1] == 'p';
        FUZZ_CHECK(((word & CI_TY_POINTER) != 0) == pointer);
        FUZZ_CHECK(((word & CI_TY_BY_VALUE) != 0) == !pointer);
        const uint32_t bytes = ciGetTySize(word);
        FUZZ_CHECK(bytes <= 8 * 16);
        if (pointer) {
            FUZZ_CHECK(bytes == 4);
        }
        if (length <= kRegexTokenLimit) {
            FUZZ_CHECK(word == ci_test::regexReferenceWord(token, length));
            size_t start = 0;
            size_t runLength = 0;
            const bool found = ci_test::regexDigitRun(token, length, &start, &runLength);
            FUZZ_CHECK(found == read.hasRun);
            if (found) {
                FUZZ_CHECK(read.runOffset == tokenStart + start && read.runLength == runLength);
            }
        }
        ++index;
        tokenStart = i + 1;
    }
    FUZZ_CHECK(index == func.argCount);
    free(func.argTypes);

    // ciGetTySize over raw words too: it must answer for any word.
    for (size_t i = 0; i + 8 <= size && i < 64; i += 8) {
        uint64_t word = 0;
        for (int b = 0; b < 8; ++b) {
            word |= uint64_t{data[i + b]} << (8 * b);
        }
        (void)ciGetTySize(word);
    }
    return 0;
}
