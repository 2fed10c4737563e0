// The attribute tags of .riscv.attributes that have a rule of their own, one
// row each. The walk, the attribute map, the fold into the flag word and the
// binary version, the inspector's names and the attribute fuzz target's
// array sizes all read these rows, so a new kept tag (below
// kRuledTagLimit, and at most 32 kept in all), or a tag that sets another
// flag bit, is one more row of kAttributeTags for the code (a bit without
// a name yet also takes a row of tarn_ci::exeInfoBitNames in
// include/tarn_ci_bit_names.hpp). The checks written
// from the format (the walk tests' lists of kept and string tags, the
// attribute fuzz target's reference walk, the expected flag words and
// outputs) do not read them: they fail until they are updated to the new
// rule on purpose. The oracle of these rows and of kBinaryVersions is
// AttributeTagOracle (tests/attributes/tag_oracle_test.cpp): what follows
// each tag, the bit it sets, the flag-word and version tags, each version
// value, each tag's name (kOtherAttributeTagNames too), and that no row is
// missing or extra.
#ifndef CI_ATTRIBUTE_TAGS_H
#define CI_ATTRIBUTE_TAGS_H

#include <stdint.h>

#include "tarn_ci_bit_names.hpp"
#include "tarn_ci_compiler.h"

namespace ci_compiler {

// What follows a tag.
enum class AttributeEntryKind : uint8_t {
    String,          // a NUL-terminated string
    Kept,            // one ULEB128 value, kept in the attribute map
    NumberThenString // one ULEB128 value, then a string: every tag without a row
};

// The part a kept tag plays in the fold.
enum class AttributeRole : uint8_t {
    None,          // not kept, or kept only to make the map non-empty
    FlagBit,       // its presence sets `flagBit` (unless tags FlagWordLow and FlagWordHigh are
                   // both present)
    BinaryVersion, // its smallest value gives the binary version
    FlagWordLow,   // with FlagWordHigh present: the OR of its values is the flag word's low half
    FlagWordHigh, // with FlagWordLow present: the OR of its values, shifted up by 32, the high half
};

// The named bits of the execution-info flag word are the public table
// tarn_ci::exeInfoBitNames (lowest first): the names _ciPrintExeInfo prints
// and every reader of a flag word shows. Its CI_EXFB_UNKNOWN_INFO row names
// a group of bits, not one bit.
constexpr bool namesOneExeInfoBit(const tarn_ci::BitName &row) {
    return row.mask != CI_EXFB_UNKNOWN_INFO;
}

// The name of a named bit (or of the whole unknown-info group), or null.
constexpr const char *exeInfoFlagName(uint64_t bit) {
    for (const tarn_ci::BitName &row : tarn_ci::exeInfoBitNames) {
        if (row.mask == bit) {
            return row.name;
        }
    }
    return nullptr;
}

struct AttributeTagRow {
    uint64_t tag;
    const char *name; // the tag's name in the standard attribute layout; "" when it has none
    // What the library makes of it; "" for a FlagBit row, whose meaning is
    // the flag bit it sets (exeInfoFlagName).
    const char *meaning;
    uint64_t flagBit; // the bit a FlagBit tag sets; 0 for every other role
    AttributeEntryKind follows;
    AttributeRole role;
};

inline constexpr AttributeTagRow kAttributeTags[] = {
    // tag, name, meaning, flag bit, what follows, part in the fold
    {4, "stack_align", "a string, skipped", 0, AttributeEntryKind::String, AttributeRole::None},
    {10, "priv_spec_minor", "a string, skipped", 0, AttributeEntryKind::String,
     AttributeRole::None},
    {8, "priv_spec", "kept by the library", 0, AttributeEntryKind::Kept, AttributeRole::None},
    {9, "", "kept by the library", 0, AttributeEntryKind::Kept, AttributeRole::None},
    {116, "", "", CI_EXFB_HAS_EDMA, AttributeEntryKind::Kept, AttributeRole::FlagBit},
    {117, "", "", CI_EXFB_HAS_HSE_SET_WAIT, AttributeEntryKind::Kept, AttributeRole::FlagBit},
    {118, "", "", CI_EXFB_HAS_HSE_WAIT, AttributeEntryKind::Kept, AttributeRole::FlagBit},
    {119, "", "", CI_EXFB_HAS_HSE_WAKE, AttributeEntryKind::Kept, AttributeRole::FlagBit},
    {120, "", "kept by the library", 0, AttributeEntryKind::Kept, AttributeRole::None},
    {121, "", "binary version", 0, AttributeEntryKind::Kept, AttributeRole::BinaryVersion},
    {122, "", "flag word, low half", 0, AttributeEntryKind::Kept, AttributeRole::FlagWordLow},
    {123, "", "flag word, high half", 0, AttributeEntryKind::Kept, AttributeRole::FlagWordHigh},
};

// Names the standard attribute layout gives to tags without a row (the walk
// reads each as a number, then a string). Only the inspector shows them.
struct AttributeTagName {
    uint64_t tag;
    const char *name;
};
inline constexpr AttributeTagName kOtherAttributeTagNames[] = {
    {5, "arch"},        {6, "unaligned_access"}, {12, "priv_spec_revision"},
    {14, "atomic_abi"}, {16, "x3_reg_usage"},
};

// The flag word of a non-empty map without both flag-word tags starts from
// these bits.
constexpr uint64_t kExeInfoBaseFlags = CI_EXFB_HAS_ASYNC_COPY;

// The binary version that the smallest value of the BinaryVersion tag gives;
// any value without a row gives 0. A non-empty map without that tag is
// version kVersionWithoutTag, an empty map version 0.
struct BinaryVersionRow {
    uint64_t value;
    int version;
};
inline constexpr BinaryVersionRow kBinaryVersions[] = {
    {0x2000000, 1}, {0x2001000, 2}, {0x2002000, 2}, {0x2002010, 2}, {0x2500000, 2},
};
constexpr int kVersionWithoutTag = 1;

namespace attribute_tags_detail {

// Every tag with a row is below this, so kind and slot are one load.
constexpr uint64_t kRuledTagLimit = 128;

struct TagTable {
    AttributeEntryKind kind[kRuledTagLimit];
    int8_t slot[kRuledTagLimit]; // index among the kept tags, or -1
    int8_t row[kRuledTagLimit];  // index in kAttributeTags, or -1
    int keptCount;
    constexpr TagTable() : kind(), slot(), row(), keptCount(0) {
        for (uint64_t tag = 0; tag < kRuledTagLimit; ++tag) {
            kind[tag] = AttributeEntryKind::NumberThenString;
            slot[tag] = -1;
            row[tag] = -1;
        }
        int index = 0;
        for (const AttributeTagRow &rule : kAttributeTags) {
            kind[rule.tag] = rule.follows;
            row[rule.tag] = static_cast<int8_t>(index++);
            if (rule.follows == AttributeEntryKind::Kept) {
                slot[rule.tag] = static_cast<int8_t>(keptCount++);
            }
        }
    }
};
inline constexpr TagTable kTagTable{};

constexpr bool rowsAreSound() {
    int low = 0;
    int high = 0;
    int version = 0;
    for (const AttributeTagRow &rule : kAttributeTags) {
        if (rule.tag >= kRuledTagLimit) {
            return false; // outside the lookup table
        }
        if (rule.role != AttributeRole::None && rule.follows != AttributeEntryKind::Kept) {
            return false; // only kept values can play a part
        }
        if ((rule.role == AttributeRole::FlagBit) != (rule.flagBit != 0)) {
            return false;
        }
        if (rule.role == AttributeRole::FlagBit && exeInfoFlagName(rule.flagBit) == nullptr) {
            return false; // its meaning is the bit's name
        }
        low += rule.role == AttributeRole::FlagWordLow ? 1 : 0;
        high += rule.role == AttributeRole::FlagWordHigh ? 1 : 0;
        version += rule.role == AttributeRole::BinaryVersion ? 1 : 0;
    }
    int seen[kRuledTagLimit] = {};
    for (const AttributeTagRow &rule : kAttributeTags) {
        if (seen[rule.tag]++ != 0) {
            return false; // one row per tag
        }
    }
    for (const AttributeTagName &other : kOtherAttributeTagNames) {
        if (other.tag < kRuledTagLimit && seen[other.tag] != 0) {
            return false; // a tag with a row has its name there
        }
    }
    return low == 1 && high == 1 && version == 1;
}
static_assert(rowsAreSound(), "the attribute tag rows break a rule of the fold");
// The map keeps presence in one 32-bit word.
static_assert(kTagTable.keptCount <= 32, "more kept tags than the map has presence bits");

} // namespace attribute_tags_detail

// What follows `tag`.
constexpr AttributeEntryKind attributeEntryKind(uint64_t tag) {
    return tag < attribute_tags_detail::kRuledTagLimit ? attribute_tags_detail::kTagTable.kind[tag]
                                                       : AttributeEntryKind::NumberThenString;
}

// The row of `tag`, or null for a tag without one.
constexpr const AttributeTagRow *attributeTagRow(uint64_t tag) {
    return tag < attribute_tags_detail::kRuledTagLimit &&
                   attribute_tags_detail::kTagTable.row[tag] >= 0
               ? &kAttributeTags[attribute_tags_detail::kTagTable.row[tag]]
               : nullptr;
}

// Number of kept tags, and the index of a kept tag among them (-1 for any
// other tag), in the order of kAttributeTags.
constexpr int kKeptAttributeTagCount = attribute_tags_detail::kTagTable.keptCount;
constexpr int keptAttributeSlot(uint64_t tag) {
    return tag < attribute_tags_detail::kRuledTagLimit ? attribute_tags_detail::kTagTable.slot[tag]
                                                       : -1;
}

// The tag that plays `role` (the first, for FlagBit).
constexpr uint64_t attributeTagWithRole(AttributeRole role) {
    for (const AttributeTagRow &rule : kAttributeTags) {
        if (rule.role == role) {
            return rule.tag;
        }
    }
    return UINT64_MAX;
}

constexpr bool entryHasNumber(AttributeEntryKind kind) {
    return kind != AttributeEntryKind::String;
}

} // namespace ci_compiler

#endif
