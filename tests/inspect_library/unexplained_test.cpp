// The inspection library on a test build of the compiler library that
// refuses every stack-size text with a line ending, which the library's own
// decoders accept: the refusal is unexplained, and the cross-check says
// where the two differ.
#include <string>

#include <gtest/gtest.h>

#include "fixtures/elf_builder.h"
#include "tarn_ci_inspect.h"
#include "tarn_ci_inspect.hpp"

namespace {

TEST(Unexplained, TheLibraryRefusesWhatTheReadingAccepts) {
    const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
    ASSERT_FALSE(binary.empty());
    tarn_ci::Inspection inspection = tarn_ci::inspect(binary);
    const tarn_ci::Refusal refusal = inspection.refusal();
    EXPECT_EQ(refusal.code(), CI_INSPECT_UNEXPLAINED);
    EXPECT_STREQ(refusal.name(), "unexplained");
    EXPECT_EQ(refusal.section(), nullptr);
    EXPECT_FALSE(refusal.hasOffset());
    // The message outlives the statement that asked for it.
    const char *message = tarn_ci::inspect(binary).refusal().message();
    EXPECT_STREQ(message, "the library refuses it, but its own decoders find no reason to");
    ASSERT_GE(inspection.disagreementCount(), 1u);
    CiInspectDisagreement disagreement{};
    ASSERT_EQ(ciInspectDisagreement(inspection.get(), 0, &disagreement), 1);
    EXPECT_STREQ(disagreement.what, "accepted");
    EXPECT_EQ(disagreement.library, 0u);
    EXPECT_EQ(disagreement.reading, 1u);
}

} // namespace
