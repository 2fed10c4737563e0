// The attribute walk over section bytes, the map it fills, and the fold into
// the flag word and the binary version.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "elf/service_binding.h"
#include "fixtures/elf_builder.h"
#include "kernel/elf_attributes.h"
#include "support/alloc_injector.h"

namespace {

using ci_compiler::AttributeMap;
using ci_compiler::AttributeWalkStatus;
using ci_compiler::binaryVersionOf;
using ci_compiler::getCIExeInfo;
using ci_compiler::kStringPastEnd;
using ci_compiler::kUlebPastEnd;
using ci_compiler::parseAttributeSection;
using ci_test::Bytes;

constexpr uint64_t kAllOnes = UINT64_MAX;

// Walks a copy of the bytes in a heap block of exactly their size, so that
// ASan reports any read outside the section.
AttributeMap walkExact(const Bytes &bytes, AttributeWalkStatus *status) {
    uint8_t *block = static_cast<uint8_t *>(malloc(bytes.empty() ? 1 : bytes.size()));
    if (block == nullptr) {
        ADD_FAILURE() << "out of memory";
        return AttributeMap();
    }
    if (!bytes.empty()) {
        memcpy(block, bytes.data(), bytes.size());
    }
    AttributeMap map = parseAttributeSection(block, bytes.size(), status);
    free(block);
    return map;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
}

// The standard attribute layout: 'A', section length, "riscv", file tag,
// sub-section length, attributes. The lengths need not be right: the walk
// gives them no meaning.
Bytes standardLayout(uint32_t sectionLength, uint32_t subLength, const Bytes &attributes) {
    return cat({{0x41}, le32(sectionLength), {'r', 'i', 's', 'c', 'v', 0x00}, {0x01},
                le32(subLength), attributes});
}

struct WalkCase {
    const char *name;
    Bytes bytes;
    uint64_t flags;
    int version;
    const char *error;  // how the walk ended (null: in step at the end)
    uint64_t stoppedAt; // the cut-off entry, or the section size
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const WalkCase &c, std::ostream *os) { *os << c.name; }

const WalkCase kWalk[] = {
    // ---- the fold
    {"tag8_only", {0x08, 0x05}, 0x2, 1, nullptr, 2},
    {"tag9_only", {0x09, 0x00}, 0x2, 1, nullptr, 2},
    {"tag120_only", {0x78, 0x07}, 0x2, 1, nullptr, 2},
    {"edma_and_wake",
     {0x74, 0x01,  // 116 EDMA
      0x77, 0x09}, // 119 HSE_WAKE
     0x26, 1, nullptr, 4},
    {"presence_not_value",
     {0x74, 0x00,  // 116 with value 0 still counts
      0x75, 0x00,  // 117
      0x76, 0x00}, // 118
     0x1E, 1, nullptr, 6},
    {"word_from_122_and_123",
     {0x74, 0x01, 0x75, 0x01, 0x76, 0x01, 0x77, 0x01, // 116..119: ignored
      0x7A, 0x42,                                     // 122 low half 0x42
      0x7B, 0x01},                                    // 123 high half 1
     0x100000042, 1, nullptr, 12},
    {"tag122_twice",
     {0x7A, 0x01,  // 122: 0x1
      0x7A, 0x40,  // 122: 0x40, ORed
      0x7B, 0x00}, // 123: 0
     0x41, 1, nullptr, 6},
    {"tag122_without_123",
     {0x7A, 0x42,  // 122 alone has no effect
      0x74, 0x01}, // 116
     0x6, 1, nullptr, 4},
    {"tag123_without_122", {0x7B, 0xFF, 0x01}, 0x2, 1, nullptr, 3},
    {"high_half_shifted_out",
     {0x7A, 0x80, 0x80, 0x80, 0x80, 0x10,        // 122: 1 << 32 stays where it is
      0x7B, 0x82, 0x80, 0x80, 0x80, 0x18}, // 123: bits 1, 31, 32; bit 32 falls off
     0x8000000300000000ull, 1, nullptr, 12},
    // ---- the binary version: the smallest tag-121 value
    {"version_smallest_wins",
     {0x79, 0x80, 0x80, 0xC0, 0x12,  // 121: 0x2500000
      0x79, 0x80, 0x80, 0x80, 0x10}, // 121: 0x2000000
     0x2, 1, nullptr, 10},
    {"version_2001000", {0x79, 0x80, 0xA0, 0x80, 0x10}, 0x2, 2, nullptr, 5},
    {"version_2002000", {0x79, 0x80, 0xC0, 0x80, 0x10}, 0x2, 2, nullptr, 5},
    {"version_2002010", {0x79, 0x90, 0xC0, 0x80, 0x10}, 0x2, 2, nullptr, 5},
    {"version_2500000", {0x79, 0x80, 0x80, 0xC0, 0x12}, 0x2, 2, nullptr, 5},
    {"version_2003000", {0x79, 0x80, 0xE0, 0x80, 0x10}, 0x2, 0, nullptr, 5},
    {"version_unknown_smaller",
     {0x79, 0x80, 0xA0, 0x80, 0x10, // 121: 0x2001000
      0x79, 0x05},                  // 121: 5 is smaller and unknown
     0x2, 0, nullptr, 7},
    // ---- what each tag takes
    {"string_tags",
     {0x04, 'a', 'b', 0x00, // 4: a string
      0x0A, 0x74, 0x01, 0x00, // 10: a string (that looks like 116)
      0x08, 0x01},            // 8
     0x2, 1, nullptr, 10},
    {"string_tag_takes_no_value",
     {0x04, 0x00,  // 4: the empty string (a value-then-string reading runs off)
      0x74, 0x01}, // 116
     0x6, 1, nullptr, 4},
    {"tag6_swallows_entries",
     {0x06, 0x00,       // 6: value 0, then a string ...
      0x74, 0x01, 0x00, // ... that swallows 116 up to the zero byte
      0x77, 0x01},      // 119
     0x22, 1, nullptr, 7},
    {"other_tag_value_then_string",
     {0xC8, 0x01, 0x05, 'x', 0x00, // 200: value 5, string "x"
      0x76, 0x00},                 // 118
     0x12, 1, nullptr, 7},
    {"too_big_tag_reads_as_0_and_goes_on",
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // tag: 0, 9 bytes
      0x02, 0x00,                                           // its value 2, string ""
      0x08, 0x01},                                          // 8
     0x2, 1, nullptr, 13},
    {"too_big_value_is_kept_as_0",
     {0x79, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // 121: 0, 9 bytes
      0x7F, 0x00, 0x00}, // tag 127, value 0, string ""
     0x2, 0, nullptr, 13},
    // ---- the standard layout: the header is read as entries
    {"standard_layout_tag4_first",
     standardLayout(0x1A, 0x10,
                    {0x04, 'x', 0x00, // first attribute: swallowed by the header entries
                     0x74, 0x01,      // 116: in step again
                     0x77, 0x01}),    // 119
     0x26, 1, nullptr, 23},
    {"standard_layout_long_lengths",
     standardLayout(0x01010101, 0x00000180, {0x04, 'x', 0x00, 0x74, 0x01, 0x77, 0x01}), 0x26,
     1, nullptr, 23},
    {"standard_layout_first_attribute_swallowed",
     standardLayout(0x10, 0x0C,
                    {0x08, 0x01,      // 8: swallowed up to the next zero byte
                     0x74, 0x00,      // 116: its value is that zero byte
                     0x77, 0x01}),    // 119: the first entry seen
     0x22, 1, nullptr, 22},
    // ---- cut off by the section's end: stop, keep what came before
    {"one_byte_kept_tag", {0x08}, kAllOnes, 0, kUlebPastEnd, 0},
    {"one_byte_string_tag", {0x04}, kAllOnes, 0, kStringPastEnd, 0},
    {"one_byte_zero", {0x00}, kAllOnes, 0, kUlebPastEnd, 0},
    {"one_byte_0x80", {0x80}, kAllOnes, 0, kUlebPastEnd, 0},
    {"value_cut", {0x08, 0x01, 0x74, 0x80}, 0x2, 1, kUlebPastEnd, 2},
    {"tag_cut", {0x74, 0x01, 0xF4}, 0x6, 1, kUlebPastEnd, 2},
    {"string_cut", {0x08, 0x01, 0x04, 'a', 'b'}, 0x2, 1, kStringPastEnd, 2},
    {"other_string_cut", {0x77, 0x01, 0x06, 0x00, 'x', 'y'}, 0x22, 1, kStringPastEnd, 2},
    {"other_value_cut", {0x77, 0x01, 0x06}, 0x22, 1, kUlebPastEnd, 2},
    {"standard_header_alone", standardLayout(0x10, 0x0C, {}), kAllOnes, 0, kStringPastEnd, 14},
};

