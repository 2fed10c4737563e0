// The attribute walk over section bytes, the map it fills, and the fold into
// the flag word and the binary version.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "attribute_cases.h"
#include "elf/service_binding.h"
#include "fixtures/elf_builder.h"
#include "kernel/binary_attributes.h"
#include "support/alloc_injector.h"
#include "support/decode_texts.h"
#include "support/guarded_bytes.h"

namespace {

using ci_compiler::AttributeMap;
using ci_compiler::AttributeWalkStop;
using ci_compiler::binaryVersionOf;
using ci_compiler::DecodeFault;
using ci_compiler::getCIExeInfo;
using ci_compiler::parseAttributeSection;
using ci_test::Bytes;

constexpr uint64_t kAllOnes = UINT64_MAX;

// Walks the bytes set against an inaccessible page at their start, then at
// their end, so that a read of one byte outside the section faults in any
// build; both walks must stop alike.
AttributeMap walkExact(const Bytes &bytes, AttributeWalkStop *status) {
    AttributeMap map;
    AttributeWalkStop first{};
    for (ci_test::GuardedAt where : ci_test::kGuardedPlacements) {
        const ci_test::GuardedBytes block(bytes.data(), bytes.size(), where);
        map = parseAttributeSection(block.data(), block.size(), status);
        if (where == ci_test::GuardedAt::Start) {
            first = *status;
        } else {
            EXPECT_EQ(status->entries, first.entries) << ci_test::guardedAtName(where);
            EXPECT_EQ(status->entryOffset, first.entryOffset);
            EXPECT_EQ(status->error, first.error);
        }
    }
    return map;
}

using ci_test::AttributeCase;
using ci_test::AttributeStop;
using ci_test::catBytes;

// The walk's fault for a stop of the shared table.
DecodeFault errorOf(AttributeStop stop) {
    // A cut tag and a cut value are both number reads that hit the end, so they share one fault;
    // reasonOf() is what tells them apart.
    switch (stop) {
    case AttributeStop::End:
        return DecodeFault::None;
    case AttributeStop::TagCut:
    case AttributeStop::ValueCut:
        return DecodeFault::UlebPastEnd;
    case AttributeStop::StringCut:
        return DecodeFault::StringPastEnd;
    }
    return DecodeFault::None;
}

// The finer counterpart of errorOf(): it names which part of the entry was cut off, so a walk that
// mixes up tag and value fails here even when its fault is right.
ci_compiler::AttributeWalkStopReason reasonOf(AttributeStop stop) {
    switch (stop) {
    case AttributeStop::End:
        return ci_compiler::AttributeWalkStopReason::End;
    case AttributeStop::TagCut:
        return ci_compiler::AttributeWalkStopReason::TagCutOff;
    case AttributeStop::ValueCut:
        return ci_compiler::AttributeWalkStopReason::ValueCutOff;
    case AttributeStop::StringCut:
        return ci_compiler::AttributeWalkStopReason::StringCutOff;
    }
    return ci_compiler::AttributeWalkStopReason::End;
}

class Walk : public ::testing::TestWithParam<AttributeCase> {};

// Runs a shared case through the walk and the fold directly, without an ELF image around the
// bytes. The probe tests use the same table, so a case that fails only there points at loading or
// section lookup.
TEST_P(Walk, FlagsVersionAndEnd) {
    const AttributeCase &c = GetParam();
    AttributeWalkStop status;
    const AttributeMap map = walkExact(c.bytes, &status);
    EXPECT_EQ(getCIExeInfo(map), c.flags) << std::hex << getCIExeInfo(map);
    EXPECT_EQ(binaryVersionOf(map), c.version);
    EXPECT_EQ(status.error, errorOf(c.stop));
    EXPECT_EQ(status.reason, reasonOf(c.stop));
    // For a cut section this is the start of the unfinished entry, not the place where the read
    // failed.
    EXPECT_EQ(status.entryOffset, c.stoppedAt);
}

INSTANTIATE_TEST_SUITE_P(Sections, Walk, ::testing::ValuesIn(ci_test::kAttributeCases),
                         [](const ::testing::TestParamInfo<AttributeCase> &info) {
                             return std::string(info.param.name);
                         });

// The byte is a kept tag without a value: a walk that read it in spite of size 0 would end with a
// fault, not with None. A null pointer wins over a non-zero size and also counts as a clean end.
TEST(Walk, EmptyOrNullSectionGivesTheEmptyMap) {
    const uint8_t byte = 0x08;
    AttributeWalkStop status;
    EXPECT_TRUE(parseAttributeSection(&byte, 0, &status).empty());
    EXPECT_EQ(status.error, DecodeFault::None);
    EXPECT_TRUE(parseAttributeSection(nullptr, 16, &status).empty());
    EXPECT_EQ(status.error, DecodeFault::None);
    // No attributes is reported as all ones, which keeps it apart from a real flag word; the
    // version for it is 0.
    EXPECT_EQ(getCIExeInfo(AttributeMap()), kAllOnes);
    EXPECT_EQ(binaryVersionOf(AttributeMap()), 0);
}

// Fills a map by hand, without a walk, to pin down what it remembers per tag: presence, the OR of
// the values and the smallest value.
TEST(Walk, MapKeepsPresenceOrAndMinimumPerTag) {
    AttributeMap map;
    map.append(4, 1);   // not a kept tag
    map.append(124, 1); // nor this
    EXPECT_TRUE(map.empty());
    // The smallest value for 121 comes second, so neither the first nor the last value passes for
    // the minimum. Tag 8 has only the value 0 and must still count as present. For 123, 0x10 |
    // 0x01 gives 0x11.
    const std::pair<uint64_t, uint64_t> values[] = {
        {121, 0x2500000}, {121, 7}, {121, UINT64_MAX}, {8, 0}, {123, 0x10}, {123, 0x01}};
    for (const auto &v : values) {
        map.append(v.first, v.second);
    }
    EXPECT_FALSE(map.empty());
    EXPECT_EQ(map.minOf(121), 7u);
    EXPECT_EQ(map.orOf(121), UINT64_MAX);
    EXPECT_TRUE(map.has(8));
    EXPECT_EQ(map.minOf(8), 0u);
    EXPECT_EQ(map.orOf(123), 0x11u);
    EXPECT_FALSE(map.has(122));
    // An absent tag reads as the neutral value of each operation: 0 for OR, all ones for the
    // minimum. A stored UINT64_MAX has the same minimum, so only has() tells the two apart.
    EXPECT_EQ(map.orOf(122), 0u);
    EXPECT_EQ(map.minOf(122), UINT64_MAX);
    EXPECT_FALSE(map.has(4));
    // The range runs well past 123 so that the neighbours of the kept tags, such as 7, 10, 115 and
    // 124, are checked too.
    for (uint64_t tag = 0; tag < 200; ++tag) {
        const bool kept = tag == 8 || tag == 9 || (tag >= 116 && tag <= 123);
        EXPECT_EQ(ci_compiler::attributeEntryKind(tag) == ci_compiler::AttributeEntryKind::Kept,
                  kept)
            << tag;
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

// Feeds malformed sections to the walk in blocks of exact size. The contents of the map do not
// matter here, only that the walk ends with a fault and reports offsets within the section.
TEST(WalkHostile, StaysInsideAndStopsCleanly) {
    // Unreadable numbers do not end a walk, since they count as 0. In all_0xff the tag and the
    // value each use nine bytes and give 0, and the walk ends in the string at offset 18, which
    // has no NUL. In the last case the five 0xFF bytes stand where a tag is expected, so the tag
    // is cut off at offset 200.
    const HostileCase cases[] = {
        {"all_0xff", Bytes(4096, 0xFF)},
        {"all_0xff_odd", Bytes(37, 0xFF)},
        {"run_of_0x80", Bytes(4096, 0x80)},
        {"run_of_0x80_then_kept", catBytes({Bytes(9, 0x80), {0x01}, {0x08}})},
        {"string_tags_without_nul", repeated({0x04, 'a'}, 1000)},
        {"other_tags_without_nul", repeated({0x06, 0x01, 'a'}, 1000)},
        {"kept_tag_value_runs_off", catBytes({repeated({0x74, 0x01}, 100), Bytes(5, 0xFF)})},
    };
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.name);
        AttributeWalkStop status;
        walkExact(c.bytes, &status);
        EXPECT_NE(status.error, DecodeFault::None);
        EXPECT_LE(status.entryOffset, c.bytes.size());
        // The offset may equal the size: in run_of_0x80_then_kept the tag takes ten bytes and the
        // value one, so the string would begin at 11, the end of the section.
        EXPECT_LE(status.errorOffset, c.bytes.size());
    }
}

// Every prefix of a section that exercises each kind of entry: the walk
// never reads past the prefix, and it keeps exactly the entries that end
// inside it.
TEST(WalkHostile, EveryTruncationKeepsWhatCameBefore) {
    // clang-format off
    const Bytes section = {
        0x74, 0x01,                   // 116          ends at 2
        0x04, 'a', 'b', 0x00,         // 4, "ab"      ends at 6
        0x77, 0x80, 0x01,             // 119, 0x80    ends at 9
        0x06, 0x81, 0x01, 'z', 0x00,  // 6, 0x81, "z" ends at 14
        0x79, 0x80, 0xA0, 0x80, 0x10, // 121          ends at 19
    };
    // clang-format on
    for (size_t size = 0; size <= section.size(); ++size) {
        SCOPED_TRACE(size);
        AttributeWalkStop status;
        const AttributeMap map = walkExact(
            Bytes(section.begin(), section.begin() + static_cast<std::ptrdiff_t>(size)), &status);
        // An entry counts from the size at which its last byte is included. At size 8 the value of
        // 119 still lacks its second byte, so the tag must be absent and not present with a
        // partial value.
        EXPECT_EQ(map.has(116), size >= 2);
        EXPECT_EQ(map.has(119), size >= 9);
        EXPECT_EQ(map.has(121), size >= 19);
        // Only these sizes fall between two entries. Size 4, for example, cuts the string "ab"
        // before its NUL, so the walk reports a fault although 116 has already been kept.
        const bool inStep =
            size == 0 || size == 2 || size == 6 || size == 9 || size == 14 || size == 19;
        EXPECT_EQ(status.error == DecodeFault::None, inStep);
    }
}

// A million repeated entries need no more memory than one: the walk makes no
// allocation at all, and the map is the same fixed-size value.
TEST(WalkHostile, MillionRepeatedTagsAllocateNothing) {
    const size_t kTimes = 1000000;
    // Two entries in seven bytes: 116 with 1, and 121 with 0x2001000.
    const Bytes one = {0x74, 0x01, 0x79, 0x80, 0xA0, 0x80, 0x10};
    Bytes many;
    // The large section is built before a counter exists, so its own allocations are not counted.
    many.reserve(one.size() * kTimes);
    for (size_t i = 0; i < kTimes; ++i) {
        many.insert(many.end(), one.begin(), one.end());
    }

    long allocationsOne = -1;
    long allocationsMany = -1;
    AttributeWalkStop status;
    AttributeMap map;
    {
        // The counter lives in a block of its own, so the two measurements do not overlap; the
        // count is read before it goes away.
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
    EXPECT_EQ(status.error, DecodeFault::None);
    // Repeated entries are still walked one by one, so the count is two million although the map
    // holds just two tags.
    EXPECT_EQ(status.entries, 2 * kTimes);
    // Tag 116 adds 0x4 to the base 0x2, and repeating it changes nothing because values are
    // combined with OR and minimum. The minimum of 121 stays 0x2001000, which gives version 2.
    EXPECT_EQ(getCIExeInfo(map), 0x6u);
    EXPECT_EQ(binaryVersionOf(map), 2);
}

// ---------------------------------------------------------- loaded binaries

struct Loaded {
    // Members are initialised in the order of their declaration, so image must stay declared
    // before elf: the load reads image.
    explicit Loaded(const Bytes &bytes)
        : image(bytes),
          elf(ci_compiler::tarnELFLoad(image.data(), static_cast<uint32_t>(image.size()))) {}
    // The handle is freed in the body, before the members are destroyed, so the bytes outlive it.
    ~Loaded() {
        if (elf != nullptr) {
            ci_compiler::tarnELFFree(elf);
        }
    }
    // A copy would hold the same handle and free it a second time.
    Loaded(const Loaded &) = delete;
    Loaded &operator=(const Loaded &) = delete;
    Bytes image;
    // Null when the load failed; tests assert on it before they use the handle.
    TARNELF *elf;
};

// Four ways to have no attribute bytes: no handle, no such section, a section of size 0, and a
// NOBITS section, which states a size of 64 but has no bytes in the file.
TEST(ParseELFAttributes, NullHandleOrMissingSectionGivesTheEmptyMap) {
    EXPECT_TRUE(ci_compiler::parseELFAttributes(nullptr).empty());
    Loaded without(ci_test::ElfBuilder().section(".text", Bytes{0x13, 0, 0, 0}).build());
    // Without this check a failed load would pass a null handle and merely repeat the first case.
    ASSERT_NE(without.elf, nullptr);
    EXPECT_TRUE(ci_compiler::parseELFAttributes(without.elf).empty());
    Loaded empty(ci_test::ElfBuilder().typed(".riscv.attributes", 0x70000003, {}).build());
    ASSERT_NE(empty.elf, nullptr);
    EXPECT_TRUE(ci_compiler::parseELFAttributes(empty.elf).empty());
    // Reading 64 bytes here would take whatever follows in the image for attributes.
    Loaded nobits(ci_test::ElfBuilder().nobits(".riscv.attributes", 64).build());
    ASSERT_NE(nobits.elf, nullptr);
    EXPECT_TRUE(ci_compiler::parseELFAttributes(nobits.elf).empty());
}

// Follows the bytes from a built image through section lookup and walk to the flag word, for both
// ELF classes, whose headers differ in layout.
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
        // 0x2 as the base, 0x10 for tag 118 and 0x20 for tag 119. The value of 119 is 0, so its
        // presence alone sets the bit.
        EXPECT_EQ(getCIExeInfo(map), 0x32u);
    }
}

