// The standard build-attributes layout as the inspector reads it, on
// sections written by hand from the layout: format version 'A'; sub-sections
// of a 32-bit little-endian length (its own 4 bytes included) and a vendor
// name; in each, sub-sub-sections of a ULEB128 scope tag (1 file, 2
// section, 3 symbol) and a 32-bit length, a zero-ended index list for
// section and symbol scope, then attributes: a ULEB128 tag, then a ULEB128
// number for an even tag, a NUL-ended string for an odd one. And the names
// the inspector gives tags.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "attributes.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Attribute {
    uint64_t offset, tag;
    bool isString;
    uint64_t value;
    std::string text;
};

struct LayoutCase {
    const char *what;
    Bytes section;
    bool detected;
    std::string vendor;
    uint64_t firstAttribute;
    std::vector<Attribute> attributes;
    std::string problem;
};

const LayoutCase kLayoutCases[] = {
    {"file scope: numbers, strings, two-byte tags",
     {'A', 33, 0,   0,   0,   'r', 'i', 's', 'c', 'v', 0,    1,    23, 0,    0,    0,   4,
      16,  5,  'r', 'v', '3', '2', 'i', 0,   6,   0,   0xac, 0x02, 7,  0xad, 0x02, 'x', 0},
     true,
     "riscv",
     16,
     {{16, 4, false, 16, ""},
      {18, 5, true, 0, "rv32i"},
      {25, 6, false, 0, ""},
      {27, 300, false, 7, ""},
      {30, 301, true, 0, "x"}},
     ""},
    {"section scope: the index list comes first",
     {'A', 18, 0, 0, 0, 'r', 'v', 0, 2, 11, 0, 0, 0, 1, 2, 0, 5, 'a', 0},
     true,
     "rv",
     16,
     {{16, 5, true, 0, "a"}},
     ""},
    {"symbol scope: the index list comes first",
     {'A', 18, 0, 0, 0, 'r', 'v', 0, 3, 11, 0, 0, 0, 1, 2, 0, 6, 0x89, 0x01},
     true,
     "rv",
     16,
     {{16, 6, false, 137, ""}},
     ""},
    {"two sub-sections: the vendor of the first, the attributes of both",
     {'A', 13, 0, 0, 0, 'a', 0, 1, 7, 0, 0, 0, 4, 8, 13, 0, 0, 0, 'b', 0, 1, 7, 0, 0, 0, 6, 1},
     true,
     "a",
     12,
     {{12, 4, false, 8, ""}, {25, 6, false, 1, ""}},
     ""},
    {"the smallest layout: an empty vendor name", {'A', 5, 0, 0, 0, 0}, true, "", 6, {}, ""},
    {"shorter than the smallest layout", {'A', 4, 0, 0, 0}, false, "", 0, {}, ""},
    {"another format version", {'B', 5, 0, 0, 0, 0}, false, "", 0, {}, ""},
    {"a vendor name without its NUL",
     {'A', 6, 0, 0, 0, 'a', 'b'},
     false,
     "",
     0,
     {},
     "vendor name at offset 5 has no NUL"},
    {"an attribute tag cut off",
     {'A', 12, 0, 0, 0, 'v', 0, 1, 6, 0, 0, 0, 0x80},
     true,
     "v",
     12,
     {},
     "attribute tag at offset 12 is cut off"},
    {"a number cut off",
     {'A', 13, 0, 0, 0, 'v', 0, 1, 7, 0, 0, 0, 4, 0x80},
     true,
     "v",
     12,
     {},
     "value of tag 4 at offset 12 is cut off"},
    {"a string without its NUL",
     {'A', 14, 0, 0, 0, 'v', 0, 1, 8, 0, 0, 0, 5, 'a', 'b'},
     true,
     "v",
     12,
     {},
     "string of tag 5 at offset 12 has no NUL"},
    {"a sub-sub-section header cut off",
     {'A', 9, 0, 0, 0, 'v', 0, 1, 8, 0},
     true,
     "v",
     7,
     {},
     "sub-sub-section header at offset 7 is cut off"},
    {"a sub-sub-section longer than its sub-section",
     {'A', 11, 0, 0, 0, 'v', 0, 1, 100, 0, 0, 0},
     true,
     "v",
     7,
     {},
     "sub-sub-section at offset 7 has length 100, which does not fit"},
    {"an index list without its 0",
     {'A', 12, 0, 0, 0, 'v', 0, 2, 6, 0, 0, 0, 1},
     true,
     "v",
     7,
     {},
     "index list at offset 13 is cut off"},
    {"a second sub-section's length cut off",
     {'A', 5, 0, 0, 0, 0, 9, 0},
     true,
     "",
     6,
     {},
     "sub-section length at offset 6 is cut off"},
};

TEST(StandardLayout, ReadAsTheLayoutSays) {
    for (const LayoutCase &c : kLayoutCases) {
        SCOPED_TRACE(c.what);
        const ci_inspect::StandardLayout layout =
            ci_inspect::readStandardLayout(c.section.data(), c.section.size());
        EXPECT_EQ(layout.detected, c.detected);
        EXPECT_EQ(layout.vendor, c.vendor);
        EXPECT_EQ(layout.firstAttribute, c.firstAttribute);
        EXPECT_EQ(layout.problem, c.problem);
        ASSERT_EQ(layout.attributes.size(), c.attributes.size());
        for (size_t i = 0; i < c.attributes.size(); ++i) {
            SCOPED_TRACE(i);
            const ci_inspect::StandardAttribute &got = layout.attributes[i];
            const Attribute &want = c.attributes[i];
            EXPECT_EQ(got.offset, want.offset);
            EXPECT_EQ(got.tag, want.tag);
            EXPECT_EQ(got.isString, want.isString);
            EXPECT_EQ(got.value, want.value);
            EXPECT_EQ(got.text, want.text);
        }
    }
}

// Standard names where the layout has one, else what the library makes of
// the tag (the flag bit it sets, or its part), else nothing.
TEST(AttributeTagName, StandardNameElseTheLibrarysUse) {
    const struct {
        uint64_t tag;
        const char *name;
    } cases[] = {
        {4, "stack_align"},
        {5, "arch"},
        {6, "unaligned_access"},
        {8, "priv_spec"},
        {9, "kept by the library"},
        {10, "priv_spec_minor"},
        {12, "priv_spec_revision"},
        {14, "atomic_abi"},
        {16, "x3_reg_usage"},
        {116, "sets CI_EXFB_HAS_EDMA"},
        {117, "sets CI_EXFB_HAS_HSE_SET_WAIT"},
        {118, "sets CI_EXFB_HAS_HSE_WAIT"},
        {119, "sets CI_EXFB_HAS_HSE_WAKE"},
        {121, "binary version"},
        {122, "flag word, low half"},
        {123, "flag word, high half"},
        {7, ""},
        {124, ""},
        {0, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ci_inspect::attributeTagName(c.tag), c.name) << c.tag;
}

} // namespace