class Walk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Walk, FlagsVersionAndEnd) {
    const WalkCase &c = GetParam();
    AttributeWalkStatus status;
    const AttributeMap map = walkExact(c.bytes, &status);
    EXPECT_EQ(getCIExeInfo(map), c.flags) << std::hex << getCIExeInfo(map);
    EXPECT_EQ(binaryVersionOf(map), c.version);
    EXPECT_EQ(status.error, c.error) << (status.error ? status.error : "(none)");
    EXPECT_EQ(status.entryOffset, c.stoppedAt);
}

INSTANTIATE_TEST_SUITE_P(Sections, Walk, ::testing::ValuesIn(kWalk),
                         [](const ::testing::TestParamInfo<WalkCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(Walk, EmptyOrNullSectionGivesTheEmptyMap) {
    const uint8_t byte = 0x08;
    AttributeWalkStatus status;
    EXPECT_TRUE(parseAttributeSection(&byte, 0, &status).empty());
    EXPECT_EQ(status.error, nullptr);
    EXPECT_TRUE(parseAttributeSection(nullptr, 16, &status).empty());
    EXPECT_EQ(status.error, nullptr);
    EXPECT_EQ(getCIExeInfo(AttributeMap()), kAllOnes);
    EXPECT_EQ(binaryVersionOf(AttributeMap()), 0);
}

TEST(Walk, MapKeepsPresenceOrAndMinimumPerTag) {
    AttributeMap map;
    map.append(4, 1);   // not a kept tag
    map.append(124, 1); // nor this
    EXPECT_TRUE(map.empty());
    const std::pair<uint64_t, uint64_t> values[] = {
        {121, 0x2500000}, {121, 7}, {121, UINT64_MAX}, {8, 0}, {123, 0x10}, {123, 0x01}};
    for (const auto &v : values) {
        map.append(v.first, v.second);
    }
    EXPECT_FALSE(map.empty());
    EXPECT_EQ(map.minOf(121), 7u);
    EXPECT_EQ(map.orOf(121), UINT64_MAX);
    EXPECT_EQ(map.valueCount(121), 3u);
    EXPECT_TRUE(map.has(8));
    EXPECT_EQ(map.minOf(8), 0u);
    EXPECT_EQ(map.orOf(123), 0x11u);
    EXPECT_FALSE(map.has(122));
    EXPECT_EQ(map.orOf(122), 0u);
    EXPECT_EQ(map.minOf(122), UINT64_MAX);
    EXPECT_EQ(map.valueCount(4), 0u);
    for (uint64_t tag = 0; tag < 200; ++tag) {
        const bool kept = tag == 8 || tag == 9 || (tag >= 116 && tag <= 123);
        EXPECT_EQ(AttributeMap::isKeptTag(tag), kept) << tag;
    }
}

// ---------------------------------------------------------- hostile bytes

struct HostileCase {
    const char *name;
    Bytes bytes;
};

Bytes repeated(std::initializer_list<uint8_t> unit, size_t times) {
    Bytes out;
    out.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i) {
        out.insert(out.end(), unit);
    }
    return out;
}

TEST(WalkHostile, StaysInsideAndStopsCleanly) {
    const HostileCase cases[] = {
        {"all_0xff", Bytes(4096, 0xFF)},
        {"all_0xff_odd", Bytes(37, 0xFF)},
        {"run_of_0x80", Bytes(4096, 0x80)},
        {"run_of_0x80_then_kept", cat({Bytes(9, 0x80), {0x01}, {0x08}})},
        {"string_tags_without_nul", repeated({0x04, 'a'}, 1000)},
        {"other_tags_without_nul", repeated({0x06, 0x01, 'a'}, 1000)},
        {"kept_tag_value_runs_off", cat({repeated({0x74, 0x01}, 100), Bytes(5, 0xFF)})},
    };
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.name);
        AttributeWalkStatus status;
        walkExact(c.bytes, &status);
        EXPECT_NE(status.error, nullptr);
        EXPECT_LE(status.entryOffset, c.bytes.size());
        EXPECT_LE(status.errorOffset, c.bytes.size());
    }
}

