/*
 * Reads an attribute section in two ways. walkLikeLibrary takes the bytes as one flat run of
 * entries from offset 0, while readStandardLayout follows the nested form of vendor sub-sections,
 * sub-sub-sections and attributes. Both get their numbers from readUleb and their string lengths
 * from stringExtent, and both keep what they read before a cut-off entry and say where it was.
 */
#include "attributes.h"

#include <cstring>

namespace ci_inspect {

// Returns false when the bytes run out before the number ends, and then leaves *value and *count
// alone. A number that does not fit still returns true, with *value 0 and a count to step over, so
// callers carry on after it.
bool readUleb(const uint8_t *p, const uint8_t *end, uint64_t *value, uint32_t *count) {
    uint64_t result = 0;
    for (uint32_t k = 0; k < 10; ++k) {
        if (p + k >= end) return false;
        uint8_t byte = p[k];
        if (k == 9) {
            // The tenth byte may only carry bit 63.
            if (byte & 0x7e) {
                *value = 0;
                *count = 9;
            } else if (byte & 0x80) {
                *value = 0;
                *count = 10;
            } else {
                *value = result | (static_cast<uint64_t>(byte & 1) << 63);
                *count = 10;
            }
            return true;
        }
        // Seven bits a byte, lowest group first: 0xAC 0x02 gives 0x2C + (2 << 7) = 300 with count
        // 2.
        result |= static_cast<uint64_t>(byte & 0x7f) << (7 * k);
        if (!(byte & 0x80)) {
            *value = result;
            *count = k + 1;
            return true;
        }
    }
    return false; // not reached
}

bool isKeptTag(uint64_t tag) {
    return tag == 8 || tag == 9 || (tag >= 116 && tag <= 123);
}

bool LibraryWalk::keptAny() const {
    for (const WalkEntry &entry : entries)
        if (entry.kept) return true;
    return false;
}

namespace {

// Length of the NUL-terminated string at `offset` including its NUL, or 0
// when no NUL comes before the end.
size_t stringExtent(const uint8_t *data, size_t size, size_t offset) {
    // A string that is found counts its NUL, so its extent is at least 1 and 0 is free to mean
    // failure.
    const void *nul = std::memchr(data + offset, 0, size - offset);
    return nul ? static_cast<const uint8_t *>(nul) - (data + offset) + 1 : 0;
}

} // namespace

// The standard header is not skipped but read as entries too. For 41 1A 00 00 00 and then a vendor
// name, the first entry has tag 65, value 26 and an empty string; the second has tag 0, value 0
// and the vendor name as its string.
LibraryWalk walkLikeLibrary(const uint8_t *data, size_t size) {
    LibraryWalk walk;
    const uint8_t *end = data + size;
    size_t offset = 0;
    while (offset < size) {
        WalkEntry entry{offset, 0, false, 0, false, 0};
        uint32_t count = 0;
        size_t at = offset;
        if (!readUleb(data + at, end, &entry.tag, &count)) break;
        at += count;
        // These two tags carry a string and no number, so hasValue stays false.
        if (entry.tag == 4 || entry.tag == 10) {
            size_t extent = at < size ? stringExtent(data, size, at) : 0;
            if (!extent) break;
            at += extent;
        } else {
            if (!readUleb(data + at, end, &entry.value, &count)) break;
            at += count;
            entry.hasValue = true;
            // A kept tag ends after its number; the others reaching this branch must have a string
            // as well. Tag 5 with the text "rv64" thus gets the value 0x72, its 'r', and "v64"
            // with its NUL is stepped over as the string.
            if (isKeptTag(entry.tag)) {
                entry.kept = true;
            } else {
                size_t extent = at < size ? stringExtent(data, size, at) : 0;
                if (!extent) break;
                at += extent;
            }
        }
        entry.end = at;
        walk.entries.push_back(entry);
        offset = at;
    }
    // offset moves only past complete entries, so after a break it is the start of the entry that
    // could not be read.
    if (offset < size) {
        walk.cutOff = true;
        walk.cutOffset = offset;
    }
    return walk;
}

namespace {

// Works byte by byte, so p needs no alignment; callers check first that four bytes are there.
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
        if (!readUleb(data + at, data + end, &attribute.tag, &count)) {
            *problem = "attribute tag at offset " + std::to_string(at) + " is cut off";
            return false;
        }
        at += count;
        // The low bit alone decides the form: tag 5 has a string, tag 4 a number, although
        // walkLikeLibrary takes tag 4 as a string.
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
            if (!readUleb(data + at, data + end, &attribute.value, &count)) {
                *problem = "value of tag " + std::to_string(attribute.tag) + " at offset " +
                           std::to_string(attribute.offset) + " is cut off";
                return false;
            }
            at += count;
        }
        // Attributes stored here stay in *out even when a later one is cut off.
        out->push_back(attribute);
    }
    return true;
}

} // namespace

StandardLayout readStandardLayout(const uint8_t *data, size_t size) {
    StandardLayout layout;
    // The least that can be read is the 'A', a four-byte length and the vendor's NUL. Anything
    // else returns with no problem text.
    if (size < 1 + 4 + 1 || data[0] != 'A') return layout;
    size_t at = 1;
    bool first = true;
    while (at < size) {
        if (size - at < 4) {
            layout.problem = "sub-section length at offset " + std::to_string(at) + " is cut off";
            break;
        }
        uint32_t length = le32(data + at);
        // The length counts its own four bytes, so 5 leaves room for just an empty vendor name.
        // The upper check keeps subEnd inside the section.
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
            // readUleb never counts past its end, so the subtraction cannot wrap.
            if (!readUleb(data + inner, data + subEnd, &scope, &count) ||
                subEnd - inner - count < 4) {
                layout.problem =
                    "sub-sub-section header at offset " + std::to_string(inner) + " is cut off";
                return layout;
            }
            uint32_t innerLength = le32(data + inner + count);
            // This length counts from the scope number onwards: with a one-byte scope it is at
            // least 5. That minimum also makes the loop advance.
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
                // Starting at 1 makes the loop read at least the terminator; a list 03 05 00 moves
                // attrs on by three bytes.
                while (index != 0) {
                    if (!readUleb(data + attrs, data + innerEnd, &index, &count)) {
                        layout.problem =
                            "index list at offset " + std::to_string(attrs) + " is cut off";
                        return layout;
                    }
                    attrs += count;
                }
            }
            // While no attribute has been read, a later sub-sub-section of the first sub-section
            // may still move this mark; after that it stays.
            if (first && layout.attributes.empty()) layout.firstAttribute = attrs;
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
    switch (tag) {
    case 4:
        return "stack_align";
    case 5:
        return "arch";
    case 6:
        return "unaligned_access";
    case 8:
        return "priv_spec";
    case 10:
        return "priv_spec_minor";
    case 12:
        return "priv_spec_revision";
    case 14:
        return "atomic_abi";
    case 16:
        return "x3_reg_usage";
    case 116:
        return "sets CI_EXFB_HAS_EDMA";
    case 117:
        return "sets CI_EXFB_HAS_HSE_SET_WAIT";
    case 118:
        return "sets CI_EXFB_HAS_HSE_WAIT";
    case 119:
        return "sets CI_EXFB_HAS_HSE_WAKE";
    case 120:
        return "kept by the library";
    case 121:
        return "binary version";
    case 122:
        return "flag word, low half";
    case 123:
        return "flag word, high half";
    default:
        return {};
    }
}

} // namespace ci_inspect
