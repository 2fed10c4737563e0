// The attribute map that the walk over .riscv.attributes fills, and the fold
// of a map into the execution-info flag word and the binary version; the
// tags and their parts in the fold are the rows of attribute_tags.h.
#ifndef CI_ELF_ATTRIBUTES_H
#define CI_ELF_ATTRIBUTES_H

#include <stdint.h>

#include "decode/attribute_tags.h"
#include "decode/attribute_walk.h"

namespace ci_compiler {

// The attribute map. Consumers only ever ask whether a kept tag is present,
// the bitwise OR of its values and the smallest of them, so that is all it
// holds: its size does not grow with the section, and it never allocates.
class AttributeMap {
public:
    void append(uint64_t tag, uint64_t value); // ignored unless kept
    bool empty() const { return present_ == 0; }
    bool has(uint64_t tag) const;
    uint64_t orOf(uint64_t tag) const;  // 0 when absent
    uint64_t minOf(uint64_t tag) const; // all ones when absent
    // Bit i set: the kept tag of slot i (keptAttributeSlot) is present.
    uint32_t presentSlots() const { return present_; }

private:
    static int indexOf(uint64_t tag) { return keptAttributeSlot(tag); }
    static constexpr int kSlots = kKeptAttributeTagCount;
    uint32_t present_ = 0;
    uint64_t or_[kSlots] = {};
    uint64_t min_[kSlots] = {};
};

// The flag bit each kept tag's presence sets, by its slot (0 for a slot that
// sets none), and the slots that set one: the FlagBit rows of
// kAttributeTags.
struct KeptTagFlagBits {
    uint64_t bit[kKeptAttributeTagCount];
    uint32_t slots;
};
constexpr KeptTagFlagBits keptTagFlagBitsOfRows() {
    KeptTagFlagBits bits{};
    for (const AttributeTagRow &row : kAttributeTags) {
        const int slot = keptAttributeSlot(row.tag);
        if (row.role == AttributeRole::FlagBit && slot >= 0) {
            bits.bit[slot] = row.flagBit;
            bits.slots |= 1u << slot;
        }
    }
    return bits;
}
// The bits the fold sets, linked from an object of their own
// (exe_info_flag_bits.cpp), so that a test build of the library can link
// others in their place.
extern const KeptTagFlagBits kLinkedKeptTagFlagBits;

// The attribute walk over raw section bytes into a map; never reads outside
// them. An entry cut off by the end is dropped and ends the walk; what was
// recorded before it stays. Null data or size 0 gives the empty map.
// `stop`, when given, receives where and why the walk stopped.
AttributeMap parseAttributeSection(const uint8_t *data, uint64_t size,
                                   AttributeWalkStop *stop = nullptr);
// The same walk into `*map`, which must be empty; returns where and why it
// stopped.
AttributeWalkStop fillAttributeMap(const uint8_t *data, uint64_t size, AttributeMap *map);

// The execution-info flag word of a map; all ones for an empty map.
uint64_t getCIExeInfo(const AttributeMap &map);

// The binary version (0, 1 or 2) of a map.
int binaryVersionOf(const AttributeMap &map);

} // namespace ci_compiler

#endif
