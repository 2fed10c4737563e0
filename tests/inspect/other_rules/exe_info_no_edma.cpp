// A test build of the library with one rule changed: tag 116 sets no flag
// bit. It is still kept, and a flag word from tags 122 and 123 stays as it
// is; every other tag sets the bit its row gives.
#include "decode/elf_attributes.h"

namespace ci_compiler {
namespace {

constexpr KeptTagFlagBits withoutTag116() {
    KeptTagFlagBits bits = keptTagFlagBitsOfRows();
    const int slot = keptAttributeSlot(116);
    bits.bit[slot] = 0;
    bits.slots &= ~(1u << slot);
    return bits;
}

} // namespace

const KeptTagFlagBits kLinkedKeptTagFlagBits = withoutTag116();

} // namespace ci_compiler
