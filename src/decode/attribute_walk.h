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

#include "decode/attribute_tags.h"
#include "decode/decode_fault.h"
#include "decode/uleb128.h"

namespace ci_compiler {

// One entry read completely. Offsets are from the section's first byte.
struct AttributeEntry {
    uint64_t offset; // of the tag
    uint64_t tag;
    AttributeEntryKind kind;
    // A tag or value too big for 64 bits reads as 0 and the walk goes on;
    // these say so (UlebTooBig, UlebTooLong or None).
    DecodeFault tagError;
    DecodeFault valueError;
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

// Where and why a walk stopped. At End, `error` is None and `entryOffset` is
// the section size (0 without bytes). Otherwise `error` is the fault of the
// read that was cut off (UlebPastEnd or StringPastEnd), the entry that
// began at `entryOffset` is dropped, and the faulty read began at
// `errorOffset`.
struct AttributeWalkStop {
    DecodeFault error;
    uint64_t entryOffset;
    uint64_t errorOffset;
    uint64_t entries; // entries read completely
    AttributeWalkStopReason reason;
};

// Walks [data, data + size), calling visit(const AttributeEntry &) for each
// entry read completely, in order. Null data or size 0 is an empty walk.
template <class Visitor>
inline AttributeWalkStop walkAttributeSection(const uint8_t *data, uint64_t size, Visitor &&visit) {
    AttributeWalkStop stop = {DecodeFault::None, 0, 0, 0, AttributeWalkStopReason::End};
    if (data == nullptr || size == 0) {
        return stop;
    }
    const uint8_t *const end = data + size;
    uint64_t offset = 0;
    // A cut-off read ends the walk at the entry it belongs to.
    auto cutOff = [&](AttributeWalkStopReason reason, DecodeFault error, uint64_t entryOffset,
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
        DecodeFault fault = DecodeFault::None;
        entry.tag = decodeULEB128(data + offset, &count, end, &fault);
        if (fault == DecodeFault::UlebPastEnd) {
            cutOff(AttributeWalkStopReason::TagCutOff, fault, entry.offset, offset);
            return stop;
        }
        entry.tagError = fault;
        offset += count;
        entry.kind = attributeEntryKind(entry.tag);
        entry.valueError = DecodeFault::None;
        entry.valueOffset = 0;
        entry.value = 0;
        entry.stringOffset = 0;
        entry.stringLength = 0;
        if (entry.kind != AttributeEntryKind::String) {
            entry.valueOffset = offset;
            entry.value = decodeULEB128(data + offset, &count, end, &fault);
            if (fault == DecodeFault::UlebPastEnd) {
                cutOff(AttributeWalkStopReason::ValueCutOff, fault, entry.offset, offset);
                return stop;
            }
            entry.valueError = fault;
            offset += count;
        }
        if (entry.kind != AttributeEntryKind::Kept) {
            if (!string(offset, &entry.stringLength)) {
                cutOff(AttributeWalkStopReason::StringCutOff, DecodeFault::StringPastEnd,
                       entry.offset, offset);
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
