// What the checked translation unit of the mixed-standards program gives the
// plain ones: answers only, no layer type, since a layer type of one mode
// is another type in the other (and passing one would not link).
#ifndef CI_TEST_MIXED_CHECKED_H
#define CI_TEST_MIXED_CHECKED_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mixed {

// The arguments' names, read through the checked layer.
std::string describeChecked(const std::vector<uint8_t> &binary);

} // namespace mixed

#endif