// Every prefix of a section that exercises each kind of entry: the walk
// never reads past the prefix, and it keeps exactly the entries that end
// inside it.
TEST(WalkHostile, EveryTruncationKeepsWhatCameBefore) {
    const Bytes section = {
        0x74, 0x01,                   // 116          ends at 2
        0x04, 'a', 'b', 0x00,         // 4, "ab"      ends at 6
        0x77, 0x80, 0x01,             // 119, 0x80    ends at 9
        0x06, 0x81, 0x01, 'z', 0x00,  // 6, 0x81, "z" ends at 14
        0x79, 0x80, 0xA0, 0x80, 0x10, // 121          ends at 19
    };
    for (size_t size = 0; size <= section.size(); ++size) {
        SCOPED_TRACE(size);
        AttributeWalkStatus status;
        const AttributeMap map = walkExact(Bytes(section.begin(), section.begin() + size),
                                           &status);
        EXPECT_EQ(map.has(116), size >= 2);
        EXPECT_EQ(map.has(119), size >= 9);
        EXPECT_EQ(map.has(121), size >= 19);
        const bool inStep = size == 0 || size == 2 || size == 6 || size == 9 ||
                            size == 14 || size == 19;
        EXPECT_EQ(status.error == nullptr, inStep);
    }
}

