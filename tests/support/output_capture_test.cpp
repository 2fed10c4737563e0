// A sanitizer report raised while standard error is captured reaches the
// real standard error, and the capture holds only what the test wrote.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <string>

#include "support/output_capture.h"

#ifndef CI_CAPTURE_SANITIZED
#error "built only where a sanitizer runtime is linked in"
#endif
#include <sanitizer/common_interface_defs.h>

namespace {

TEST(OutputCapture, SanitizerReportsKeepToTheRealStandardError) {
    // The outer capture stands for the real standard error.
    ci_test::OutputCapture real({STDERR_FILENO});
    ASSERT_TRUE(real.ok());
    std::string captured;
    {
        ci_test::OutputCapture capture({STDOUT_FILENO, STDERR_FILENO});
        fputs("written by the test\n", stderr);
        __sanitizer_report_error_summary("raised while captured");
        captured = capture.finish();
    }
    __sanitizer_report_error_summary("raised after the capture");
    const std::string seen = real.finish();
    EXPECT_EQ(captured, "written by the test\n");
    EXPECT_NE(seen.find("raised while captured\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("raised after the capture\n"), std::string::npos) << seen;
}

} // namespace