// Compares a section of one entry with one of a million. The counts only have to be equal, not
// zero, since this path also goes through the ELF handle and not just the walk.
TEST(ParseELFAttributes, MemoryDoesNotGrowWithTheSection) {
    const Bytes one = {0x74, 0x01};
    Bytes many;
    for (int i = 0; i < 1000000; ++i) {
        many.insert(many.end(), one.begin(), one.end());
    }
    // Both images are loaded before the counting starts, because loading the larger one may well
    // cost more.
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

// Checks each binary twice: the map from parseELFAttributes(), then a second walk over the same
// section for the entry count and the end offset, which the map does not hold.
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
        // Going through 256 tags also finds entries that should not be there. In
        // attr_raw_flags.elf, 117 is part of the string of tag 6 and must be absent.
        for (uint64_t tag = 0; tag < 256; ++tag) {
            // The value that minOf() gives for an absent tag, kept unless the table lists the tag.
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
        // attr_none.elf has no such section, and the checks below then expect a walk with no
        // entries and no fault.
        const TarnELFSection section =
            ci_compiler::tarnELFGetSection(loaded.elf, ".riscv.attributes");
        AttributeWalkStop status;
        parseAttributeSection(section.data, section.size, &status);
        EXPECT_EQ(status.error, DecodeFault::None);
        EXPECT_EQ(status.entries, c.entries);
        // A clean end means that the whole section was used; for attr_directives.elf that is 49
        // bytes in 7 entries.
        EXPECT_EQ(status.entryOffset, section.size);
    }
}

