// The attribute tag rules as the format states them, written here by hand
// and compared with what the probes do with each tag: what follows it, the
// flag bit its presence sets, the tags that make the flag word and the
// binary version, and the version of each tag-121 value. Any edit of a row
// of kAttributeTags or kBinaryVersions fails one of these tests, and a new
// row fails until this oracle gains it.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "attribute_cases.h"
#include "decode/attribute_tags.h"
#include "fixtures/elf_builder.h"
#include "tarn_ci_compiler.h"

namespace {

using ci_test::Bytes;
using ci_test::catBytes;

constexpr uint64_t kAllOnes = UINT64_MAX;
constexpr uint32_t kShtRiscvAttributes = 0x70000003;

enum class Follows { String, Number, NumberThenString };

struct TagOracle {
    uint64_t tag;
    Follows follows;
    uint64_t flagBit; // what its presence alone sets, besides CI_EXFB_HAS_ASYNC_COPY
};

// Every tag with a rule of its own. Every other tag is followed by a number
// and a string and is not kept.
const TagOracle kTagOracle[] = {
    {4, Follows::String, 0},      {8, Follows::Number, 0},     {9, Follows::Number, 0},
    {10, Follows::String, 0},     {116, Follows::Number, 0x4}, // CI_EXFB_HAS_EDMA
    {117, Follows::Number, 0x8},                               // CI_EXFB_HAS_HSE_SET_WAIT
    {118, Follows::Number, 0x10},                              // CI_EXFB_HAS_HSE_WAIT
    {119, Follows::Number, 0x20},                              // CI_EXFB_HAS_HSE_WAKE
    {120, Follows::Number, 0},    {121, Follows::Number, 0},   // the binary version
    {122, Follows::Number, 0},                                 // with 123: the flag word's low half
    {123, Follows::Number, 0}, // with 122: the flag word's high half
};

// The binary version of each smallest tag-121 value that has one; every
// other value gives 0.
const struct {
    uint64_t value;
    int version;
} kVersionOracle[] = {
    {0x2000000, 1}, {0x2001000, 2}, {0x2002000, 2}, {0x2002010, 2}, {0x2500000, 2},
};

Bytes uleb(uint64_t value) {
    Bytes out;
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        out.push_back(value != 0 ? byte | 0x80 : byte);
    } while (value != 0);
    return out;
}

Bytes imageWithAttributes(const Bytes &attributes) {
    return ci_test::ElfBuilder()
        .section(".text", Bytes{0x67, 0x80, 0x00, 0x00})
        .typed(".riscv.attributes", kShtRiscvAttributes, attributes)
        .build();
}

uint64_t flagsOf(const Bytes &attributes) {
    const Bytes image = imageWithAttributes(attributes);
    return _ciGetExeInfo(image.data(), static_cast<uint32_t>(image.size()));
}

int versionOf(const Bytes &attributes) {
    const Bytes image = imageWithAttributes(attributes);
    return _ciGetBinaryVersion(image.data(), static_cast<uint32_t>(image.size()));
}

const TagOracle *oracleOf(uint64_t tag) {
    for (const TagOracle &row : kTagOracle) {
        if (row.tag == tag) {
            return &row;
        }
    }
    return nullptr;
}

// The entry of `tag` as the format says it is written: the tag, then a
// string "x", a value (chosen to give version 2 under tag 121), or both.
Bytes entryOf(uint64_t tag, Follows follows) {
    const Bytes string = {'x', 0};
    const Bytes value = uleb(0x2001000);
    switch (follows) {
    case Follows::String:
        return catBytes({uleb(tag), string});
    case Follows::Number:
        return catBytes({uleb(tag), value});
    case Follows::NumberThenString:
        return catBytes({uleb(tag), value, string});
    }
    return {};
}

// Each tag alone in the section: a kept tag makes the map non-empty (flag
// word 0x2 and what its presence sets, version 1 unless it is tag 121), a
// tag that is not kept leaves it empty (all ones, version 0). Tags past the
// rule table's reach are sampled too.
TEST(AttributeTagOracle, EachTagAloneGivesItsFlagWordAndVersion) {
    std::vector<uint64_t> tags;
    for (uint64_t tag = 0; tag < 300; ++tag) {
        tags.push_back(tag);
    }
    for (uint64_t tag : {uint64_t{1} << 32, uint64_t{116} << 32 | 116, kAllOnes}) {
        tags.push_back(tag);
    }
    for (uint64_t tag : tags) {
        const TagOracle *row = oracleOf(tag);
        const Follows follows = row != nullptr ? row->follows : Follows::NumberThenString;
        const bool kept = follows == Follows::Number;
        const Bytes section = entryOf(tag, follows);
        EXPECT_EQ(flagsOf(section), kept ? CI_EXFB_HAS_ASYNC_COPY | row->flagBit : kAllOnes)
            << "tag " << tag;
        EXPECT_EQ(versionOf(section), !kept ? 0 : tag == 121 ? 2 : 1) << "tag " << tag;
    }
}

