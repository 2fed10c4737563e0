// The walk over the bytes of a .riscv.attributes section: every entry is a
// ULEB128 tag followed by what its tag takes, from the section's first byte
// on (a standard header, if there is one, is read as entries too). The walk
// reports each entry to a visitor and says where and why it stopped. It
// never reads outside the section, allocates nothing and prints nothing.
#ifndef CI_ATTRIBUTE_WALK_H
#define CI_ATTRIBUTE_WALK_H

#include <stddef.h>
#include <stdint.h>

#include "decode/attribute_tags.h"
#include "decode/byte_cursor.h"
#include "decode/decode_fault.h"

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
    ByteCursor cursor(data, size);
    while (!cursor.atEnd()) {
        AttributeEntry entry;
        entry.offset = cursor.offset();
        AttributeWalkStopReason cut = AttributeWalkStopReason::TagCutOff;
        entry.tag = cursor.uleb128(&entry.tagError);
        entry.kind = attributeEntryKind(entry.tag);
        entry.valueError = DecodeFault::None;
        entry.valueOffset = 0;
        entry.value = 0;
        if (cursor.ok() && entry.kind != AttributeEntryKind::String) {
            cut = AttributeWalkStopReason::ValueCutOff;
            entry.valueOffset = cursor.offset();
            entry.value = cursor.uleb128(&entry.valueError);
        }
        ByteCursor::String string = {0, 0, nullptr};
        if (cursor.ok() && entry.kind != AttributeEntryKind::Kept) {
            cut = AttributeWalkStopReason::StringCutOff;
            string = cursor.cString();
        }
        if (!cursor.ok()) {
            // A cut-off read ends the walk at the entry it belongs to.
            stop.reason = cut;
            stop.error = cursor.error();
            stop.entryOffset = entry.offset;
            stop.errorOffset = cursor.errorOffset();
            return stop;
        }
        entry.stringOffset = string.offset;
        entry.stringLength = string.length;
        entry.end = cursor.offset();
        visit(static_cast<const AttributeEntry &>(entry));
        ++stop.entries;
    }
    stop.entryOffset = cursor.offset();
    return stop;
}

} // namespace ci_compiler

#endif
