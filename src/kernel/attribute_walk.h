// The walk over the bytes of a .riscv.attributes section: every entry is a
// ULEB128 tag followed by what its tag takes, from the section's first byte
// on (a standard header, if there is one, is read as entries too). The walk
// reports each entry to a visitor and says where and why it stopped. It
// never reads outside the section, allocates nothing and prints nothing.
#ifndef CI_ATTRIBUTE_WALK_H
#define CI_ATTRIBUTE_WALK_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "kernel/uleb128.h"

namespace ci_compiler {

// What follows a tag.
enum class AttributeEntryKind : uint8_t {
    String,          // a NUL-terminated string (tags 4 and 10)
    Kept,            // one ULEB128 value, kept in the attribute map
    NumberThenString // one ULEB128 value, then a string; every tag not listed
};

struct AttributeTagRule {
    uint64_t tag;
    AttributeEntryKind kind;
};

// The tags with a rule of their own. This is the one list of kept tags and
// string tags; every other tag takes a value and then a string.
inline constexpr AttributeTagRule kAttributeTagRules[] = {
    {4, AttributeEntryKind::String}, {10, AttributeEntryKind::String},
    {8, AttributeEntryKind::Kept},   {9, AttributeEntryKind::Kept},
    {116, AttributeEntryKind::Kept}, {117, AttributeEntryKind::Kept},
    {118, AttributeEntryKind::Kept}, {119, AttributeEntryKind::Kept},
    {120, AttributeEntryKind::Kept}, {121, AttributeEntryKind::Kept},
    {122, AttributeEntryKind::Kept}, {123, AttributeEntryKind::Kept},
};

namespace attribute_walk_detail {

// Every tag with a rule is below this, so kind and slot are one load.
constexpr uint64_t kRuledTagLimit = 128;

struct TagTable {
    AttributeEntryKind kind[kRuledTagLimit];
    int8_t slot[kRuledTagLimit]; // index among the kept tags, or -1
    int keptCount;
    constexpr TagTable() : kind(), slot(), keptCount(0) {
        for (uint64_t tag = 0; tag < kRuledTagLimit; ++tag) {
            kind[tag] = AttributeEntryKind::NumberThenString;
            slot[tag] = -1;
        }
        for (const AttributeTagRule &rule : kAttributeTagRules) {
            kind[rule.tag] = rule.kind;
            if (rule.kind == AttributeEntryKind::Kept) {
                slot[rule.tag] = static_cast<int8_t>(keptCount++);
            }
        }
    }
};
inline constexpr TagTable kTagTable{};

constexpr bool rulesBelowLimit() {
    for (const AttributeTagRule &rule : kAttributeTagRules) {
        if (rule.tag >= kRuledTagLimit) {
            return false;
        }
    }
    return true;
}
static_assert(rulesBelowLimit(), "a tag rule lies outside the lookup table");

} // namespace attribute_walk_detail

// What follows `tag`.
constexpr AttributeEntryKind attributeEntryKind(uint64_t tag) {
    return tag < attribute_walk_detail::kRuledTagLimit ? attribute_walk_detail::kTagTable.kind[tag]
                                                       : AttributeEntryKind::NumberThenString;
}

// Whether the library keeps the values of `tag` (8, 9, 116 to 123).
constexpr bool isKeptAttributeTag(uint64_t tag) {
    return attributeEntryKind(tag) == AttributeEntryKind::Kept;
}

// Number of kept tags, and the index of a kept tag among them (-1 for any
// other tag), in the order of kAttributeTagRules.
constexpr int kKeptAttributeTagCount = attribute_walk_detail::kTagTable.keptCount;
constexpr int keptAttributeSlot(uint64_t tag) {
    return tag < attribute_walk_detail::kRuledTagLimit ? attribute_walk_detail::kTagTable.slot[tag]
                                                       : -1;
}

constexpr bool entryHasNumber(AttributeEntryKind kind) {
    return kind != AttributeEntryKind::String;
}
constexpr bool entryHasString(AttributeEntryKind kind) {
    return kind != AttributeEntryKind::Kept;
}

// Error text of a string that finds no NUL before the section's end.
extern const char *const kStringPastEnd;

// One entry read completely. Offsets are from the section's first byte.
struct AttributeEntry {
    uint64_t offset; // of the tag
    uint64_t tag;
    AttributeEntryKind kind;
    // A tag or value too big for 64 bits reads as 0 and the walk goes on;
    // these say so (kUlebTooBig, kUlebTooLong or null).
    const char *tagError;
    const char *valueError;
    uint64_t valueOffset;  // where the value starts; 0 when the entry has none
    uint64_t value;        // 0 when the entry has none
    uint64_t stringOffset; // first byte of the string; 0 when the entry has none
    uint64_t stringLength; // bytes before its NUL
    uint64_t end;          // offset just past the entry
};

// Why a walk stopped.
enum class AttributeWalkStopReason : uint8_t {
    End,          // the last entry ended exactly at the section's end (or no bytes)
    TagCutOff,    // the tag's ULEB128 ran past the end
    ValueCutOff,  // the value's ULEB128 ran past the end
    StringCutOff, // no NUL before the end
};

// Where and why a walk stopped. At End, `error` is null and `entryOffset` is
// the section size (0 without bytes). Otherwise `error` is the fixed text of
// the read that was cut off (kUlebPastEnd or kStringPastEnd), the entry that
// began at `entryOffset` is dropped, and the faulty read began at
// `errorOffset`.
struct AttributeWalkStop {
    const char *error;
    uint64_t entryOffset;
    uint64_t errorOffset;
    uint64_t entries; // entries read completely
    AttributeWalkStopReason reason;
};

// Walks [data, data + size), calling visit(const AttributeEntry &) for each
// entry read completely, in order. Null data or size 0 is an empty walk.
template <class Visitor>
inline AttributeWalkStop walkAttributeSection(const uint8_t *data, uint64_t size, Visitor &&visit) {
    AttributeWalkStop stop = {nullptr, 0, 0, 0, AttributeWalkStopReason::End};
    if (data == nullptr || size == 0) {
        return stop;
    }
    const uint8_t *const end = data + size;
    uint64_t offset = 0;
    // A cut-off read ends the walk at the entry it belongs to.
    auto cutOff = [&](AttributeWalkStopReason reason, const char *error, uint64_t entryOffset,
                      uint64_t at) {
        stop.reason = reason;
        stop.error = error;
        stop.entryOffset = entryOffset;
        stop.errorOffset = at;
    };
    // The string at `at`: its length before the NUL, false when it has none.
    auto string = [&](uint64_t at, uint64_t *length) {
        const size_t left = static_cast<size_t>(size - at);
        const void *nul = left != 0 ? memchr(data + at, 0, left) : nullptr;
        if (nul == nullptr) {
            return false;
        }
        *length = static_cast<uint64_t>(static_cast<const uint8_t *>(nul) - (data + at));
        return true;
    };
    while (offset < size) {
        AttributeEntry entry;
        entry.offset = offset;
        uint32_t count = 0;
        const char *fault = nullptr;
        entry.tag = decodeULEB128(data + offset, &count, end, &fault);
        if (fault == kUlebPastEnd) {
            cutOff(AttributeWalkStopReason::TagCutOff, fault, entry.offset, offset);
            return stop;
        }
        entry.tagError = fault;
        offset += count;
        entry.kind = attributeEntryKind(entry.tag);
        entry.valueError = nullptr;
        entry.valueOffset = 0;
        entry.value = 0;
        entry.stringOffset = 0;
        entry.stringLength = 0;
        if (entry.kind != AttributeEntryKind::String) {
            entry.valueOffset = offset;
            entry.value = decodeULEB128(data + offset, &count, end, &fault);
            if (fault == kUlebPastEnd) {
                cutOff(AttributeWalkStopReason::ValueCutOff, fault, entry.offset, offset);
                return stop;
            }
            entry.valueError = fault;
            offset += count;
        }
        if (entry.kind != AttributeEntryKind::Kept) {
            if (!string(offset, &entry.stringLength)) {
                cutOff(AttributeWalkStopReason::StringCutOff, kStringPastEnd, entry.offset, offset);
                return stop;
            }
            entry.stringOffset = offset;
            offset += entry.stringLength + 1;
        }
        entry.end = offset;
        visit(static_cast<const AttributeEntry &>(entry));
        ++stop.entries;
    }
    stop.entryOffset = offset;
    return stop;
}

} // namespace ci_compiler

#endif
