// The stack-size text check: what it accepts, and for what it rejects, the
// first byte to blame and why.
#include <gtest/gtest.h>

#include <string>

#include "decode/stack_text.h"
#include "support/decode_texts.h"

namespace {

using ci_compiler::checkStackText;
using ci_compiler::StackTextCheck;
using ci_compiler::StackTextFault;

// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): fields in reading order
struct StackCase {
    std::string bytes; // as the section holds them
    StackTextFault fault;
    size_t textSize;
    size_t faultOffset; // for a fault
    int32_t value;      // without one
};

const StackCase kCases[] = {
    {"1000\n", StackTextFault::None, 4, 0, 1000},
    {"1000", StackTextFault::None, 4, 0, 1000},
    {"0\n", StackTextFault::None, 1, 0, 0},
    {"0001000\n", StackTextFault::None, 7, 0, 1000},
    {"0002147483647\n", StackTextFault::None, 13, 0, 2147483647},
    {"000000000002147483647\n", StackTextFault::None, 21, 0, 2147483647}, // zeros do not count
    {"", StackTextFault::Empty, 0, 0, 0},
    {"\n", StackTextFault::Empty, 0, 0, 0},
    {"\n\n", StackTextFault::NotADigit, 1, 0, 0}, // only one line feed goes
    {"1000\n\n", StackTextFault::NotADigit, 5, 4, 0},
    {"1000\r\n", StackTextFault::NotADigit, 5, 4, 0}, // the carriage return stays
    {"+1000", StackTextFault::NotADigit, 5, 0, 0},
    {"-1", StackTextFault::NotADigit, 2, 0, 0},
    {" 1000", StackTextFault::NotADigit, 5, 0, 0},
    {"1000 \n", StackTextFault::NotADigit, 5, 4, 0},
    {"10a0", StackTextFault::NotADigit, 4, 2, 0},
    {"0x10", StackTextFault::NotADigit, 4, 1, 0},
    {"\n1000", StackTextFault::NotADigit, 5, 0, 0}, // a line feed first is a byte like any
    {std::string("12\0"
                 "3",
                 4),
     StackTextFault::NotADigit, 4, 2, 0},
    {"2147483648", StackTextFault::TooLarge, 10, 9, 0}, // the last digit tips it over
    {"99999999999999999999\n", StackTextFault::TooLarge, 20, 9, 0},
    {"0000000000002147483648", StackTextFault::TooLarge, 22, 21, 0},
    {"21474836470", StackTextFault::TooLarge, 11, 10, 0},
    {"99999999999x", StackTextFault::NotADigit, 12, 11, 0}, // a non-digit is named first
};

TEST(StackText, ValueOrFirstFault) {
    for (const StackCase &c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const StackTextCheck check = checkStackText(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(check.fault, c.fault) << ci_compiler::stackTextFaultText(check.fault);
        EXPECT_EQ(check.textSize, c.textSize);
        if (c.fault == StackTextFault::None) {
            EXPECT_EQ(check.value, c.value);
        } else {
            EXPECT_EQ(check.faultOffset, c.faultOffset);
            EXPECT_EQ(check.value, 0);
        }
    }
}

TEST(StackText, NullBytesAreTheEmptyText) {
    const StackTextCheck check = checkStackText(nullptr, 0);
    EXPECT_EQ(check.fault, StackTextFault::Empty);
    EXPECT_EQ(check.textSize, 0u);
}

TEST(StackText, FaultTexts) {
    EXPECT_STREQ(ci_compiler::stackTextFaultText(StackTextFault::None), "");
    EXPECT_STREQ(ci_compiler::stackTextFaultText(StackTextFault::NotADigit), "not a digit");
    EXPECT_STREQ(ci_compiler::stackTextFaultText(StackTextFault::Empty), "empty");
    EXPECT_STREQ(ci_compiler::stackTextFaultText(StackTextFault::TooLarge), "too large");
}

} // namespace
