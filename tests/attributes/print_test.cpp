// _ciPrintExeInfo: its exact lines on standard output, and the caller's
// stream formatting left as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <string>

#include "support/output_capture.h"
#include "tarn_ci_compiler.h"

namespace {

// Captures at the descriptor, so the text counts whether it is written through std::cout or stdio.
// The check on ok() is EXPECT and not ASSERT because ASSERT returns without a value, which a
// function returning a string cannot do.
std::string printed(uint64_t flag) {
    ci_test::OutputCapture capture({STDOUT_FILENO});
    EXPECT_TRUE(capture.ok());
    _ciPrintExeInfo(flag);
    return capture.finish();
}

struct PrintCase {
    uint64_t flag;
    const char *lines;
};

// Each expected text is the whole output, so an extra, missing or reordered line fails. The
// "Found" names come in alphabetical order, not bit order, after the line for bit 63. For example,
// 0x46 is 0x40 | 0x4 | 0x2, yet ASYNC_COPY (0x2) and EDMA (0x4) precede TARN25 (0x40). In 0x1A1,
// bit 8 is set and shows only in the hex number.
const PrintCase kPrint[] = {
    {0, "[C+I] ciExeInfoFlag is 0\n"},
    {0x46, "[C+I] ciExeInfoFlag is 46\n"
           "[C+I] Found CI_EXFB_HAS_ASYNC_COPY\n"
           "[C+I] Found CI_EXFB_HAS_EDMA\n"
           "[C+I] Found CI_EXFB_TARN25\n"},
    {UINT64_MAX, "[C+I] ciExeInfoFlag is ffffffffffffffff\n"
                 "[C+I] Found Unknown Exe Info: 8000000000000000\n"
                 "[C+I] Found CI_EXFB_G\n"
                 "[C+I] Found CI_EXFB_HAS_ASYNC_COPY\n"
                 "[C+I] Found CI_EXFB_HAS_EDMA\n"
                 "[C+I] Found CI_EXFB_HAS_HSE_SET_WAIT\n"
                 "[C+I] Found CI_EXFB_HAS_HSE_WAIT\n"
                 "[C+I] Found CI_EXFB_HAS_HSE_WAKE\n"
                 "[C+I] Found CI_EXFB_TARN25\n"
                 "[C+I] Found CI_EXFB_USE_OSG_BUFFER\n"},
    {0x8000000000000000ull, "[C+I] ciExeInfoFlag is 8000000000000000\n"
                            "[C+I] Found Unknown Exe Info: 8000000000000000\n"},
    // Bits 8 to 62 get no line of their own.
    {0x7FFFFFFFFFFFFF00ull, "[C+I] ciExeInfoFlag is 7fffffffffffff00\n"},
    {0x1A1, "[C+I] ciExeInfoFlag is 1a1\n"
            "[C+I] Found CI_EXFB_G\n"
            "[C+I] Found CI_EXFB_HAS_HSE_WAKE\n"
            "[C+I] Found CI_EXFB_USE_OSG_BUFFER\n"},
};

TEST(PrintExeInfo, ExactLines) {
    for (const PrintCase &c : kPrint) {
        SCOPED_TRACE(c.flag);
        EXPECT_EQ(printed(c.flag), c.lines);
    }
}

// The caller's numbers after the call come out in the caller's base, with
// the caller's fill, width and flags, both through std::cout and stdio.
TEST(PrintExeInfo, CallerFormattingIsKept) {
    const struct {
        const char *name;
        std::ios_base::fmtflags base;
        // The width applies only to the 8, so 255 is never padded; in octal 8 is "10", which
        // leaves room for two fill characters.
        const char *expected; // 255, then 8 in a field of 4 with fill '*'
    } bases[] = {
        {"dec", std::ios_base::dec, "255|***8"},
        {"hex", std::ios_base::hex, "ff|***8"},
        {"oct", std::ios_base::oct, "377|**10"},
    };
    for (const auto &b : bases) {
        SCOPED_TRACE(b.name);
        const std::ios_base::fmtflags savedFlags = std::cout.flags();
        const char savedFill = std::cout.fill();
        // The basefield mask clears the old base first; otherwise two base bits could be set at
        // once.
        std::cout.setf(b.base, std::ios_base::basefield);
        std::cout.fill('*');
        // Taken after the base is set, so it is the state the call must leave behind.
        const std::ios_base::fmtflags before = std::cout.flags();

        ci_test::OutputCapture capture({STDOUT_FILENO});
        ASSERT_TRUE(capture.ok());
        _ciPrintExeInfo(0x46);
        const std::ios_base::fmtflags after = std::cout.flags();
        const char fillAfter = std::cout.fill();
        std::cout << 255 << '|' << std::setw(4) << 8 << '\n';
        printf("%d %x\n", 255, 255u);
        // A '\n' does not flush std::cout, so its text is pushed out before the capture ends.
        std::cout.flush();
        const std::string text = capture.finish();

        // std::cout is shared by the whole process, so its format is put back before the checks.
        std::cout.flags(savedFlags);
        std::cout.fill(savedFill);

        EXPECT_EQ(after, before);
        EXPECT_EQ(fillAfter, '*');
        // The flag reads 46 under all three bases (it would be 70 in decimal, 106 in octal), so
        // the call must choose hex itself and then undo it.
        EXPECT_EQ(text, std::string("[C+I] ciExeInfoFlag is 46\n"
                                    "[C+I] Found CI_EXFB_HAS_ASYNC_COPY\n"
                                    "[C+I] Found CI_EXFB_HAS_EDMA\n"
                                    "[C+I] Found CI_EXFB_TARN25\n") +
                            b.expected + "\n255 ff\n");
    }
}

} // namespace
