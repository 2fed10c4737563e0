// The stack sizes as the format states them for each core, written here by
// hand and compared with what kernel creation records for each core's
// text. Any edit of a row of kStackMargins or kStackSizes fails one of
// these tests, and a new row fails until this oracle gains it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decode/link_sizes.h"
#include "fixtures/elf_builder.h"
#include "kernel/kernel_creation.h"
#include "stack_message.h"
#include "support/output_capture.h"
#include "tarn_ci_compiler.h"

namespace {

using ci_test::Bytes;
using ci_test::ElfBuilder;

struct SizeCase {
    uint32_t value;
    uint32_t size;
};

struct CoreOracle {
    const char *section;
    const char *core;
    uint32_t CiLinkOut::*field;
    std::vector<SizeCase> sizes;
};

// SPU: ((v + v / 5 + 128) AND NOT 127) + 4352; VCU: ((v + v / 5) AND NOT
// 127) + 128; VPU: ((v + v / 5) AND NOT 3) + 4; unsigned 32-bit, wrapping.
// The values reach both sides of each rounding and the largest text.
const CoreOracle kCoreOracle[] = {
    {".tarn.stack.rv",
     "SPU",
     &CiLinkOut::rvStackSize,
     {{0, 4480},
      {1000, 5632},
      {5, 4480},
      {106, 4480}, // 106 + 21 + 128 = 255
      {107, 4608},
      {2147483647, 2576984832u}}},
    {".tarn.stack.vcu",
     "VCU",
     &CiLinkOut::vcuStackSize,
     {{0, 128}, {1000, 1280}, {106, 128}, {107, 256}, {2147483647, 2576980480u}}},
    {".tarn.stack.vpu",
     "VPU",
     &CiLinkOut::vpuStackSize,
     {{0, 4}, {1000, 1204}, {3, 4}, {4, 8}, {5, 8}, {9, 12}, {2147483647, 2576980380u}}},
};

const char *const kStackSections[] = {".tarn.stack.rv", ".tarn.stack.vcu", ".tarn.stack.vpu"};

// A kernel whose stack texts are "0" but for `section`, which holds `text`.
Bytes kernelWithStack(const char *section, const std::string &text) {
    ElfBuilder b;
    for (const char *name : kStackSections) {
        b.section(name, std::string(name) == section ? text : std::string("0"));
    }
    return b.build();
}

TEST(StackMarginOracle, EachCoreRecordsItsSizeForItsText) {
    for (const CoreOracle &core : kCoreOracle) {
        for (const SizeCase &c : core.sizes) {
            const Bytes image = kernelWithStack(core.section, std::to_string(c.value) + "\n");
            CiLinkOut *out = nullptr;
            ASSERT_EQ(_ciCreateKernelWithBinary(image.data(), image.size(), &out), 1);
            EXPECT_EQ(out->*core.field, c.size) << core.core << " text " << c.value;
            // The other cores keep the size of a text of 0.
            for (const CoreOracle &other : kCoreOracle) {
                if (&other != &core) {
                    EXPECT_EQ(out->*other.field, other.sizes[0].size)
                        << other.core << " while " << core.core << " reads " << c.value;
                }
            }
            ciFreeLinkOut(&out);
        }
    }
}

// A bad text of each core is named by that core's message.
TEST(StackMarginOracle, EachCoreNamesItsBadText) {
    for (const CoreOracle &core : kCoreOracle) {
        const Bytes image = kernelWithStack(core.section, "4k");
        CiLinkOut *out = nullptr;
        ci_test::OutputCapture capture({STDERR_FILENO});
        EXPECT_EQ(_ciCreateKernelWithBinary(image.data(), image.size(), &out), 0);
        EXPECT_EQ(capture.finish(), ci_test::badStackSizeMessage(core.core, "4k"));
    }
}

TEST(StackMarginOracle, ShippedTablesHaveExactlyTheOracleRows) {
    std::vector<std::string> oracle;
    for (const CoreOracle &core : kCoreOracle) {
        oracle.push_back(std::string(core.section) + " " + core.core);
    }
    std::vector<std::string> margins;
    for (const ci_compiler::StackMargin &row : ci_compiler::kStackMargins) {
        margins.push_back(std::string(ci_compiler::kernelSectionName(row.section)) + " " +
                          ci_compiler::stackSizeRow(row.section)->core);
    }
    std::vector<std::string> stackSizes;
    for (const ci_compiler::StackSizeRow &row : ci_compiler::kStackSizes) {
        stackSizes.push_back(std::string(ci_compiler::kernelSectionName(row.section)) + " " +
                             row.core);
    }
    EXPECT_EQ(margins, oracle);
    EXPECT_EQ(stackSizes, oracle);
}

} // namespace