// ---------------------------------------------------------- the visiting walk

namespace entry_table {

using ci_compiler::AttributeEntry;
using ci_compiler::AttributeEntryKind;
using ci_compiler::AttributeWalkStop;
using ci_compiler::AttributeWalkStopReason;
// Short names that keep the rows of the entry table readable.
constexpr DecodeFault kNone = DecodeFault::None;
constexpr DecodeFault kUlebTooBig = DecodeFault::UlebTooBig;
constexpr DecodeFault kUlebTooLong = DecodeFault::UlebTooLong;

constexpr AttributeEntryKind kStr = AttributeEntryKind::String;
constexpr AttributeEntryKind kKept = AttributeEntryKind::Kept;
// The kind for tags that are neither kept nor plain strings: a number, then a string up to its
// NUL.
constexpr AttributeEntryKind kOther = AttributeEntryKind::NumberThenString;

// A copy of one visited entry, with equality and printing so that whole lists can be compared.
// Parts that an entry does not have are 0, such as the value of a string entry or the string of a
// kept one.
struct Seen {
    uint64_t offset, tag;
    AttributeEntryKind kind;
    // Offsets count from the start of the section. The length leaves out the NUL but end includes
    // it: tag 200 in each_kind has its string at 10, length 1, and ends at 12.
    uint64_t valueOffset, value, stringOffset, stringLength, end;
    DecodeFault tagError;
    DecodeFault valueError;
    // Compares all ten fields, so a field added to the struct must be added here as well or
    // differences in it go unseen.
    bool operator==(const Seen &o) const {
        return offset == o.offset && tag == o.tag && kind == o.kind &&
               valueOffset == o.valueOffset && value == o.value && stringOffset == o.stringOffset &&
               stringLength == o.stringLength && end == o.end && tagError == o.tagError &&
               valueError == o.valueError;
    }
};
// Lets a failed comparison print readable entries. The two fault fields appear only as marks, and
// only when set.
std::ostream &operator<<(std::ostream &os, const Seen &s) {
    return os << "{at " << s.offset << " tag " << s.tag << " kind " << int(s.kind) << " value@"
              << s.valueOffset << "=" << s.value << " string@" << s.stringOffset << "+"
              << s.stringLength << " end " << s.end << (s.tagError != kNone ? " tag!" : "")
              << (s.valueError != kNone ? " value!" : "") << "}";
}

// One section with the entries the visitor must see and the way the walk must stop. An entry that
// is cut off belongs in the stop fields, not in the list.
struct EntryCase {
    const char *name;
    Bytes bytes;
    std::vector<Seen> entries;
    AttributeWalkStopReason reason;
    uint64_t entryOffset; // of the cut-off entry, or the section size
    // Rows that end cleanly hold 0 here, and the test does not compare it for them.
    uint64_t errorOffset; // where the cut-off read began
};

// clang-format off
const EntryCase kEntryCases[] = {
    {"each_kind",
     {0x74, 0x01,                 // 116: kept, value 1                 0..2
      0x04, 'a', 'b', 0x00,       // 4: string "ab"                     2..6
      0xC8, 0x01, 0x85, 0x01, 'z', 0x00}, // 200: value 133, string "z" 6..12
     {{0, 116, kKept, 1, 1, 0, 0, 2, kNone, kNone},
      {2, 4, kStr, 0, 0, 3, 2, 6, kNone, kNone},
      {6, 200, kOther, 8, 133, 10, 1, 12, kNone, kNone}},
     AttributeWalkStopReason::End, 12, 0},
    {"empty_strings",
     {0x0A, 0x00,        // 10: ""        0..2
      0x06, 0x00, 0x00}, // 6: 0, ""      2..5
     {{0, 10, kStr, 0, 0, 1, 0, 2, kNone, kNone},
      {2, 6, kOther, 3, 0, 4, 0, 5, kNone, kNone}},
     AttributeWalkStopReason::End, 5, 0},
    {"too_big_and_too_long_read_as_0",
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // tag: tenth byte 0x7A too big
      0x7A,                                                 // so this is the value: 122
      0x00,                                                 // string ""       0..11
      0x79, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, // 121: nine 0x80 ...
      0x81,                                                 // ... a tenth still going: too long
      0x00},                                                // tag 0 ...
     {{0, 0, kOther, 9, 122, 10, 0, 11, kUlebTooBig, kNone},
      {11, 121, kKept, 12, 0, 0, 0, 22, kNone, kUlebTooLong}},
     AttributeWalkStopReason::ValueCutOff, 22, 23},
    {"tag_above_32_bits",
     {0x88, 0x80, 0x80, 0x80, 0x10, // tag 2^32 + 8, which is not tag 8 0..5
      0x01, 0x00},                  // value 1, string ""               5..7
     {{0, 0x100000008, kOther, 5, 1, 6, 0, 7, kNone, kNone}},
     AttributeWalkStopReason::End, 7, 0},
    {"tag_cut", {0x08, 0x01, 0x80, 0x80},          // 8: 1; then a tag running off
     {{0, 8, kKept, 1, 1, 0, 0, 2, kNone, kNone}},
     AttributeWalkStopReason::TagCutOff, 2, 2},
    {"value_cut", {0x79, 0x80},                     // 121, value running off
     {}, AttributeWalkStopReason::ValueCutOff, 0, 1},
    {"string_cut_after_value", {0x05, 0x01, 'r', 'v'}, // 5: 1, string without NUL
     {}, AttributeWalkStopReason::StringCutOff, 0, 2},
    {"string_cut_at_end", {0x05, 0x01},             // 5: 1, no byte left for the string
     {}, AttributeWalkStopReason::StringCutOff, 0, 2},
};
// clang-format on

