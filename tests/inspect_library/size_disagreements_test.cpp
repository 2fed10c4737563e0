// The cross-check of each size the link output records on its own, on a
// test build of the library whose stack alignments are twice the shipped
// ones (stack_alignments_doubled.cpp) and whose local size and asyncCopySize
// differ for a non-empty .heap and for CI_EXFB_HAS_HSE_WAKE
// (local_and_async_sizes_wider.cpp): each binary is chosen so that exactly
// one size differs, and that disagreement, alone, is reported with both
// answers and what the reading took it from.
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/elf_builder.h"
#include "tarn_ci_inspect.h"

namespace {

// The stack rule: ((v + v / 5 + lead) AND NOT (alignment - 1)) + margin,
// with (lead, alignment, margin) SPU (128, 128, 4352), VCU (0, 128, 128),
// VPU (0, 4, 4); the test build doubles each alignment. The local size of
// an empty image and .bss is .heap rounded up to 4, and asyncCopySize 8 for
// a flag word with CI_EXFB_HAS_ASYNC_COPY (every flag word that tags 116 and
// 119 make).
struct Case {
    const char *label;
    const char *rv, *vcu, *vpu;
    uint64_t heap;    // 0: no .heap
    uint8_t flagTag;  // the one attribute, = 1
    const char *what; // null: no disagreement
    uint64_t library, reading;
    const char *message;
};

const Case kCases[] = {
    // 1000, 256, 128: every rounding is the same under both alignments.
    {"none", "1000\n", "256\n", "128\n", 0, 116, nullptr, 0, 0, nullptr},
    // 1100 + 220 + 128 = 1448: 1408 rounded to 128, 1280 to 256.
    {"SPU", "1100\n", "256\n", "128\n", 0, 116, "rvStackSize", 5632, 5760,
     "SPU stack size: the library gives 5632, the tool's reading 5760, from .tarn.stack.rv = "
     "1100"},
    // 120 + 24 = 144: 128 rounded to 128, 0 to 256.
    {"VCU", "1000\n", "120\n", "128\n", 0, 116, "vcuStackSize", 128, 256,
     "VCU stack size: the library gives 128, the tool's reading 256, from .tarn.stack.vcu = 120"},
    // 4 + 0 = 4: 4 rounded to 4, 0 to 8.
    {"VPU", "1000\n", "256\n", "4\n", 0, 116, "vpuStackSize", 4, 8,
     "VPU stack size: the library gives 4, the tool's reading 8, from .tarn.stack.vpu = 4"},
    // .heap 32: a local size of 32, and 48 in the test build.
    {"local", "1000\n", "256\n", "128\n", 32, 116, "localSize", 48, 32,
     "local size: the library gives 48, the tool's reading 32, from local-data image 0, .bss 0, "
     ".heap 32"},
    // 119 = 1: the flag word 0x22, CI_EXFB_HAS_ASYNC_COPY | CI_EXFB_HAS_HSE_WAKE.
    {"asyncCopySize", "1000\n", "256\n", "128\n", 0, 119, "asyncCopySize", 0, 8,
     "asyncCopySize: the library gives 0, the tool's reading 8, from the flag word 0x22 of "
     ".riscv.attributes"},
};

TEST(SizeDisagreements, EachSizeOnItsOwn) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.label);
        ci_test::ElfBuilder builder;
        builder.section(".tarn.stack.rv", std::string(c.rv))
            .section(".tarn.stack.vcu", std::string(c.vcu))
            .section(".tarn.stack.vpu", std::string(c.vpu))
            .section(".tarn.kernel.info", "u32\n")
            .typed(".riscv.attributes", 0x70000003, ci_test::Bytes{c.flagTag, 1})
            .section(".text", ci_test::Bytes{0x67, 0x80, 0, 0});
        if (c.heap)
            builder.nobits(".heap", c.heap);
        const ci_test::Bytes binary = builder.build();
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
        // The sizes handed out are the library's.
        const uint32_t given[] = {sizes.rvStackSize, sizes.vcuStackSize, sizes.vpuStackSize,
                                  sizes.localSize, sizes.asyncCopySize};
        const std::string whats[] = {"rvStackSize", "vcuStackSize", "vpuStackSize", "localSize",
                                     "asyncCopySize"};
        for (size_t i = 0; i < 5; ++i) {
            if (whats[i] == c.what) {
                EXPECT_EQ(given[i], c.library);
            }
        }
    }
}

} // namespace
