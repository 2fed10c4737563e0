// The plan's refusals that no binary can reach on a 64-bit host (sizes above
// SIZE_MAX), given to the inspection library's refusal code directly: each
// keeps its own public code, its section and its words.
#include <string>

#include <gtest/gtest.h>

#include "decode/kernel_plan.h"
#include "device_elf.h"
#include "refusal.h"

namespace {

using ci_compiler::KernelRefusal;
using ci_compiler::KernelSection;

TEST(RefusalMapping, SizesAboveTheHostsKeepTheirCodes) {
    ci_inspect::RawView raw;
    raw.loaded = true;
    for (const ci_compiler::KernelSectionRow &row : ci_compiler::kKernelSections)
        raw.sections[static_cast<size_t>(row.section)].name = row.name;

    const ci_inspect::Refusal tooLarge = ci_inspect::planRefusal(
        raw, {KernelRefusal::TooLargeForHost, KernelSection::Rodata, false, 0, {}});
    EXPECT_EQ(tooLarge.reason, CI_INSPECT_TOO_LARGE_FOR_HOST);
    EXPECT_STREQ(tooLarge.section, ".rodata");
    EXPECT_FALSE(tooLarge.hasOffset);
    EXPECT_STREQ(tooLarge.message, ".rodata is larger than this host can hold");

    const ci_inspect::Refusal image = ci_inspect::planRefusal(
        raw, {KernelRefusal::LocalImageTooLarge, KernelSection::MapRodata, false, 0, {}});
    EXPECT_EQ(image.reason, CI_INSPECT_LOCAL_IMAGE_TOO_LARGE);
    EXPECT_STREQ(image.section, ".tarn.map.rodata");
    // The pieces, from the section table's local-image rows.
    std::string pieces;
    for (const ci_compiler::KernelSectionRow &row : ci_compiler::kKernelSections)
        if (row.use == ci_compiler::SectionUse::LocalImagePiece)
            pieces += (pieces.empty() ? "" : ", ") + std::string(row.name);
    EXPECT_EQ(std::string(image.message),
              "the local-data image of " + pieces + " is larger than this host can hold");
}

} // namespace
