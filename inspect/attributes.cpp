#include "attributes.h"

#include <algorithm>
#include <cstring>

#include "decode/attribute_walk.h"
#include "decode/elf_attributes.h"
#include "decode/uleb128.h"

namespace ci_inspect {

std::string keptTagsText() {
    std::vector<uint64_t> tags;
    for (const ci_compiler::AttributeTagRow &rule : ci_compiler::kAttributeTags)
        if (rule.follows == ci_compiler::AttributeEntryKind::Kept)
            tags.push_back(rule.tag);
    std::sort(tags.begin(), tags.end());
    std::string text;
    for (size_t i = 0; i < tags.size();) {
        size_t last = i;
        while (last + 1 < tags.size() && tags[last + 1] == tags[last] + 1)
            ++last;
        if (!text.empty())
            text += ", ";
        text += std::to_string(tags[i]);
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

namespace {

// Length of the NUL-terminated string at `offset` including its NUL, or 0
// when no NUL comes before the end.
size_t stringExtent(const uint8_t *data, size_t size, size_t offset) {
    const void *nul = std::memchr(data + offset, 0, size - offset);
    return nul ? static_cast<const uint8_t *>(nul) - (data + offset) + 1 : 0;
}

} // namespace

LibraryWalk recordLibraryWalk(const uint8_t *data, size_t size) {
    using namespace ci_compiler;
    LibraryWalk walk;
    AttributeWalkStop stop = walkAttributeSection(data, size, [&](const AttributeEntry &entry) {
        walk.entries.push_back({entry.offset, entry.tag, entryHasNumber(entry.kind), entry.value,
                                entry.kind == AttributeEntryKind::Kept, entry.end});
    });
    if (stop.reason != AttributeWalkStopReason::End) {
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

// A ULEB128 number in [p, end), read by the library's reader; false when it
// is cut off by `end`.
bool readNumber(const uint8_t *p, const uint8_t *end, uint64_t *value, uint32_t *count) {
    ci_compiler::DecodeFault error = ci_compiler::DecodeFault::None;
    *value = ci_compiler::decodeULEB128(p, count, end, &error);
    return error != ci_compiler::DecodeFault::UlebPastEnd;
}

uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Attributes in [begin, end); false with a reason when one is cut off.
bool readAttributes(const uint8_t *data, size_t begin, size_t end,
                    std::vector<StandardAttribute> *out, std::string *problem) {
    size_t at = begin;
    while (at < end) {
        StandardAttribute attribute{at, 0, false, 0, {}};
        uint32_t count = 0;
        if (!readNumber(data + at, data + end, &attribute.tag, &count)) {
            *problem = "attribute tag at offset " + std::to_string(at) + " is cut off";
            return false;
        }
        at += count;
        attribute.isString = attribute.tag & 1;
        if (attribute.isString) {
            size_t extent = at < end ? stringExtent(data, end, at) : 0;
            if (!extent) {
                *problem = "string of tag " + std::to_string(attribute.tag) + " at offset " +
                           std::to_string(attribute.offset) + " has no NUL";
                return false;
            }
            attribute.text.assign(reinterpret_cast<const char *>(data + at), extent - 1);
            at += extent;
        } else {
            if (!readNumber(data + at, data + end, &attribute.value, &count)) {
                *problem = "value of tag " + std::to_string(attribute.tag) + " at offset " +
                           std::to_string(attribute.offset) + " is cut off";
                return false;
            }
            at += count;
        }
        out->push_back(attribute);
    }
    return true;
}

} // namespace

StandardLayout readStandardLayout(const uint8_t *data, size_t size) {
    StandardLayout layout;
    if (size < 1 + 4 + 1 || data[0] != 'A')
        return layout;
    size_t at = 1;
    bool first = true;
    while (at < size) {
        if (size - at < 4) {
            layout.problem = "sub-section length at offset " + std::to_string(at) + " is cut off";
            break;
        }
        uint32_t length = le32(data + at);
        if (length < 5 || length > size - at) {
            layout.problem = "sub-section at offset " + std::to_string(at) + " has length " +
                             std::to_string(length) + ", which does not fit";
            break;
        }
        size_t subEnd = at + length;
        size_t vendorExtent = stringExtent(data, subEnd, at + 4);
        if (!vendorExtent) {
            layout.problem = "vendor name at offset " + std::to_string(at + 4) + " has no NUL";
            break;
        }
        size_t inner = at + 4 + vendorExtent;
        if (first) {
            layout.detected = true;
            layout.vendor.assign(reinterpret_cast<const char *>(data + at + 4), vendorExtent - 1);
            layout.firstAttribute = inner; // until a sub-sub-section header is read
        }
        while (inner < subEnd) {
            uint64_t scope = 0;
            uint32_t count = 0;
            if (!readNumber(data + inner, data + subEnd, &scope, &count) ||
                subEnd - inner - count < 4) {
                layout.problem =
                    "sub-sub-section header at offset " + std::to_string(inner) + " is cut off";
                return layout;
            }
            uint32_t innerLength = le32(data + inner + count);
            if (innerLength < count + 4 || innerLength > subEnd - inner) {
                layout.problem = "sub-sub-section at offset " + std::to_string(inner) +
                                 " has length " + std::to_string(innerLength) +
                                 ", which does not fit";
                return layout;
            }
            size_t attrs = inner + count + 4;
            size_t innerEnd = inner + innerLength;
            if (scope != 1) {
                // Section or symbol scope: a zero-terminated list of indexes
                // comes before the attributes.
                uint64_t index = 1;
                while (index != 0) {
                    if (!readNumber(data + attrs, data + innerEnd, &index, &count)) {
                        layout.problem =
                            "index list at offset " + std::to_string(attrs) + " is cut off";
                        return layout;
                    }
                    attrs += count;
                }
            }
            if (first && layout.attributes.empty())
                layout.firstAttribute = attrs;
            if (!readAttributes(data, attrs, innerEnd, &layout.attributes, &layout.problem))
                return layout;
            inner = innerEnd;
        }
        first = false;
        at = subEnd;
    }
    return layout;
}

std::string attributeTagName(uint64_t tag) {
    if (const ci_compiler::AttributeTagRow *row = ci_compiler::attributeTagRow(tag))
        return *row->name ? row->name : row->meaning;
    for (const ci_compiler::AttributeTagName &other : ci_compiler::kOtherAttributeTagNames)
        if (other.tag == tag)
            return other.name;
    return {};
}

} // namespace ci_inspect
