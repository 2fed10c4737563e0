// Build attributes: the ULEB128 reader, the attribute walk and the fold into
// the execution-info flag word.
#include "kernel/elf_attributes.h"

#include <string.h>

#include "elf/service_binding.h"
#include "tarn_ci_compiler.h"

namespace ci_compiler {

const char *const kUlebPastEnd = "malformed uleb128, extends past end";
const char *const kUlebTooBig = "uleb128 too big for uint64";
const char *const kUlebTooLong = "malformed uleb128, longer than 10 bytes";
const char *const kStringPastEnd = "unterminated string, extends past end";

uint64_t decodeULEB128(const uint8_t *p, uint32_t *count, const uint8_t *end,
                       const char **error) {
    // Bytes that may be read; without a bound the ten-byte limit is the bound.
    size_t available = 10;
    if (p == nullptr) {
        available = 0;
    } else if (end != nullptr) {
        available = end > p ? static_cast<size_t>(end - p) : 0;
    }

    uint64_t value = 0;
    uint32_t n = 0;
    const char *fault = nullptr;
    for (;;) {
        if (n >= available) {
            fault = kUlebPastEnd;
            value = 0;
            break;
        }
        const uint8_t byte = p[n];
        if (n == 9) {
            // Only bit 63 is left: the tenth byte may carry its lowest bit.
            if (byte & 0x7E) {
                fault = kUlebTooBig; // the tenth byte is not counted
                value = 0;
                break;
            }
            ++n;
            if (byte & 0x80) {
                fault = kUlebTooLong;
                value = 0;
                break;
            }
            value |= static_cast<uint64_t>(byte & 1) << 63;
            break;
        }
        value |= static_cast<uint64_t>(byte & 0x7F) << (7 * n); // 7 * n <= 56
        ++n;
        if ((byte & 0x80) == 0) {
            break;
        }
    }
    if (count != nullptr) {
        *count = n;
    }
    if (error != nullptr) {
        *error = fault;
    }
    return value;
}

// ------------------------------------------------------------------ the map

int AttributeMap::indexOf(uint64_t tag) {
    if (tag == 8 || tag == 9) {
        return static_cast<int>(tag - 8);
    }
    if (tag >= 116 && tag <= 123) {
        return static_cast<int>(tag - 116) + 2;
    }
    return -1;
}

bool AttributeMap::isKeptTag(uint64_t tag) { return indexOf(tag) >= 0; }

void AttributeMap::append(uint64_t tag, uint64_t value) {
    const int i = indexOf(tag);
    if (i < 0) {
        return;
    }
    const uint32_t bit = 1u << i;
    if ((present_ & bit) == 0) {
        present_ |= bit;
        or_[i] = value;
        min_[i] = value;
        count_[i] = 1;
        return;
    }
    or_[i] |= value;
    if (value < min_[i]) {
        min_[i] = value;
    }
    if (count_[i] != UINT32_MAX) {
        ++count_[i];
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

uint32_t AttributeMap::valueCount(uint64_t tag) const {
    return has(tag) ? count_[indexOf(tag)] : 0;
}

// ------------------------------------------------------------------ the walk

namespace {

// What follows a tag. Tags not in the table take a value and then a string.
enum class EntryKind { String, Kept, ValueThenString };

struct TagRule {
    uint64_t tag;
    EntryKind kind;
};

const TagRule kTagRules[] = {
    {4, EntryKind::String},  {10, EntryKind::String}, {8, EntryKind::Kept},
    {9, EntryKind::Kept},    {116, EntryKind::Kept},  {117, EntryKind::Kept},
    {118, EntryKind::Kept},  {119, EntryKind::Kept},  {120, EntryKind::Kept},
    {121, EntryKind::Kept},  {122, EntryKind::Kept},  {123, EntryKind::Kept},
};

EntryKind kindOf(uint64_t tag) {
    for (const TagRule &rule : kTagRules) {
        if (rule.tag == tag) {
            return rule.kind;
        }
    }
    return EntryKind::ValueThenString;
}

// One cursor over the section. The first read that would cross the end sets
// the error, which sticks: every later read yields 0 and moves nothing.
class Cursor {
public:
    Cursor(const uint8_t *data, uint64_t size) : data_(data), size_(size) {}

    bool more() const { return error_ == nullptr && offset_ < size_; }
    uint64_t offset() const { return offset_; }
    const char *error() const { return error_; }
    uint64_t errorOffset() const { return errorOffset_; }

    uint64_t uleb() {
        if (error_ != nullptr) {
            return 0;
        }
        uint32_t count = 0;
        const char *fault = nullptr;
        const uint64_t value =
            decodeULEB128(data_ + offset_, &count, data_ + size_, &fault);
        if (fault == kUlebPastEnd) {
            fail(fault);
            return 0;
        }
        // A number too big for 64 bits reads as 0 and the walk goes on.
        offset_ += count;
        return value;
    }

    void skipString() {
        if (error_ != nullptr) {
            return;
        }
        const size_t left = static_cast<size_t>(size_ - offset_);
        const void *nul = left != 0 ? memchr(data_ + offset_, 0, left) : nullptr;
        if (nul == nullptr) {
            fail(kStringPastEnd);
            return;
        }
        offset_ = static_cast<uint64_t>(static_cast<const uint8_t *>(nul) - data_) + 1;
    }

private:
    void fail(const char *text) {
        error_ = text;
        errorOffset_ = offset_;
    }

    const uint8_t *data_;
    uint64_t size_;
    uint64_t offset_ = 0;
    const char *error_ = nullptr;
    uint64_t errorOffset_ = 0;
};

} // namespace

AttributeMap parseAttributeSection(const uint8_t *data, uint64_t size,
                                   AttributeWalkStatus *status) {
    AttributeMap map;
    AttributeWalkStatus walk = {nullptr, 0, 0, 0};
    if (data != nullptr && size != 0) {
        Cursor cursor(data, size);
        while (cursor.more()) {
            walk.entryOffset = cursor.offset();
            const uint64_t tag = cursor.uleb();
            const EntryKind kind = kindOf(tag);
            uint64_t value = 0;
            if (kind == EntryKind::String) {
                cursor.skipString();
            } else {
                value = cursor.uleb();
                if (kind == EntryKind::ValueThenString) {
                    cursor.skipString();
                }
            }
            if (cursor.error() != nullptr) {
                break; // the cut-off entry is dropped
            }
            if (kind == EntryKind::Kept) {
                map.append(tag, value);
            }
            ++walk.entries;
        }
        walk.error = cursor.error();
        walk.errorOffset = cursor.errorOffset();
        if (walk.error == nullptr) {
            walk.entryOffset = cursor.offset();
        }
    }
    if (status != nullptr) {
        *status = walk;
    }
    return map;
}

AttributeMap parseAttributeSection(const uint8_t *data, uint64_t size) {
    return parseAttributeSection(data, size, nullptr);
}

AttributeMap parseELFAttributes(TARNELF *elf) {
    if (elf == nullptr) {
        return AttributeMap();
    }
    const TarnELFSection section = tarnELFGetSection(elf, ".riscv.attributes");
    return parseAttributeSection(section.data, section.size);
}

// ------------------------------------------------------------------ the fold

uint64_t getCIExeInfo(const AttributeMap &map) {
    if (map.empty()) {
        return UINT64_MAX;
    }
    if (map.has(122) && map.has(123)) {
        // Bits of the high half above bit 31 fall off in the shift.
        return map.orOf(122) | (map.orOf(123) << 32);
    }
    uint64_t flags = CI_EXFB_HAS_ASYNC_COPY;
    if (map.has(116)) {
        flags |= CI_EXFB_HAS_EDMA;
    }
    if (map.has(117)) {
        flags |= CI_EXFB_HAS_HSE_SET_WAIT;
    }
    if (map.has(118)) {
        flags |= CI_EXFB_HAS_HSE_WAIT;
    }
    if (map.has(119)) {
        flags |= CI_EXFB_HAS_HSE_WAKE;
    }
    return flags;
}

int binaryVersionOf(const AttributeMap &map) {
    if (map.empty()) {
        return 0;
    }
    if (!map.has(121)) {
        return 1;
    }
    switch (map.minOf(121)) {
    case 0x2000000:
        return 1;
    case 0x2001000:
    case 0x2002000:
    case 0x2002010:
    case 0x2500000:
        return 2;
    default:
        return 0;
    }
}

} // namespace ci_compiler
