// The functions the C++17 half of the mixed-standards program gives the
// C++20 half: layer objects made under one standard, used under the other.
#ifndef CI_TEST_MIXED_STANDARDS_H
#define CI_TEST_MIXED_STANDARDS_H

#include <string>

#include "tarn_ci_compiler.hpp"

namespace mixed {

long standard17();
tarn_ci::ArgumentRange::iterator lastArgument(const tarn_ci::LinkOut &kernel);
std::string describe(const tarn_ci::LinkOut &kernel);
tarn_ci::Maybe<uint64_t> probe(tarn_ci::ByteView binary);
tarn_ci::ElfHandle handle(const tarn_ci::LinkOut &kernel);

} // namespace mixed

#endif