TEST(WalkEntries, OffsetsEndsAndStop) {
    for (const EntryCase &c : kEntryCases) {
        SCOPED_TRACE(c.name);
        const ci_test::GuardedBytes block(c.bytes.data(), c.bytes.size(), ci_test::GuardedAt::End);
        std::vector<Seen> seen;
        const AttributeWalkStop stop = ci_compiler::walkAttributeSection(
            block.data(), block.size(), [&](const AttributeEntry &e) {
                seen.push_back({e.offset, e.tag, e.kind, e.valueOffset, e.value, e.stringOffset,
                                e.stringLength, e.end, e.tagError, e.valueError});
            });
        EXPECT_EQ(seen, c.entries);
        EXPECT_EQ(static_cast<int>(stop.reason), static_cast<int>(c.reason));
        EXPECT_EQ(stop.entries, c.entries.size());
        EXPECT_EQ(stop.entryOffset, c.entryOffset);
        if (c.reason != AttributeWalkStopReason::End) {
            EXPECT_EQ(stop.errorOffset, c.errorOffset);
        } else {
            EXPECT_EQ(stop.error, DecodeFault::None);
        }
    }
}

// The entries of a walk tile the bytes: each starts where the one before
// ended, so an explanation can account for every byte.
TEST(WalkEntries, EntriesTileTheSection) {
    for (const AttributeCase &c : ci_test::kAttributeCases) {
        SCOPED_TRACE(c.name);
        // The offset at which the next entry has to start.
        uint64_t next = 0;
        const AttributeWalkStop stop = ci_compiler::walkAttributeSection(
            c.bytes.data(), c.bytes.size(), [&](const AttributeEntry &e) {
                EXPECT_EQ(e.offset, next);
                // An entry takes at least one byte, which is what guarantees that the walk comes
                // to an end.
                EXPECT_GT(e.end, e.offset);
                next = e.end;
            });
        // This holds for cut sections too: the unfinished entry starts where the last complete one
        // ended and is never visited.
        EXPECT_EQ(stop.entryOffset, next);
    }
}

