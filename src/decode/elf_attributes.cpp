// The attribute map that the walk fills, and its fold into the flag word and
// the binary version, both read from the tag rows.
#include "decode/elf_attributes.h"

namespace ci_compiler {
namespace {

// Reduces a section's entries to a presence bit, an OR and a minimum per kept tag, then derives
// both results from those alone. The walk hands entries to a visitor that appends the kept ones,
// so a map has to be filled before getCIExeInfo or binaryVersionOf reads it; each gives an empty
// map an answer of its own. The tags below are found by role at compile time, which leaves their
// numbers to the rows.
constexpr uint64_t kFlagWordLowTag = attributeTagWithRole(AttributeRole::FlagWordLow);
constexpr uint64_t kFlagWordHighTag = attributeTagWithRole(AttributeRole::FlagWordHigh);
constexpr uint64_t kVersionTag = attributeTagWithRole(AttributeRole::BinaryVersion);

} // namespace

// ------------------------------------------------------------------ the map

void AttributeMap::append(uint64_t tag, uint64_t value) {
    const int i = indexOf(tag);
    if (i < 0) {
        return;
    }
    const uint32_t bit = 1u << i;
    // The first value seeds both fields, because min_ starts at 0 and no later value could be
    // smaller. For tag 121, 0x2001000 then 0x2000000 leaves the minimum 0x2000000, version 1.
    if ((present_ & bit) == 0) {
        present_ |= bit;
        or_[i] = value;
        min_[i] = value;
        return;
    }
    or_[i] |= value;
    if (value < min_[i]) {
        min_[i] = value;
    }
}

bool AttributeMap::has(uint64_t tag) const {
    const int i = indexOf(tag);
    return i >= 0 && (present_ & (1u << i)) != 0;
}

uint64_t AttributeMap::orOf(uint64_t tag) const {
    return has(tag) ? or_[indexOf(tag)] : 0;
}

uint64_t AttributeMap::minOf(uint64_t tag) const {
    return has(tag) ? min_[indexOf(tag)] : UINT64_MAX;
}

// ------------------------------------------------------------------ the walk

AttributeWalkStop fillAttributeMap(const uint8_t *data, uint64_t size, AttributeMap *map) {
    return walkAttributeSection(data, size, [map](const AttributeEntry &entry) {
        if (entry.kind == AttributeEntryKind::Kept) {
            // A value too big for 64 bits arrives as 0 and is still recorded, so the tag's minimum
            // becomes 0.
            map->append(entry.tag, entry.value);
        }
    });
}

AttributeMap parseAttributeSection(const uint8_t *data, uint64_t size, AttributeWalkStop *stop) {
    AttributeMap map;
    const AttributeWalkStop walked = fillAttributeMap(data, size, &map);
    if (stop != nullptr) {
        *stop = walked;
    }
    return map;
}

// ------------------------------------------------------------------ the fold

uint64_t getCIExeInfo(const AttributeMap &map) {
    if (map.empty()) {
        return UINT64_MAX;
    }
    if (map.has(kFlagWordLowTag) && map.has(kFlagWordHighTag)) {
        // Bits of the high half above bit 31 fall off in the shift.
        return map.orOf(kFlagWordLowTag) | (map.orOf(kFlagWordHighTag) << 32);
    }
    // Only presence counts, not the values.
    uint64_t flags = kExeInfoBaseFlags;
    const KeptTagFlagBits &bits = kLinkedKeptTagFlagBits;
    // Each pass clears the lowest set bit: if tags 116 and 118 (slots 2 and 4) are selected, slots
    // goes 20, 16, 0.
    for (uint32_t slots = map.presentSlots() & bits.slots; slots != 0; slots &= slots - 1) {
        flags |= bits.bit[__builtin_ctz(slots)];
    }
    return flags;
}

int binaryVersionOf(const AttributeMap &map) {
    if (map.empty()) {
        return 0;
    }
    if (!map.has(kVersionTag)) {
        return kVersionWithoutTag;
    }
    // A smallest value without a row gives 0 even when a larger value of the tag has one.
    const uint64_t smallest = map.minOf(kVersionTag);
    for (const BinaryVersionRow &row : kBinaryVersions) {
        if (row.value == smallest) {
            return row.version;
        }
    }
    return 0;
}

} // namespace ci_compiler
