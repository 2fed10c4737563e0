// The reference reading of argument tokens: the width found by
// std::regex("[1-9]+") as a search, the other token rules as stated for
// the format. Tests, fuzz targets and benchmarks compare the library's
// parse with it. std::regex recurses per character: keep tokens short
// (a few hundred characters) in anything that runs under a sanitizer.
#ifndef CI_TEST_REGEX_REFERENCE_H
#define CI_TEST_REGEX_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ci_test {

// The regex's match in [token, token + size): true with its position and
// length, false when there is none.
bool regexDigitRun(const char *token, size_t size, size_t *start, size_t *length);

// The type word of one token.
uint64_t regexReferenceWord(const char *token, size_t size);

// The words of a whole kernel-info text: split by repeatedly cutting at the
// first comma, the rest a token only when not empty; the pattern built once
// per text, as a parse written with std::regex would (the benchmarks' floor).
std::vector<uint64_t> regexReferenceWords(const std::string &text);
// The same reading with one pattern for the whole process, for tests that
// compare many texts (building the pattern dominates their time otherwise).
std::vector<uint64_t> regexReferenceWordsReusingPattern(const std::string &text);

} // namespace ci_test

#endif
