// Threads inspecting at once, from the first call on (which opens the
// service): each gets the answer one thread alone gets.
#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/elf_builder.h"
#include "support/thread_harness.h"
#include "tarn_ci_inspect.h"

namespace {

TEST(Threads, InspectionsAtOnceAgreeWithOneAlone) {
    const ci_test::Bytes accepted = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
    const ci_test::Bytes refused =
        ci_test::readFile(ci_test::fixturePath("inspect_stack_crlf.elf"));
    // An empty buffer would be refused as an empty binary before the service is needed, and the
    // threads would not exercise its opening.
    ASSERT_FALSE(accepted.empty());
    ASSERT_FALSE(refused.empty());
    // Threads only count their failures here, and the single assertion follows the run.
    std::atomic<int> wrong{0};
    ci_test::runTogether(8, [&](int index) {
        // Even indexes take the accepted binary and odd ones the refused, so both outcomes are
        // worked out side by side.
        const ci_test::Bytes &binary = index % 2 == 0 ? accepted : refused;
        CiInspection *inspection = ciInspectBinary(binary.data(), binary.size(), CI_INSPECT_LINT);
        CiInspectRefusal refusal{};
        const CiInspectReason reason = ciInspectRefusal(inspection, &refusal);
        const bool right = index % 2 == 0 ? reason == CI_INSPECT_ACCEPTED
                                          : reason == CI_INSPECT_BAD_STACK_TEXT &&
                                                refusal.hasOffset && refusal.offset == 4;
        // A wrong answer skips the report, so a thread adds at most one to the count.
        if (!right || ciInspectJsonReport(inspection, "x") == nullptr)
            ++wrong;
        ciInspectFree(inspection);
    });
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