// Every case cut after each of its bytes, against both edges: the walk of
// a prefix reads nothing past it and stops inside it, its entries tiling
// what it read.
TEST(WalkEntries, EveryCutOfEveryCase) {
    for (const AttributeCase &c : ci_test::kAttributeCases) {
        for (size_t length = 0; length <= c.bytes.size(); ++length) {
            for (ci_test::GuardedAt where : ci_test::kGuardedPlacements) {
                SCOPED_TRACE(testing::Message() << c.name << " cut to " << length << ", "
                                                << ci_test::guardedAtName(where));
                const ci_test::GuardedBytes block(c.bytes.data(), length, where);
                uint64_t next = 0;
                const AttributeWalkStop stop = ci_compiler::walkAttributeSection(
                    block.data(), length, [&](const AttributeEntry &e) {
                        EXPECT_EQ(e.offset, next);
                        EXPECT_LE(e.end, length);
                        next = e.end;
                    });
                EXPECT_EQ(stop.entryOffset, next);
                EXPECT_LE(stop.errorOffset, length);
                if (stop.error == DecodeFault::None) {
                    EXPECT_EQ(next, length);
                }
            }
        }
    }
}

// Checks the kind and the slot lookup against each other, so that a tag called kept has a place in
// the map and no other tag does.
TEST(WalkEntries, TagTable) {
    for (uint64_t tag = 0; tag < 300; ++tag) {
        const AttributeEntryKind kind = ci_compiler::attributeEntryKind(tag);
        // The kept tags and the string tags, as the format defines them.
        const bool kept = tag == 8 || tag == 9 || (tag >= 116 && tag <= 123);
        EXPECT_EQ(kind == kKept, kept) << tag;
        EXPECT_EQ(kind == kStr, tag == 4 || tag == 10) << tag;
        EXPECT_EQ(ci_compiler::keptAttributeSlot(tag) >= 0, kept) << tag;
    }
    // A tag far beyond the loop falls into the general kind and is not mistaken for a small one.
    EXPECT_EQ(ci_compiler::attributeEntryKind(UINT64_MAX), kOther);
    // Slots are distinct and fill 0 .. count - 1.
    uint32_t slots = 0;
    // Each slot sets one bit; finding the bit already set would mean that two tags share a slot
    // and mix their values.
    for (const ci_compiler::AttributeTagRow &rule : ci_compiler::kAttributeTags) {
        const int slot = ci_compiler::keptAttributeSlot(rule.tag);
        if (slot >= 0) {
            EXPECT_EQ(slots & (1u << slot), 0u);
            slots |= 1u << slot;
        }
    }
    // Distinct bits with no gap below the count, so ten kept tags give 0x3FF. The shift needs the
    // count to stay below 32.
    EXPECT_EQ(slots, (1u << ci_compiler::kKeptAttributeTagCount) - 1);
}

} // namespace entry_table

} // namespace
