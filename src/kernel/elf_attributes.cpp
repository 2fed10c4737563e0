// Build attributes: the attribute map that the walk fills, and the fold into
// the execution-info flag word.
#include "kernel/elf_attributes.h"

#include "tarn_ci_compiler.h"

namespace ci_compiler {

// ------------------------------------------------------------------ the map

void AttributeMap::append(uint64_t tag, uint64_t value) {
    const int i = indexOf(tag);
    // A tag outside the kept table has slot -1, which must not reach the shift or the arrays
    // below.
    if (i < 0) {
        return;
    }
    const uint32_t bit = 1u << i;
    // The first value seeds both folds. Without this, the minimum would stay at its initial 0.
    // Values 6 then 3 leave OR 7, minimum 3 and count 2.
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
    // Stops at the top instead of wrapping to 0, which would read as absent.
    if (count_[i] != UINT32_MAX) {
        ++count_[i];
    }
}

bool AttributeMap::has(uint64_t tag) const {
    const int i = indexOf(tag);
    return i >= 0 && (present_ & (1u << i)) != 0;
}

uint64_t AttributeMap::orOf(uint64_t tag) const {
    // has() is checked first, so a slot of -1 never indexes the array.
    return has(tag) ? or_[indexOf(tag)] : 0;
}

uint64_t AttributeMap::minOf(uint64_t tag) const {
    return has(tag) ? min_[indexOf(tag)] : UINT64_MAX;
}

uint32_t AttributeMap::valueCount(uint64_t tag) const {
    return has(tag) ? count_[indexOf(tag)] : 0;
}

// ------------------------------------------------------------------ the walk

AttributeMap parseAttributeSection(const uint8_t *data, uint64_t size,
                                   AttributeWalkStatus *status) {
    AttributeMap map;
    const AttributeWalkStop stop =
        walkAttributeSection(data, size, [&map](const AttributeEntry &entry) {
            if (entry.kind == AttributeEntryKind::Kept) {
                map.append(entry.tag, entry.value);
            }
        });
    if (status != nullptr) {
        *status = stop;
    }
    return map;
}

AttributeMap parseAttributeSection(const uint8_t *data, uint64_t size) {
    return parseAttributeSection(data, size, nullptr);
}

// ------------------------------------------------------------------ the fold

uint64_t getCIExeInfo(const AttributeMap &map) {
    // Differs from a map that holds only tags unused here, which yields just the async-copy flag.
    if (map.empty()) {
        return UINT64_MAX;
    }
    // Both halves are needed; a lone one is ignored and the flags are built below. Halves 0x5 and
    // 0x1 give 0x100000005.
    if (map.has(122) && map.has(123)) {
        // Bits of the high half above bit 31 fall off in the shift.
        return map.orOf(122) | (map.orOf(123) << 32);
    }
    uint64_t flags = CI_EXFB_HAS_ASYNC_COPY;
    // Presence alone counts from here on: a recorded value of 0 still sets the flag.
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
    // The smallest value decides: 0x2000000 beside 0x2500000 gives 1, and an unlisted smaller
    // value gives 0.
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
