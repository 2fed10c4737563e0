// Every allocation of an inspection failing in turn: each gives a result
// through the interface (the out-of-memory refusal where the inspection
// library's own allocation failed), no crash and, under the sanitizers, no
// leak.
#include <string>

#include <gtest/gtest.h>

#include "fixtures/elf_builder.h"
#include "support/alloc_injector.h"
#include "tarn_ci_inspect.h"

namespace {

TEST(OutOfMemory, EachAllocationFailingGivesAResult) {
    const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
    ASSERT_FALSE(binary.empty());
    ASSERT_EQ(ciInspectService(nullptr), CI_INSPECT_ACCEPTED); // opened before counting
    long total = 0;
    {
        ci_test::AllocInjector count;
        ciInspectFree(ciInspectBinary(binary.data(), binary.size(), CI_INSPECT_LINT));
        total = count.count();
    }
    ASSERT_GT(total, 0);
    bool sawOutOfMemory = false;
    for (long failAt = 0; failAt < total; ++failAt) {
        CiInspection *inspection = nullptr;
        const char *text = nullptr;
        CiInspectReason reason = CI_INSPECT_ACCEPTED;
        {
            ci_test::AllocInjector inject(failAt);
            inspection = ciInspectBinary(binary.data(), binary.size(), CI_INSPECT_LINT);
            reason = ciInspectRefusal(inspection, nullptr);
            text = ciInspectTextReport(inspection, "x");
        }
        ASSERT_NE(inspection, nullptr) << failAt;
        ASSERT_NE(ciInspectReasonName(reason), nullptr) << failAt;
        if (reason == CI_INSPECT_OUT_OF_MEMORY) {
            sawOutOfMemory = true;
            EXPECT_EQ(text, nullptr) << failAt;
            EXPECT_EQ(ciInspectAccepted(inspection), 0);
        } else {
            // The failure fell in the compiler library (an unexplained
            // refusal or a failed probe), or in the report.
            EXPECT_TRUE(reason == CI_INSPECT_ACCEPTED || reason == CI_INSPECT_UNEXPLAINED)
                << failAt << " " << ciInspectReasonName(reason);
        }
        ciInspectFree(inspection);
    }
    EXPECT_TRUE(sawOutOfMemory);
    // The out-of-memory result is shared and released as any other.
    CiInspection *again = nullptr;
    {
        ci_test::AllocInjector inject(0);
        again = ciInspectBinary(binary.data(), binary.size(), 0);
    }
    ASSERT_EQ(ciInspectRefusal(again, nullptr), CI_INSPECT_OUT_OF_MEMORY);
    CiInspectRefusal refusal{};
    ciInspectRefusal(again, &refusal);
    EXPECT_STREQ(refusal.name, "out-of-memory");
    EXPECT_STREQ(refusal.message, "out of memory");
    ciInspectFree(again);
    ciInspectFree(again);
}

} // namespace
