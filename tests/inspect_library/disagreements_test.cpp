// The cross-check through the library, on the test builds of the compiler
// library that ci-inspect's tests run on (one rule changed in each; one
// object, linked into an executable per test build, CI_VARIANT in its
// environment naming it): the
// disagreement the command line shows is there through the accessors, with
// its answers, and the inspection is not unexplained where the library
// accepts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/elf_builder.h"
#include "tarn_ci_inspect.h"
#include "tarn_ci_inspect.hpp"

namespace {

struct VariantCase {
    const char *variant;
    const char *fixture;
    const char *what;
    int hasIndex;
    uint64_t index;
    uint64_t library; // the test build's answer
    uint64_t reading; // what the format gives
};

const VariantCase kCases[] = {
    // A CRLF stack text taken: accepted, where the format refuses it.
    {"stack-crlf", "inspect_stack_crlf.elf", "accepted", 0, 0, 1, 0},
    // Blanks before the kind letter skipped: " f32p" a float pointer, where
    // the format reads the blank as an unknown kind letter.
    {"signature-blanks", "inspect_args.elf", "argument", 1, 1, 0x480, 0x8000000400},
    // The first kept attribute's flag bit dropped: 0x12 for 0x16.
    {"exe-info-first-bit-dropped", "kernel_basic.elf", "exeInfo", 0, 0, 0x12, 0x16},
    // A VPU margin 4 bytes wider: 368 for the 364 of a 300-byte text.
    {"vpu-margin-wider", "kernel_basic.elf", "vpuStackSize", 0, 0, 368, 364},
};

TEST(Disagreements, TheTestBuildsAnswersAreReachedThroughTheLibrary) {
    const char *variant = std::getenv("CI_VARIANT");
    const VariantCase *found = nullptr;
    for (const VariantCase &c : kCases)
        if (variant && std::string(c.variant) == variant)
            found = &c;
    ASSERT_NE(found, nullptr) << "CI_VARIANT: " << (variant ? variant : "(not set)");
    const VariantCase &c = *found;
    const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath(c.fixture));
    ASSERT_FALSE(binary.empty());
    const tarn_ci::Inspection owner(ciInspectBinary(binary.data(), binary.size(), 0));
    CiInspection *inspection = owner.get();
    EXPECT_EQ(ciInspectAccepted(inspection), 1);
    ASSERT_EQ(ciInspectDisagreementCount(inspection), 1u);
    CiInspectDisagreement disagreement{};
    ASSERT_EQ(ciInspectDisagreement(inspection, 0, &disagreement), 1);
    EXPECT_STREQ(disagreement.what, c.what);
    EXPECT_EQ(disagreement.hasIndex, c.hasIndex);
    EXPECT_EQ(disagreement.index, c.index);
    EXPECT_EQ(disagreement.library, c.library);
    EXPECT_EQ(disagreement.reading, c.reading);
    EXPECT_NE(std::string(disagreement.message), "");
    const std::string text = ciInspectTextReport(inspection, c.fixture);
    EXPECT_NE(text.find(std::string("  differs from the library: ") + disagreement.message + "\n"),
              std::string::npos)
        << text;
}

} // namespace