// A million repeated entries need no more memory than one: the walk makes no
// allocation at all, and the map is the same fixed-size value.
TEST(WalkHostile, MillionRepeatedTagsAllocateNothing) {
    const size_t kTimes = 1000000;
    const Bytes one = {0x74, 0x01, 0x79, 0x80, 0xA0, 0x80, 0x10};
    Bytes many;
    many.reserve(one.size() * kTimes);
    for (size_t i = 0; i < kTimes; ++i) {
        many.insert(many.end(), one.begin(), one.end());
    }

    long allocationsOne = -1;
    long allocationsMany = -1;
    AttributeWalkStatus status;
    AttributeMap map;
    {
        ci_test::AllocInjector counter;
        parseAttributeSection(one.data(), one.size());
        allocationsOne = counter.count();
    }
    {
        ci_test::AllocInjector counter;
        map = parseAttributeSection(many.data(), many.size(), &status);
        allocationsMany = counter.count();
    }
    EXPECT_EQ(allocationsOne, 0);
    EXPECT_EQ(allocationsMany, 0);
    EXPECT_EQ(status.error, nullptr);
    EXPECT_EQ(status.entries, 2 * kTimes);
    EXPECT_EQ(map.valueCount(116), kTimes);
    EXPECT_EQ(map.valueCount(121), kTimes);
    EXPECT_EQ(getCIExeInfo(map), 0x6u);
    EXPECT_EQ(binaryVersionOf(map), 2);
}

// ---------------------------------------------------------- loaded binaries

struct Loaded {
    explicit Loaded(const Bytes &bytes)
        : image(bytes),
          elf(ci_compiler::tarnELFLoad(image.data(), static_cast<uint32_t>(image.size()))) {}
    ~Loaded() {
        if (elf != nullptr) {
            ci_compiler::tarnELFFree(elf);
        }
    }
    Loaded(const Loaded &) = delete;
    Loaded &operator=(const Loaded &) = delete;
    Bytes image;
    TARNELF *elf;
};

TEST(ParseELFAttributes, NullHandleOrMissingSectionGivesTheEmptyMap) {
    EXPECT_TRUE(ci_compiler::parseELFAttributes(nullptr).empty());
    Loaded without(ci_test::ElfBuilder().section(".text", Bytes{0x13, 0, 0, 0}).build());
    ASSERT_NE(without.elf, nullptr);
    EXPECT_TRUE(ci_compiler::parseELFAttributes(without.elf).empty());
    Loaded empty(ci_test::ElfBuilder().typed(".riscv.attributes", 0x70000003, {}).build());
    ASSERT_NE(empty.elf, nullptr);
    EXPECT_TRUE(ci_compiler::parseELFAttributes(empty.elf).empty());
    Loaded nobits(ci_test::ElfBuilder().nobits(".riscv.attributes", 64).build());
    ASSERT_NE(nobits.elf, nullptr);
    EXPECT_TRUE(ci_compiler::parseELFAttributes(nobits.elf).empty());
}

