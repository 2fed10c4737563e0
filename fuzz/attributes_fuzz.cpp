// The attribute walk over arbitrary section bytes, and decodeULEB128 with an
// end bound at every offset. Both are compared with small reference
// versions written from the format alone; the visiting walk's entries must
// tile the bytes up to where it stopped.
#include <stdint.h>
#include <string.h>

#include "decode/elf_attributes.h"
#include "fuzz_check.h"

namespace {

using namespace ci_compiler;

struct RefUleb {
    uint64_t value;
    uint32_t count;
    DecodeFault error;
};

// Accumulates in 128 bits, so a value above 64 bits is seen, not lost.
RefUleb refUleb(const uint8_t *p, size_t available) {
    unsigned __int128 value = 0;
    for (uint32_t i = 0; i < 10; ++i) {
        if (i == available) {
            return {0, i, DecodeFault::UlebPastEnd};
        }
        const uint8_t byte = p[i];
        if (i == 9 && (byte & 0x7E) != 0) {
            return {0, 9, DecodeFault::UlebTooBig};
        }
        value |= static_cast<unsigned __int128>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) {
            FUZZ_CHECK((value >> 64) == 0);
            return {static_cast<uint64_t>(value), i + 1, DecodeFault::None};
        }
    }
    return {0, 10, DecodeFault::UlebTooLong};
}

// The tags that take a string alone, and the tags whose number is kept, as
// the format defines them; written here, not read from the walk's table, so
// that a change of the table shows as a difference until this is updated.
bool refString(uint64_t tag) {
    return tag == 4 || tag == 10;
}
bool refKept(uint64_t tag) {
    return tag == 8 || tag == 9 || (tag >= 116 && tag <= 123);
}
constexpr uint64_t kRefLargestKept = 123;

// The tags compared one by one: every tag the reference keeps and every tag
// with a row, whatever rows the table gains. Tags above all of them are
// neither kept nor given a string by either side.
constexpr size_t tagSpan() {
    uint64_t largest = kRefLargestKept;
    for (const AttributeTagRow &row : kAttributeTags) {
        largest = row.tag > largest ? row.tag : largest;
    }
    return static_cast<size_t>(largest) + 1;
}
constexpr size_t kTagSpan = tagSpan();

struct RefWalk {
    uint64_t entries = 0;
    DecodeFault error = DecodeFault::None;
    uint64_t entryOffset = 0;
    uint64_t errorOffset = 0;
    uint64_t orOf[kTagSpan] = {};
    uint64_t minOf[kTagSpan];
    uint32_t count[kTagSpan] = {};
};

// String tags take a string; kept tags a number; any other tag a number and
// a string. A cut-off entry ends the walk and is not recorded.
void refWalk(const uint8_t *data, size_t size, RefWalk *w) {
    for (uint64_t &m : w->minOf) {
        m = UINT64_MAX;
    }
    size_t offset = 0;
    while (offset < size) {
        const size_t entry = offset;
        w->entryOffset = entry;
        const RefUleb tag = refUleb(data + offset, size - offset);
        if (tag.error == DecodeFault::UlebPastEnd) {
            w->error = tag.error;
            w->errorOffset = offset;
            return;
        }
        offset += tag.count;
        uint64_t value = 0;
        const bool string = refString(tag.value) || !refKept(tag.value);
        if (!refString(tag.value)) {
            const RefUleb v = refUleb(data + offset, size - offset);
            if (v.error == DecodeFault::UlebPastEnd) {
                w->error = v.error;
                w->errorOffset = offset;
                return;
            }
            offset += v.count;
            value = v.value;
        }
        if (string) {
            const void *nul = offset < size ? memchr(data + offset, 0, size - offset) : nullptr;
            if (nul == nullptr) {
                w->error = DecodeFault::StringPastEnd;
                w->errorOffset = offset;
                return;
            }
            offset = static_cast<size_t>(static_cast<const uint8_t *>(nul) - data) + 1;
        }
        if (refKept(tag.value)) {
            const size_t t = static_cast<size_t>(tag.value);
            w->orOf[t] |= value;
            if (value < w->minOf[t]) {
                w->minOf[t] = value;
            }
            ++w->count[t];
        }
        ++w->entries;
    }
    w->entryOffset = offset;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // decodeULEB128 at every offset of a short prefix, bound by the end.
    const size_t starts = size < 64 ? size + 1 : 64;
    for (size_t i = 0; i < starts; ++i) {
        uint32_t count = 12345;
        DecodeFault error = DecodeFault::StringPastEnd; // never a ULEB128 fault
        const uint64_t value = decodeULEB128(data + i, &count, data + size, &error);
        const RefUleb ref = refUleb(data + i, size - i);
        FUZZ_CHECK(value == ref.value && count == ref.count && error == ref.error);
        FUZZ_CHECK(count <= size - i);
    }

    AttributeWalkStop status;
    const AttributeMap map = parseAttributeSection(data, size, &status);
    uint64_t next = 0;
    const AttributeWalkStop visited =
        walkAttributeSection(data, size, [&](const AttributeEntry &entry) {
            FUZZ_CHECK(entry.offset == next && entry.end > entry.offset && entry.end <= size);
            FUZZ_CHECK(entry.kind == attributeEntryKind(entry.tag));
            if (entry.kind != AttributeEntryKind::Kept) { // a string follows
                FUZZ_CHECK(entry.stringOffset + entry.stringLength + 1 == entry.end);
                FUZZ_CHECK(data[entry.stringOffset + entry.stringLength] == 0);
            }
            next = entry.end;
        });
    FUZZ_CHECK(visited.entries == status.entries && visited.entryOffset == next);
    FUZZ_CHECK(visited.error == status.error && visited.reason == status.reason);
    RefWalk ref;
    refWalk(data, size, &ref);
    FUZZ_CHECK(status.error == ref.error);
    FUZZ_CHECK(status.entries == ref.entries);
    FUZZ_CHECK(status.entryOffset == ref.entryOffset);
    if (status.error != DecodeFault::None) {
        FUZZ_CHECK(status.errorOffset == ref.errorOffset);
        FUZZ_CHECK(status.entryOffset <= status.errorOffset && status.errorOffset <= size);
    } else {
        FUZZ_CHECK(status.entryOffset == size);
    }
    bool anyKept = false;
    for (uint64_t tag = 0; tag < kTagSpan; ++tag) {
        FUZZ_CHECK(map.has(tag) == (ref.count[tag] != 0));
        FUZZ_CHECK(map.orOf(tag) == ref.orOf[tag]);
        FUZZ_CHECK(map.minOf(tag) == ref.minOf[tag]);
        anyKept = anyKept || ref.count[tag] != 0;
    }
    FUZZ_CHECK(map.empty() == !anyKept);
    const int version = binaryVersionOf(map);
    FUZZ_CHECK(version >= 0 && version <= 2);
    if (map.empty()) {
        FUZZ_CHECK(getCIExeInfo(map) == UINT64_MAX && version == 0);
    }
    return 0;
}
