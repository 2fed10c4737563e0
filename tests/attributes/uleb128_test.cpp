// The ULEB128 reader: the ten-byte rules, and the end bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "decode/uleb128.h"
#include "support/decode_texts.h"
#include "support/guarded_bytes.h"

namespace {

using ci_compiler::DecodeFault;
using ci_compiler::decodeULEB128;

using Bytes = std::vector<uint8_t>;

Bytes nineThen(uint8_t fill, uint8_t last) {
    Bytes b(9, fill);
    b.push_back(last);
    return b;
}

struct UlebCase {
    const char *name;
    Bytes bytes;
    uint64_t value;
    uint32_t count;
    DecodeFault error;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const UlebCase &c, std::ostream *os) {
    *os << c.name;
}

// Numbers that end before the bound; each is run with an exact bound and
// with a bound that leaves more bytes after the number, which must change
// nothing.
// clang-format off
const UlebCase kWithinBound[] = {
    {"zero", {0x00}, 0, 1, DecodeFault::None},
    {"one_byte_max", {0x7F}, 127, 1, DecodeFault::None},
    {"two_bytes", {0x80, 0x01}, 128, 2, DecodeFault::None},
    {"three_bytes", {0xE5, 0x8E, 0x26}, 624485, 3, DecodeFault::None},
    {"padded_zero", {0x80, 0x00}, 0, 2, DecodeFault::None},
    {"nine_bytes_full", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
     0x7FFFFFFFFFFFFFFFull, 9, DecodeFault::None},
    {"all_ones", nineThen(0xFF, 0x01), UINT64_MAX, 10, DecodeFault::None},
    {"bit63_only", nineThen(0x80, 0x01), 0x8000000000000000ull, 10, DecodeFault::None},
    {"ten_byte_zero", nineThen(0x80, 0x00), 0, 10, DecodeFault::None},
    // The tenth byte carries a bit above 63: 0, and it is not counted.
    {"tenth_0x02", nineThen(0xFF, 0x02), 0, 9, DecodeFault::UlebTooBig},
    {"tenth_0x7f", nineThen(0xFF, 0x7F), 0, 9, DecodeFault::UlebTooBig},
    {"tenth_0xff", nineThen(0xFF, 0xFF), 0, 9, DecodeFault::UlebTooBig},
    // The tenth byte says more follow: 0, counted.
    {"tenth_0x81", nineThen(0xFF, 0x81), 0, 10, DecodeFault::UlebTooLong},
    {"tenth_0x80", nineThen(0x80, 0x80), 0, 10, DecodeFault::UlebTooLong},
};
// clang-format on

class UlebWithinBound : public ::testing::TestWithParam<UlebCase> {};

TEST_P(UlebWithinBound, ValueCountAndError) {
    const UlebCase &c = GetParam();
    // Extra bytes after the number: a reader that runs on would change them.
    Bytes buffer = c.bytes;
    buffer.insert(buffer.end(), {0x81, 0x81, 0x01});

    const struct {
        const char *what;
        const uint8_t *end;
    } bounds[] = {
        {"exact bound", buffer.data() + c.bytes.size()},
        {"loose bound", buffer.data() + buffer.size()},
    };
    for (const auto &bound : bounds) {
        SCOPED_TRACE(bound.what);
        uint32_t count = 0xDEAD;
        DecodeFault error = DecodeFault::StringPastEnd; // stale: never a ULEB128 fault
        EXPECT_EQ(decodeULEB128(buffer.data(), &count, bound.end, &error), c.value);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(error, c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, UlebWithinBound, ::testing::ValuesIn(kWithinBound),
                         [](const ::testing::TestParamInfo<UlebCase> &info) {
                             return std::string(info.param.name);
                         });

struct CutCase {
    const char *name;
    Bytes bytes;    // what lies in memory
    size_t bound;   // bytes before the end bound
    uint32_t count; // bytes read before the cut
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const CutCase &c, std::ostream *os) {
    *os << c.name;
}

// Every number here would be complete if one more byte were read, so a read
// at or past the bound shows in the result even without a sanitizer.
const CutCase kCut[] = {
    {"empty", {0x05}, 0, 0},
    {"after_one", {0x80, 0x01}, 1, 1},
    {"after_two_of_three", {0xE5, 0x8E, 0x26}, 2, 2},
    {"before_tenth", nineThen(0xFF, 0x01), 9, 9},
    {"run_of_0x80", Bytes(6, 0x80), 5, 5},
};

class UlebCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(UlebCut, StopsAtTheBound) {
    const CutCase &c = GetParam();
    // Only the bytes before the bound exist, against an inaccessible page:
    // a read at or past it faults in any build.
    const ci_test::GuardedBytes block(c.bytes.data(), c.bound, ci_test::GuardedAt::End);
    uint32_t count = 0xDEAD;
    DecodeFault error = DecodeFault::None;
    EXPECT_EQ(decodeULEB128(block.data(), &count, block.data() + c.bound, &error), 0u);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(error, DecodeFault::UlebPastEnd);

    // The same bytes with the rest present in memory but behind the bound.
    Bytes whole = c.bytes;
    count = 0xDEAD;
    error = DecodeFault::None;
    EXPECT_EQ(decodeULEB128(whole.data(), &count, whole.data() + c.bound, &error), 0u);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(error, DecodeFault::UlebPastEnd);
}

INSTANTIATE_TEST_SUITE_P(Bounds, UlebCut, ::testing::ValuesIn(kCut),
                         [](const ::testing::TestParamInfo<CutCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(Uleb, BoundBeforeStartOrNullPointerReadsNothing) {
    const uint8_t bytes[] = {0x01, 0x02};
    uint32_t count = 0xDEAD;
    DecodeFault error = DecodeFault::None;
    EXPECT_EQ(decodeULEB128(bytes + 1, &count, bytes, &error), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(error, DecodeFault::UlebPastEnd);

    count = 0xDEAD;
    error = DecodeFault::None;
    EXPECT_EQ(decodeULEB128(nullptr, &count, nullptr, &error), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(error, DecodeFault::UlebPastEnd);

    // A null start reads nothing whatever the bound: no byte below it is
    // one of the number's.
    count = 0xDEAD;
    error = DecodeFault::None;
    EXPECT_EQ(decodeULEB128(nullptr, &count, bytes + 2, &error), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(error, DecodeFault::UlebPastEnd);

    // A null bound is no bound at all: nothing may be read.
    count = 0xDEAD;
    error = DecodeFault::None;
    EXPECT_EQ(decodeULEB128(bytes, &count, nullptr, &error), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(error, DecodeFault::UlebPastEnd);
}

TEST(Uleb, OutParametersAreOptional) {
    const uint8_t bytes[] = {0xE5, 0x8E, 0x26};
    EXPECT_EQ(decodeULEB128(bytes, nullptr, bytes + 3), 624485u);
    EXPECT_EQ(decodeULEB128(bytes, nullptr, bytes + 1, nullptr), 0u);
}

} // namespace
