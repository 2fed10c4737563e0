// Build attributes (.riscv.attributes) and the execution-info flag word.
#ifndef CI_ELF_ATTRIBUTES_H
#define CI_ELF_ATTRIBUTES_H

#include <stdint.h>

#include "kernel/attribute_walk.h"
#include "kernel/uleb128.h"

namespace ci_compiler {

// The attribute map. Consumers only ever ask whether a kept tag is present,
// the bitwise OR of its values and the smallest of them, so that is all it
// holds: its size does not grow with the section, and it never allocates.
class AttributeMap {
public:
    // The kept tags of the attribute walk's table.
    static bool isKeptTag(uint64_t tag) { return isKeptAttributeTag(tag); }
    void append(uint64_t tag, uint64_t value); // ignored unless kept
    bool empty() const { return present_ == 0; }
    bool has(uint64_t tag) const;
    uint64_t orOf(uint64_t tag) const;       // 0 when absent
    uint64_t minOf(uint64_t tag) const;      // all ones when absent
    uint32_t valueCount(uint64_t tag) const; // saturating count of values
private:
    static int indexOf(uint64_t tag) { return keptAttributeSlot(tag); }
    static constexpr int kSlots = kKeptAttributeTagCount;
    uint32_t present_ = 0;
    uint64_t or_[kSlots] = {};
    uint64_t min_[kSlots] = {};
    uint32_t count_[kSlots] = {};
};

// How a walk ended, for tests and diagnostics: see AttributeWalkStop.
using AttributeWalkStatus = AttributeWalkStop;

// The attribute walk over raw section bytes; never reads outside them. An
// entry cut off by the end is dropped and ends the walk; what was recorded
// before it stays. Null data or size 0 gives the empty map.
AttributeMap parseAttributeSection(const uint8_t *data, uint64_t size);
AttributeMap parseAttributeSection(const uint8_t *data, uint64_t size, AttributeWalkStatus *status);

// The execution-info flag word of a map; all ones for an empty map.
uint64_t getCIExeInfo(const AttributeMap &map);

// The binary version (0, 1 or 2) of a map.
int binaryVersionOf(const AttributeMap &map);

} // namespace ci_compiler

#endif
