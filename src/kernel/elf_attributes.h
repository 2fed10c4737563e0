// Build attributes (.riscv.attributes) and the execution-info flag word.
#ifndef CI_ELF_ATTRIBUTES_H
#define CI_ELF_ATTRIBUTES_H

#include <stdint.h>

#include "tarn_elf_service.h"

namespace ci_compiler {

// Error texts of decodeULEB128 (fixed strings, compared by tests).
extern const char *const kUlebPastEnd;  // cut off by the end bound
extern const char *const kUlebTooBig;   // tenth byte carries bits above 63
extern const char *const kUlebTooLong;  // tenth byte still has its top bit

// Reads one ULEB128 number of at most 10 bytes at `p`. `*count` receives the
// bytes consumed. When `end` is given no byte at or past it is read; a number
// cut off there yields 0, counts the bytes read and sets `*error` (when
// given) to a short fixed text. `*error` is set to null on success.
//
// Without a cut-off: a tenth byte with any of the bits 0x7E set gives 0 with
// a count of 9 (kUlebTooBig); a tenth byte with its top bit set gives 0 with a
// count of 10 (kUlebTooLong); otherwise its lowest bit becomes bit 63.
uint64_t decodeULEB128(const uint8_t *p, uint32_t *count, const uint8_t *end = nullptr,
                       const char **error = nullptr);

// The attribute map. Consumers only ever ask whether a kept tag is present,
// the bitwise OR of its values and the smallest of them, so that is all it
// holds: its size does not grow with the section, and it never allocates.
class AttributeMap {
public:
    // Kept tags: 8, 9 and 116 to 123.
    static bool isKeptTag(uint64_t tag);
    void append(uint64_t tag, uint64_t value); // ignored unless kept
    bool empty() const { return present_ == 0; }
    bool has(uint64_t tag) const;
    uint64_t orOf(uint64_t tag) const;  // 0 when absent
    uint64_t minOf(uint64_t tag) const; // all ones when absent
    uint32_t valueCount(uint64_t tag) const; // saturating count of values
private:
    static int indexOf(uint64_t tag);
    static constexpr int kSlots = 10;
    uint32_t present_ = 0;
    uint64_t or_[kSlots] = {};
    uint64_t min_[kSlots] = {};
    uint32_t count_[kSlots] = {};
};

// How a walk ended, for tests and diagnostics. `error` is null when the walk
// reached the section's end in step; otherwise it is the fixed text of the
// first fault, and the walk stopped at the entry that starts at
// `entryOffset`, whose faulty read began at `errorOffset`.
struct AttributeWalkStatus {
    const char *error;
    uint64_t entryOffset;
    uint64_t errorOffset;
    uint64_t entries; // entries read completely
};

// Error text of a string that finds no NUL before the section's end.
extern const char *const kStringPastEnd;

// The attribute walk over raw section bytes; never reads outside them. An
// entry cut off by the end is dropped and ends the walk; what was recorded
// before it stays. Null data or size 0 gives the empty map.
AttributeMap parseAttributeSection(const uint8_t *data, uint64_t size);
AttributeMap parseAttributeSection(const uint8_t *data, uint64_t size,
                                   AttributeWalkStatus *status);

// The attribute walk over the ".riscv.attributes" section of a loaded binary
// (empty map for a null handle, or a missing or empty section).
AttributeMap parseELFAttributes(TARNELF *elf);

// The execution-info flag word of a map; all ones for an empty map.
uint64_t getCIExeInfo(const AttributeMap &map);

// The binary version (0, 1 or 2) of a map.
int binaryVersionOf(const AttributeMap &map);

} // namespace ci_compiler

#endif