// What follows each tag, seen in what the walk reads after it: the bytes
// `tag 0 116 1` are an empty string then tag 116 for a string tag, a value
// 0 then tag 116 for a kept tag, and for every other tag a value 0 and then
// a string that swallows 116 and its value, so that no kept tag is seen.
TEST(AttributeTagOracle, WhatFollowsEachTag) {
    for (uint64_t tag = 0; tag < 300; ++tag) {
        const TagOracle *row = oracleOf(tag);
        const Follows follows = row != nullptr ? row->follows : Follows::NumberThenString;
        uint64_t want = kAllOnes;
        if (follows == Follows::String) {
            want = CI_EXFB_HAS_ASYNC_COPY | CI_EXFB_HAS_EDMA;
        } else if (follows == Follows::Number) {
            want = CI_EXFB_HAS_ASYNC_COPY | CI_EXFB_HAS_EDMA | row->flagBit;
        }
        EXPECT_EQ(flagsOf(catBytes({uleb(tag), Bytes{0x00, 116, 0x01}})), want) << "tag " << tag;
    }
}

// Tags 122 and 123 together give the flag word from their values alone,
// 122 the low half and 123 the high half (each the OR of its values);
// either one alone counts for nothing beyond the map being non-empty.
TEST(AttributeTagOracle, TheTwoFlagWordTags) {
    const Bytes edma = catBytes({uleb(116), uleb(1)});
    const Bytes low = catBytes({uleb(122), uleb(0x42), uleb(122), uleb(0x100)});
    const Bytes high = catBytes({uleb(123), uleb(0x1), uleb(123), uleb(0x8)});
    EXPECT_EQ(flagsOf(catBytes({edma, low, high})), 0x900000142u);
    EXPECT_EQ(flagsOf(catBytes({high, low})), 0x900000142u);
    EXPECT_EQ(flagsOf(catBytes({edma, low})), CI_EXFB_HAS_ASYNC_COPY | CI_EXFB_HAS_EDMA);
    EXPECT_EQ(flagsOf(catBytes({edma, high})), CI_EXFB_HAS_ASYNC_COPY | CI_EXFB_HAS_EDMA);
}

// The smallest tag-121 value decides the version; each value of the oracle
// gives its version, its neighbours give 0.
TEST(AttributeTagOracle, EachVersionValue) {
    const std::set<uint64_t> known = [] {
        std::set<uint64_t> values;
        for (const auto &row : kVersionOracle) {
            values.insert(row.value);
        }
        return values;
    }();
    for (const auto &row : kVersionOracle) {
        EXPECT_EQ(versionOf(catBytes({uleb(121), uleb(row.value)})), row.version)
            << std::hex << row.value;
        for (uint64_t near : {row.value - 1, row.value + 1}) {
            if (known.count(near) == 0) {
                EXPECT_EQ(versionOf(catBytes({uleb(121), uleb(near)})), 0) << std::hex << near;
            }
        }
        // A larger value after it leaves the smallest in charge.
        EXPECT_EQ(versionOf(catBytes({uleb(121), uleb(row.value), uleb(121), uleb(0x7000000)})),
                  row.version)
            << std::hex << row.value;
    }
    EXPECT_EQ(versionOf(catBytes({uleb(121), uleb(0)})), 0);
}

// The names the standard attribute layout gives to tags; every other tag
// has none.
const struct {
    uint64_t tag;
    const char *name;
} kTagNameOracle[] = {
    {4, "stack_align"},      {5, "arch"},
    {6, "unaligned_access"}, {8, "priv_spec"},
    {10, "priv_spec_minor"}, {12, "priv_spec_revision"},
    {14, "atomic_abi"},      {16, "x3_reg_usage"},
};

// The name a tag has in the shipped tables: its row's, or the row of the
// names of tags without a rule; "" for none.
std::string shippedTagName(uint64_t tag) {
    if (const ci_compiler::AttributeTagRow *row = ci_compiler::attributeTagRow(tag)) {
        return row->name;
    }
    for (const ci_compiler::AttributeTagName &other : ci_compiler::kOtherAttributeTagNames) {
        if (other.tag == tag) {
            return other.name;
        }
    }
    return "";
}

// Every tag's name, with or without a rule of its own, is the layout's.
TEST(AttributeTagOracle, EachTagHasItsStandardName) {
    for (uint64_t tag = 0; tag < 300; ++tag) {
        std::string want;
        for (const auto &row : kTagNameOracle) {
            if (row.tag == tag) {
                want = row.name;
            }
        }
        EXPECT_EQ(shippedTagName(tag), want) << "tag " << tag;
    }
}

// The shipped rows are exactly the oracle's: a tag with a row of its own is
// a tag the oracle names, and a version value the oracle knows.
TEST(AttributeTagOracle, ShippedTablesHaveExactlyTheOracleRows) {
    std::set<uint64_t> oracleTags;
    for (const TagOracle &row : kTagOracle) {
        oracleTags.insert(row.tag);
    }
    std::set<uint64_t> shippedTags;
    for (const ci_compiler::AttributeTagRow &row : ci_compiler::kAttributeTags) {
        shippedTags.insert(row.tag);
    }
    EXPECT_EQ(shippedTags, oracleTags);

    std::set<std::pair<uint64_t, int>> oracleVersions;
    for (const auto &row : kVersionOracle) {
        oracleVersions.insert({row.value, row.version});
    }
    std::set<std::pair<uint64_t, int>> shippedVersions;
    for (const ci_compiler::BinaryVersionRow &row : ci_compiler::kBinaryVersions) {
        shippedVersions.insert({row.value, row.version});
    }
    EXPECT_EQ(shippedVersions, oracleVersions);
}

} // namespace
