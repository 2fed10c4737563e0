// A test build of the library with one rule changed: tag 116 no longer sets
// CI_EXFB_HAS_EDMA (a flag word from tags 122 and 123 stays as it is). The
// shipped fold is compiled here under another name and does the rest.
#define getCIExeInfo shippedGetCIExeInfo
#include "decode/elf_attributes.cpp" // NOLINT(bugprone-suspicious-include): the shipped rules, renamed
#undef getCIExeInfo

namespace ci_compiler {

uint64_t getCIExeInfo(const AttributeMap &map) {
    const uint64_t flags = shippedGetCIExeInfo(map);
    if (map.empty() || (map.has(122) && map.has(123))) {
        return flags;
    }
    return flags & ~uint64_t{CI_EXFB_HAS_EDMA};
}

} // namespace ci_compiler
