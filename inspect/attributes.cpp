/*
 * Decodes the bytes of a RISC-V build attributes section in two separate ways and gives the
 * results as structs that own their data. One path drives the decoding layer's walker with a
 * callback that copies each entry, then takes the folded flag word and version from that layer
 * too. The other narrows a ByteCursor step by step, from section to sub-section to
 * sub-sub-section, so that a read is checked against the end of its own part. An entry that runs
 * past its end stops either decoding early: what was read before it stays, and the result says
 * where it stopped.
 */
#include "attributes.h"

#include <algorithm>

#include "decode/attribute_walk.h"
#include "decode/byte_cursor.h"
#include "decode/elf_attributes.h"

namespace ci_inspect {

std::string keptTagsText() {
    std::vector<uint64_t> tags;
    for (const ci_compiler::AttributeTagRow &rule : ci_compiler::kAttributeTags)
        if (rule.follows == ci_compiler::AttributeEntryKind::Kept)
            tags.push_back(rule.tag);
    // The runs below are found by comparing neighbours, so the tags must be ascending whatever the
    // order of the table.
    std::sort(tags.begin(), tags.end());
    std::string text;
    for (size_t i = 0; i < tags.size();) {
        size_t last = i;
        while (last + 1 < tags.size() && tags[last + 1] == tags[last] + 1)
            ++last;
        if (!text.empty())
            text += ", ";
        text += std::to_string(tags[i]);
        // Only a run of three or more is shortened. For 8, 9 and 116 to 123, i = 0 gives last = 1,
        // so 8 and 9 are written one by one, while i = 2 gives last = 9 and a single range, after
        // which i is 10.
        if (last >= i + 2) {
            text += " to " + std::to_string(tags[last]);
            i = last + 1;
        } else {
            ++i;
        }
    }
    return text;
}

bool LibraryWalk::keptAny() const {
    for (const WalkEntry &entry : entries)
        if (entry.kept)
            return true;
    return false;
}

// Entries of a usual build attributes section, reserved before the walk.
constexpr size_t kUsualEntries = 16;

LibraryWalk recordLibraryWalk(const uint8_t *data, size_t size) {
    using namespace ci_compiler;
    LibraryWalk walk;
    // Each entry takes at least two bytes: room for the usual few at once.
    walk.entries.reserve(std::min<size_t>(size / 2, kUsualEntries));
    AttributeWalkStop stop = walkAttributeSection(data, size, [&](const AttributeEntry &entry) {
        // The values must follow the order of WalkEntry's fields. Several share a type, so two
        // swapped ones would still compile.
        walk.entries.push_back({entry.offset, entry.tag, entryHasNumber(entry.kind), entry.value,
                                entry.kind == AttributeEntryKind::Kept, entry.end});
    });
    if (stop.reason != AttributeWalkStopReason::End) {
        // The entries recorded so far stay in the walk, so a caller must look at cutOff to tell a
        // full reading from a partial one.
        walk.cutOff = true;
        walk.cutOffset = stop.entryOffset;
    }
    // The map and its fold exactly as kernel creation and the probes build them.
    const AttributeMap map = parseAttributeSection(data, size);
    walk.exeInfo = getCIExeInfo(map);
    walk.binaryVersion = binaryVersionOf(map);
    return walk;
}

namespace {

using ci_compiler::ByteCursor;

// Attributes up to the end of `part`; false with a reason when one is cut
// off.
bool readAttributes(ByteCursor &part, std::vector<StandardAttribute> *out, std::string *problem) {
    while (!part.atEnd()) {
        // The offset is taken before the tag is read, because reading moves the cursor on.
        StandardAttribute attribute{part.offset(), 0, false, 0, {}};
        attribute.tag = part.uleb128();
        if (!part.ok()) {
            *problem =
                "attribute tag at offset " + std::to_string(part.errorOffset()) + " is cut off";
            return false;
        }
        // The lowest bit of the tag alone picks the form, so an unknown tag can still be stepped
        // over: a number follows tag 4, a string follows tag 5.
        attribute.isString = attribute.tag & 1;
        if (attribute.isString) {
            const ByteCursor::String text = part.cString();
            if (!part.ok()) {
                *problem = "string of tag " + std::to_string(attribute.tag) + " at offset " +
                           std::to_string(attribute.offset) + " has no NUL";
                return false;
            }
            attribute.text.assign(text.bytes, text.length);
        } else {
            attribute.value = part.uleb128();
            if (!part.ok()) {
                *problem = "value of tag " + std::to_string(attribute.tag) + " at offset " +
                           std::to_string(attribute.offset) + " is cut off";
                return false;
            }
        }
        // Added only once complete: after a failure the list holds just the attributes before the
        // one cut off.
        out->push_back(attribute);
    }
    return true;
}

} // namespace

StandardLayout readStandardLayout(const uint8_t *data, size_t size) {
    // A section that is too short or starts with another byte returns this untouched, with an
    // empty problem. A problem text therefore means that the 'A' was there and something after it
    // did not fit.
    StandardLayout layout;
    ByteCursor section(data, size);
    // The smallest layout: the format version, a length and a NUL.
    if (size < 1 + 4 + 1 || section.u8() != 'A')
        return layout;
    // The vendor and the first attribute's offset come from the first sub-section alone, but the
    // attributes of later ones join the same list, whatever their vendor.
    bool first = true;
    while (!section.atEnd()) {
        const uint64_t at = section.offset();
        const uint32_t length = section.le32();
        if (!section.ok()) {
            layout.problem = "sub-section length at offset " + std::to_string(at) + " is cut off";
            break;
        }
        // A length of at least its own 4 bytes and a vendor name's NUL.
        ByteCursor sub = section.partSince(at, length);
        // The length counts from its own first byte, so 5 leaves room for just the NUL of an empty
        // vendor name. Both tests must pass before anything is read from sub.
        if (length < 5 || !section.ok()) {
            layout.problem = "sub-section at offset " + std::to_string(at) + " has length " +
                             std::to_string(length) + ", which does not fit";
            break;
        }
        const ByteCursor::String vendor = sub.cString();
        if (!sub.ok()) {
            layout.problem =
                "vendor name at offset " + std::to_string(sub.errorOffset()) + " has no NUL";
            break;
        }
        if (first) {
            layout.detected = true;
            layout.vendor.assign(vendor.bytes, vendor.length);
            layout.firstAttribute = sub.offset(); // until a sub-sub-section header is read
        }
        while (!sub.atEnd()) {
            const uint64_t inner = sub.offset();
            const uint64_t scope = sub.uleb128();
            const uint32_t innerLength = sub.le32();
            if (!sub.ok()) {
                layout.problem =
                    "sub-sub-section header at offset " + std::to_string(inner) + " is cut off";
                return layout;
            }
            // This length counts from the start of the header, so the bytes of the scope and of
            // the length itself are part of it.
            ByteCursor attributes = sub.partSince(inner, innerLength);
            if (!sub.ok()) {
                layout.problem = "sub-sub-section at offset " + std::to_string(inner) +
                                 " has length " + std::to_string(innerLength) +
                                 ", which does not fit";
                return layout;
            }
            if (scope != 1) {
                // Section or symbol scope: a zero-terminated list of indexes
                // comes before the attributes.
                uint64_t index = 1;
                // The closing zero is consumed too, which leaves the cursor on the first
                // attribute.
                while (index != 0) {
                    index = attributes.uleb128();
                    if (!attributes.ok()) {
                        layout.problem = "index list at offset " +
                                         std::to_string(attributes.errorOffset()) + " is cut off";
                        return layout;
                    }
                }
            }
            // Moves on past sub-sub-sections without attributes, and is set before reading so that
            // it holds even if the first attribute is cut off. With the vendor "riscv" the length
            // is at 1, the name at 5, the header at 11 and, for a scope of 1 in one byte, the
            // first attribute at 16.
            if (first && layout.attributes.empty())
                layout.firstAttribute = attributes.offset();
            if (!readAttributes(attributes, &layout.attributes, &layout.problem))
                return layout;
        }
        first = false;
    }
    return layout;
}

std::string attributeTagName(uint64_t tag) {
    if (const ci_compiler::AttributeTagRow *row = ci_compiler::attributeTagRow(tag)) {
        // A row in this table settles the answer even when its name is empty. The second table is
        // searched only for tags that have no row here.
        if (*row->name)
            return row->name;
        if (row->role == ci_compiler::AttributeRole::FlagBit)
            return std::string("sets ") + ci_compiler::exeInfoFlagName(row->flagBit);
        return row->meaning;
    }
    for (const ci_compiler::AttributeTagName &other : ci_compiler::kOtherAttributeTagNames)
        if (other.tag == tag)
            return other.name;
    return {};
}

} // namespace ci_inspect
