// The cross-check of each stack size on its own, on a test build of the
// library whose stack alignments are twice the shipped ones
// (stack_alignments_doubled.cpp): each binary's texts are chosen so that
// exactly one core's rounding differs, and that core's disagreement, alone,
// is reported with both answers and the text it came from.
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/elf_builder.h"
#include "tarn_ci_inspect.h"

namespace {

// The stack rule: ((v + v / 5 + lead) AND NOT (alignment - 1)) + margin,
// with (lead, alignment, margin) SPU (128, 128, 4352), VCU (0, 128, 128),
// VPU (0, 4, 4); the test build doubles each alignment.
struct Case {
    const char *label;
    const char *rv, *vcu, *vpu;
    const char *what; // null: no disagreement
    uint64_t library, reading;
    const char *message;
};

const Case kCases[] = {
    // 1000, 256, 128: every rounding is the same under both alignments.
    {"none", "1000\n", "256\n", "128\n", nullptr, 0, 0, nullptr},
    // 1100 + 220 + 128 = 1448: 1408 rounded to 128, 1280 to 256.
    {"SPU", "1100\n", "256\n", "128\n", "rvStackSize", 5632, 5760,
     "SPU stack size: the library gives 5632, the tool's reading 5760, from .tarn.stack.rv = "
     "1100"},
    // 120 + 24 = 144: 128 rounded to 128, 0 to 256.
    {"VCU", "1000\n", "120\n", "128\n", "vcuStackSize", 128, 256,
     "VCU stack size: the library gives 128, the tool's reading 256, from .tarn.stack.vcu = 120"},
    // 4 + 0 = 4: 4 rounded to 4, 0 to 8.
    {"VPU", "1000\n", "256\n", "4\n", "vpuStackSize", 4, 8,
     "VPU stack size: the library gives 4, the tool's reading 8, from .tarn.stack.vpu = 4"},
};

TEST(SizeDisagreements, EachStackOnItsOwn) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.label);
        const ci_test::Bytes binary = ci_test::ElfBuilder()
                                          .section(".tarn.stack.rv", std::string(c.rv))
                                          .section(".tarn.stack.vcu", std::string(c.vcu))
                                          .section(".tarn.stack.vpu", std::string(c.vpu))
                                          .section(".tarn.kernel.info", "u32\n")
                                          .section(".text", ci_test::Bytes{0x67, 0x80, 0, 0})
                                          .build();
        const std::unique_ptr<CiInspection, decltype(&ciInspectFree)> owner(
            ciInspectBinary(binary.data(), binary.size(), 0), &ciInspectFree);
        ASSERT_EQ(ciInspectAccepted(owner.get()), 1);
        ASSERT_EQ(ciInspectDisagreementCount(owner.get()), c.what ? 1u : 0u);
        if (!c.what)
            continue;
        CiInspectDisagreement d{};
        ASSERT_EQ(ciInspectDisagreement(owner.get(), 0, &d), 1);
        EXPECT_STREQ(d.what, c.what);
        EXPECT_EQ(d.hasIndex, 0);
        EXPECT_EQ(d.library, c.library);
        EXPECT_EQ(d.reading, c.reading);
        EXPECT_STREQ(d.message, c.message);
        CiInspectSizes sizes{};
        ASSERT_EQ(ciInspectSizes(owner.get(), &sizes), 1);
        const uint32_t given[] = {sizes.rvStackSize, sizes.vcuStackSize, sizes.vpuStackSize};
        const std::string whats[] = {"rvStackSize", "vcuStackSize", "vpuStackSize"};
        // The sizes handed out are the library's.
        for (size_t i = 0; i < 3; ++i) {
            if (whats[i] == c.what) {
                EXPECT_EQ(given[i], c.library);
            }
        }
    }
}

} // namespace
