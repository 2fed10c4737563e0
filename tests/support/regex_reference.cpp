/*
 * Computes type words from argument tokens with a regex search for the width. wordsOf cuts a text
 * at its commas and hands each token to wordOf, which combines the first character, the digit run
 * and the last character into one word. The exported functions differ in whether they share one
 * compiled pattern or build it per call.
 */
#include "support/regex_reference.h"

#if defined(__GNUC__) && !defined(__clang__)
// libstdc++'s regex internals trip a false -Wmaybe-uninitialized under
// sanitizer builds of g++ 12.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <cstdlib>
#include <regex>

#include "tarn_ci_compiler.h"

namespace ci_test {
namespace {

// Leaves start and length untouched when nothing matches; the position is relative to token.
bool search(const std::regex &run, const char *token, size_t size, size_t *start, size_t *length) {
    std::cmatch match;
    if (!std::regex_search(token, token + size, match, run)) {
        return false;
    }
    *start = static_cast<size_t>(match.position(0));
    *length = static_cast<size_t>(match.length(0));
    return true;
}

// Bits are only ever ORed in, so CI_TY_UNKNOWN set early stays set. "s32p" gives CI_TY_INT32 |
// CI_TY_POINTER. The pattern has no zero, so "s320" also reads as width 32, while "s10" reads as 1
// and becomes unknown.
uint64_t wordOf(const std::regex &run, const char *token, size_t size) {
    const char kind = size == 0 ? '\0' : token[0];
    uint64_t word = kind == 'f'                    ? CI_TY_FLOAT
                    : kind == 'u'                  ? CI_TY_UNSIGNED
                    : (kind == 's' || kind == 'j') ? 0
                                                   : CI_TY_UNKNOWN;
    size_t start = 0;
    size_t length = 0;
    if (!search(run, token, size, &start, &length)) {
        word |= CI_TY_UNKNOWN;
    } else {
        // strtoll saturates a run too long for any width, which stays unrecognised.
        const std::string digits(token + start, length);
        const long long width = std::strtoll(digits.c_str(), nullptr, 10);
        if (kind == 'f') {
            word |= width == 32 ? 0 : CI_TY_UNKNOWN;
        } else if (kind == 's' || kind == 'u') {
            word |= width == 8    ? CI_TY_INT8
                    : width == 16 ? CI_TY_INT16
                    : width == 32 ? CI_TY_INT32
                    : width == 64 ? CI_TY_INT64
                                  : CI_TY_UNKNOWN;
        } else if (kind == 'h' && width == 32) {
            // The kind 'h' started from CI_TY_UNKNOWN above, so "h32" carries both values.
            word |= CI_TY_H32;
        } else if (kind == 'j' && width == 64) {
            word |= CI_TY_J64;
        }
    }
    // The last character decides this for every kind; an empty token counts as by value.
    return word | ((size > 0 && token[size - 1] == 'p') ? CI_TY_POINTER : CI_TY_BY_VALUE);
}

const std::regex &pattern() {
    // Initialised once, on first use, and thread-safe as a function-local static.
    static const std::regex run("[1-9]+");
    return run;
}

// An empty token between commas still yields a word, but an empty rest does not: "s32,,f32" gives
// three words and "s32," gives one.
std::vector<uint64_t> wordsOf(const std::regex &run, const std::string &text) {
    std::vector<uint64_t> words;
    std::string rest = text;
    for (;;) {
        const size_t comma = rest.find(',');
        if (comma == std::string::npos) {
            if (!rest.empty()) {
                words.push_back(wordOf(run, rest.data(), rest.size()));
            }
            break;
        }
        words.push_back(wordOf(run, rest.data(), comma));
        rest.erase(0, comma + 1);
    }
    return words;
}

} // namespace

bool regexDigitRun(const char *token, size_t size, size_t *start, size_t *length) {
    return search(pattern(), token, size, start, length);
}

uint64_t regexReferenceWord(const char *token, size_t size) {
    return wordOf(pattern(), token, size);
}

std::vector<uint64_t> regexReferenceWords(const std::string &text) {
    const std::regex run("[1-9]+");
    return wordsOf(run, text);
}

std::vector<uint64_t> regexReferenceWordsReusingPattern(const std::string &text) {
    return wordsOf(pattern(), text);
}

} // namespace ci_test
