// Attribute section bytes with the exact result of the walk over them. The
// same table runs at two layers: the walk and map over the bytes
// (walk_test.cpp), and the probes on an ELF image that carries the bytes as
// its .riscv.attributes (probes_test.cpp).
#ifndef CI_TEST_ATTRIBUTE_CASES_H
#define CI_TEST_ATTRIBUTE_CASES_H

#include <cstdint>
#include <initializer_list>
#include <ostream>

#include "fixtures/elf_builder.h"

namespace ci_test {

constexpr uint64_t kAllOnesFlags = UINT64_MAX;

// Where the walk stopped.
enum class AttributeStop {
    End,       // in step at the section's end
    TagCut,    // a tag's ULEB128 runs off the end
    ValueCut,  // a value's ULEB128 runs off the end
    StringCut, // a string finds no NUL
};

struct AttributeCase {
    const char *name;
    Bytes bytes;
    uint64_t flags; // _ciGetExeInfo, getCIExeInfo
    int version;    // _ciGetBinaryVersion, binaryVersionOf
    AttributeStop stop;
    uint64_t stoppedAt; // the cut-off entry, or the section size
};

// Names the case in test output instead of dumping its bytes.
inline void PrintTo(const AttributeCase &c, std::ostream *os) {
    *os << c.name;
}

inline Bytes catBytes(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

inline Bytes le32Bytes(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// The standard attribute layout: 'A', section length, "riscv", file tag,
// sub-section length, attributes. The lengths need not be right: the walk
// gives them no meaning. The header is 14 bytes:
//   41            tag 65: value then string
//   LL LL LL LL   value 0x..LL (one byte unless LL has its top bit), string ...
//   'riscv' 00    ... read as entries by the same rules
//   01 SS SS SS SS
inline Bytes standardLayout(uint32_t sectionLength, uint32_t subLength, const Bytes &attributes) {
    return catBytes({{0x41},
                     le32Bytes(sectionLength),
                     {'r', 'i', 's', 'c', 'v', 0x00},
                     {0x01},
                     le32Bytes(subLength),
                     attributes});
}

using S = AttributeStop;

// clang-format off
inline const AttributeCase kAttributeCases[] = {
    // ---- no attributes
    {"empty_section", {}, kAllOnesFlags, 0, S::End, 0},
    {"no_kept_tag",
     {0x04, 'x', 0x00,   // 4: string "x"
      0x06, 0x01, 0x00}, // 6: value 1, string ""
     kAllOnesFlags, 0, S::End, 6},
    // ---- the fold
    {"tag8_only",
     {0x08, 0x05}, // 8: value 5
     0x2, 1, S::End, 2},
    {"tag8_value_2a",
     {0x08, 0x2A}, // 8: value 0x2A
     0x2, 1, S::End, 2},
    {"tag9_only",
     {0x09, 0x00}, // 9: value 0
     0x2, 1, S::End, 2},
    {"tag120_only",
     {0x78, 0x07}, // 120: value 7
     0x2, 1, S::End, 2},
    {"edma_and_wake",
     {0x74, 0x01,  // 116 EDMA
      0x77, 0x09}, // 119 HSE_WAKE
     0x26, 1, S::End, 4},
    {"edma_and_wake_value_1",
     {0x74, 0x01,  // 116 EDMA
      0x77, 0x01}, // 119 HSE_WAKE
     0x26, 1, S::End, 4},
    {"presence_not_value",
     {0x74, 0x00,  // 116 with value 0 still counts
      0x75, 0x00,  // 117
      0x76, 0x00}, // 118
     0x1E, 1, S::End, 6},
    {"word_from_122_and_123",
     {0x74, 0x01, 0x75, 0x01, 0x76, 0x01, 0x77, 0x01, // 116..119, value 1 each: ignored
      0x7A, 0x42,                                     // 122 low half 0x42
      0x7B, 0x01},                                    // 123 high half 1
     0x100000042, 1, S::End, 12},
    {"tag122_twice",
     {0x7A, 0x01,  // 122: 0x1
      0x7A, 0x40,  // 122: 0x40, ORed
      0x7B, 0x00}, // 123: 0
     0x41, 1, S::End, 6},
    {"tag122_without_123",
     {0x7A, 0x42,  // 122 alone has no effect
      0x74, 0x01}, // 116
     0x6, 1, S::End, 4},
    {"tag122_alone_with_wake",
     {0x7A, 0x42,  // 122 alone has no effect
      0x77, 0x00}, // 119
     0x22, 1, S::End, 4},
    {"tag123_without_122",
     {0x7B,        // 123
      0xFF, 0x01}, // value 0xFF
     0x2, 1, S::End, 3},
    {"high_half_shifted_out",
     {0x7A, 0x80, 0x80, 0x80, 0x80, 0x10,  // 122: 1 << 32 stays where it is
      0x7B, 0x82, 0x80, 0x80, 0x80, 0x18}, // 123: bits 1, 31, 32; bit 32 falls off
     0x8000000300000000ull, 1, S::End, 12},
    // ---- the binary version: the smallest tag-121 value
    {"version_smallest_wins",
     {0x79, 0x80, 0x80, 0xC0, 0x12,  // 121: 0x2500000
      0x79, 0x80, 0x80, 0x80, 0x10}, // 121: 0x2000000
     0x2, 1, S::End, 10},
    {"version_2001000",
     {0x79, 0x80, 0xA0, 0x80, 0x10}, // 121: 0x2001000
     0x2, 2, S::End, 5},
    {"version_2002000",
     {0x79, 0x80, 0xC0, 0x80, 0x10}, // 121: 0x2002000
     0x2, 2, S::End, 5},
    {"version_2002010",
     {0x79, 0x90, 0xC0, 0x80, 0x10}, // 121: 0x2002010
     0x2, 2, S::End, 5},
    {"version_2500000",
     {0x79, 0x80, 0x80, 0xC0, 0x12}, // 121: 0x2500000
     0x2, 2, S::End, 5},
    {"version_2003000",
     {0x79, 0x80, 0xE0, 0x80, 0x10}, // 121: 0x2003000, unknown
     0x2, 0, S::End, 5},
    {"version_unknown_smaller",
     {0x79, 0x80, 0xA0, 0x80, 0x10, // 121: 0x2001000
      0x79, 0x05},                  // 121: 5 is smaller and unknown
     0x2, 0, S::End, 7},
    // ---- what each tag takes
    {"string_tags",
     {0x04, 'a', 'b', 0x00,   // 4: a string
      0x0A, 0x74, 0x01, 0x00, // 10: a string (that looks like 116)
      0x08, 0x01},            // 8
     0x2, 1, S::End, 10},
    {"string_tag_takes_no_value",
     {0x04, 0x00,  // 4: the empty string (a value-then-string reading runs off)
      0x74, 0x01}, // 116
     0x6, 1, S::End, 4},
    {"tag6_swallows_entries",
     {0x06, 0x00,       // 6: value 0, then a string ...
      0x74, 0x01, 0x00, // ... that swallows 116 up to the zero byte
      0x77, 0x01},      // 119
     0x22, 1, S::End, 7},
    {"other_tag_value_then_string",
     {0xC8, 0x01,          // 200 (two bytes)
      0x05, 'x', 0x00,     // value 5, string "x"
      0x76, 0x00},         // 118
     0x12, 1, S::End, 7},
    {"too_big_tag_reads_as_0_and_goes_on",
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // tag: 0, 9 bytes (tenth 0x02 too big)
      0x02, 0x00,                                           // its value 2, string ""
      0x08, 0x01},                                          // 8
     0x2, 1, S::End, 13},
    {"too_big_value_is_kept_as_0",
     {0x79, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // 121: 0, 9 bytes
      0x7F, 0x00, 0x00}, // tag 127, value 0, string ""
     0x2, 0, S::End, 13},
    // ---- the standard layout: the header is read as entries
    {"standard_layout_tag4_first",
     standardLayout(0x1A, 0x10,
                    {0x04, 'x', 0x00, // first attribute: swallowed by the header entries
                     0x74, 0x01,      // 116: in step again
                     0x77, 0x01}),    // 119
     0x26, 1, S::End, 23},
    {"standard_layout_long_lengths",
     standardLayout(0x01010101, 0x00000180,
                    {0x04, 'x', 0x00, // 4: "x"
                     0x74, 0x01,      // 116
                     0x77, 0x01}),    // 119
     0x26, 1, S::End, 23},
    {"standard_layout_first_attribute_swallowed",
     standardLayout(0x10, 0x0C,
                    {0x08, 0x01,      // 8: swallowed up to the next zero byte
                     0x74, 0x00,      // 116: its value is that zero byte
                     0x77, 0x01}),    // 119: the first entry seen
     0x22, 1, S::End, 22},
    // ---- cut off by the section's end: stop, keep what came before
    {"one_byte_kept_tag", {0x08}, kAllOnesFlags, 0, S::ValueCut, 0},  // 8, no value
    {"one_byte_string_tag", {0x04}, kAllOnesFlags, 0, S::StringCut, 0}, // 4, no NUL
    {"one_byte_zero", {0x00}, kAllOnesFlags, 0, S::ValueCut, 0},      // tag 0, no value
    {"one_byte_0x80", {0x80}, kAllOnesFlags, 0, S::TagCut, 0},        // tag runs off
    {"value_cut",
     {0x08, 0x01,  // 8
      0x74, 0x80}, // 116, value runs off
     0x2, 1, S::ValueCut, 2},
    {"tag_cut",
     {0x74, 0x01, // 116
      0xF4},      // tag runs off
     0x6, 1, S::TagCut, 2},
    {"string_cut",
     {0x08, 0x01,      // 8
      0x04, 'a', 'b'}, // 4, string without NUL
     0x2, 1, S::StringCut, 2},
    {"other_string_cut",
     {0x77, 0x01,            // 119
      0x06, 0x00, 'x', 'y'}, // 6, value 0, string without NUL
     0x22, 1, S::StringCut, 2},
    {"other_value_cut",
     {0x77, 0x01, // 119
      0x06},      // 6, value runs off
     0x22, 1, S::ValueCut, 2},
    {"cut_off_keeps_earlier",
     {0x77, 0x01, // 119
      0x74},      // 116, value runs off
     0x22, 1, S::ValueCut, 2},
    {"standard_header_alone", standardLayout(0x10, 0x0C, {}), kAllOnesFlags, 0, S::StringCut,
     14},
};
// clang-format on

} // namespace ci_test

#endif
