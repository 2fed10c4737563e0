// A test build of the library with one rule changed: the first tag whose
// row sets a flag bit sets none, so it differs from the shipped library
// whatever the rows say. The tag is still
// kept, and a flag word from the flag-word tags stays as it is; every other
// tag sets the bit its row gives.
#include "decode/elf_attributes.h"

namespace ci_compiler {
namespace {

constexpr uint64_t kDroppedTag = attributeTagWithRole(AttributeRole::FlagBit);
static_assert(kDroppedTag != UINT64_MAX, "no tag sets a flag bit, so there is none to drop");

constexpr KeptTagFlagBits withoutTheFirstBit() {
    KeptTagFlagBits bits = keptTagFlagBitsOfRows();
    const int slot = keptAttributeSlot(kDroppedTag);
    bits.bit[slot] = 0;
    bits.slots &= ~(1u << slot);
    return bits;
}

} // namespace

const KeptTagFlagBits kLinkedKeptTagFlagBits = withoutTheFirstBit();

} // namespace ci_compiler
