// A test build of the library with one rule changed: a BinaryVersion value
// that has a row gives the other of the two versions (1 for 2, 2 for 1), so
// it differs from the shipped library whatever version each row gives. A
// map without the tag, an empty map and a value without a row keep the
// shipped answers. The shipped fold is linked in under another name and
// asked first, so that only the change differs.
#define binaryVersionOf shippedBinaryVersionOf
#include "decode/elf_attributes.cpp" // NOLINT(bugprone-suspicious-include): the shipped fold, renamed
#undef binaryVersionOf

namespace ci_compiler {
namespace {

constexpr bool everyRowIsOneOrTwo() {
    for (const BinaryVersionRow &row : kBinaryVersions) {
        if (row.version != 1 && row.version != 2) {
            return false;
        }
    }
    return true;
}
static_assert(everyRowIsOneOrTwo(), "a version other than 1 or 2 has no other to swap with");

} // namespace

int binaryVersionOf(const AttributeMap &map) {
    const int version = shippedBinaryVersionOf(map);
    return map.has(kVersionTag) && version != 0 ? 3 - version : version;
}

} // namespace ci_compiler
