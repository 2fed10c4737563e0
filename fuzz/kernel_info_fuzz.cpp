// The argument signature parse over arbitrary text, ciGetTySize on every
// word, and the digit scan against std::regex on short tokens.
#include <stdint.h>
#include <stdlib.h>

#include <regex>

#include "fuzz_check.h"
#include "kernel/kernel_info.h"
#include "tarn_ci_compiler.h"

namespace {

// Short tokens only: std::regex recurses per character.
constexpr size_t kRegexTokenLimit = 64;

void checkDigitRun(const char *token, size_t size) {
    static const std::regex run("[1-9]+");
    size_t start = 0;
    size_t length = 0;
    const bool found = ci_compiler::findDigitRun(token, size, &start, &length);
    std::cmatch match;
    const bool matched = std::regex_search(token, token + size, match, run);
    FUZZ_CHECK(found == matched);
    if (found) {
        FUZZ_CHECK(start == static_cast<size_t>(match.position(0)));
        FUZZ_CHECK(length == static_cast<size_t>(match.length(0)));
    }
}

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
        FUZZ_CHECK(word == ci_compiler::argumentTypeWord(token, length));
        const bool pointer = length > 0 && token[length - 1] == 'p';
        FUZZ_CHECK(((word & CI_TY_POINTER) != 0) == pointer);
        FUZZ_CHECK(((word & CI_TY_BY_VALUE) != 0) == !pointer);
        const uint32_t bytes = ciGetTySize(word);
        FUZZ_CHECK(bytes <= 8 * 16);
        if (pointer) {
            FUZZ_CHECK(bytes == 4);
        }
        if (length <= kRegexTokenLimit) {
            checkDigitRun(token, length);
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