TEST(ParseELFAttributes, ReadsTheSectionOfALoadedImage) {
    for (bool elf64 : {false, true}) {
        SCOPED_TRACE(elf64 ? "ELF64" : "ELF32");
        Loaded loaded(ci_test::ElfBuilder(elf64)
                          .section(".text", Bytes{0x13, 0, 0, 0})
                          .typed(".riscv.attributes", 0x70000003, {0x76, 0x05, 0x77, 0x00})
                          .build());
        ASSERT_NE(loaded.elf, nullptr);
        const AttributeMap map = ci_compiler::parseELFAttributes(loaded.elf);
        EXPECT_EQ(map.minOf(118), 5u);
        EXPECT_TRUE(map.has(119));
        EXPECT_EQ(getCIExeInfo(map), 0x32u);
    }
}

TEST(ParseELFAttributes, MemoryDoesNotGrowWithTheSection) {
    const Bytes one = {0x74, 0x01};
    Bytes many;
    for (int i = 0; i < 1000000; ++i) {
        many.insert(many.end(), one.begin(), one.end());
    }
    Loaded small(ci_test::ElfBuilder().typed(".riscv.attributes", 0x70000003, one).build());
    Loaded large(ci_test::ElfBuilder().typed(".riscv.attributes", 0x70000003, many).build());
    ASSERT_NE(small.elf, nullptr);
    ASSERT_NE(large.elf, nullptr);
    long allocationsSmall = -1;
    long allocationsLarge = -1;
    {
        ci_test::AllocInjector counter;
        EXPECT_EQ(getCIExeInfo(ci_compiler::parseELFAttributes(small.elf)), 0x6u);
        allocationsSmall = counter.count();
    }
    {
        ci_test::AllocInjector counter;
        EXPECT_EQ(getCIExeInfo(ci_compiler::parseELFAttributes(large.elf)), 0x6u);
        allocationsLarge = counter.count();
    }
    EXPECT_EQ(allocationsSmall, allocationsLarge);
}

// Binaries from the LLVM RISC-V toolchain.
struct ToolchainCase {
    const char *file;
    std::vector<std::pair<uint64_t, uint64_t>> minimum; // kept tag -> smallest value
    uint64_t entries;
};

TEST(ParseELFAttributes, ToolchainBinaries) {
    const ToolchainCase cases[] = {
        // 'A'/len, 0/0/"riscv", 1/sublen, 0/0/arch string, 4 swallowing
        // stack_align and unaligned_access, 116, 118 (see probes_test.cpp).
        {"attr_directives.elf", {{116, 1}, {118, 3}}, 7},
        // 116, 6 (swallows 117), 119, 4, 121, 200, 122.
        {"attr_raw_flags.elf", {{116, 1}, {119, 0x80}, {121, 0x2001000}, {122, 0x42}}, 7},
        {"attr_raw_word.elf",
         {{116, 1}, {117, 1}, {118, 1}, {119, 1}, {121, 0x2000000}, {122, 0x42}, {123, 1}},
         8},
        {"attr_none.elf", {}, 0},
    };
    for (const ToolchainCase &c : cases) {
        SCOPED_TRACE(c.file);
        Loaded loaded(ci_test::readFile(ci_test::fixturePath(c.file)));
        ASSERT_FALSE(loaded.image.empty());
        ASSERT_NE(loaded.elf, nullptr);
        const AttributeMap map = ci_compiler::parseELFAttributes(loaded.elf);
        for (uint64_t tag = 0; tag < 256; ++tag) {
            uint64_t expected = UINT64_MAX;
            bool present = false;
            for (const auto &m : c.minimum) {
                if (m.first == tag) {
                    expected = m.second;
                    present = true;
                }
            }
            EXPECT_EQ(map.has(tag), present) << tag;
            EXPECT_EQ(map.minOf(tag), expected) << tag;
        }
        const TarnELFSection section =
            ci_compiler::tarnELFGetSection(loaded.elf, ".riscv.attributes");
        AttributeWalkStatus status;
        parseAttributeSection(section.data, section.size, &status);
        EXPECT_EQ(status.error, nullptr);
        EXPECT_EQ(status.entries, c.entries);
        EXPECT_EQ(status.entryOffset, section.size);
    }
}

} // namespace
