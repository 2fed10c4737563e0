// The kept sizes and the wrap of the local size at their bounds: a section
// size of 2^32 - 1 is kept whole, 2^32 is cut to 0; a local size equal to
// the sum of its parts did not wrap, one below it did. The figures are the
// format's: kernel creation keeps 32 bits and sums in 32 bits.
#include <cstdint>

#include <gtest/gtest.h>

#include "section_readings.h"

namespace {

using ci_compiler::KernelSection;

ci_inspect::RawSection sized(uint64_t size) {
    ci_inspect::RawSection section;
    section.present = true;
    section.size = size;
    return section;
}

TEST(KeptSize, IsTheLow32BitsAndSaysWhenItCuts) {
    const struct {
        uint64_t size;
        uint32_t kept;
        bool cut;
    } cases[] = {
        {0, 0, false},
        {0xffffffffULL, 0xffffffffu, false},
        {0x100000000ULL, 0, true},
        {0x10000000080ULL, 128, true},
        {~0ULL, 0xffffffffu, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ci_inspect::keptSize(sized(c.size)), c.kept) << c.size;
        EXPECT_EQ(ci_inspect::sizeIsCut(sized(c.size)), c.cut) << c.size;
    }
}

TEST(LocalSizeWraps, OnlyWhenTheResultIsBelowItsParts) {
    ci_inspect::RawView raw;
    raw.loaded = true;
    raw.sections[static_cast<size_t>(KernelSection::Bss)] = sized(16);
    raw.sections[static_cast<size_t>(KernelSection::Heap)] = sized(0x100000080ULL); // keeps 128
    // Image 4 + .bss 16 + the 128 kept of .heap: 148 at least.
    EXPECT_FALSE(ci_inspect::localSizeWraps(148, 4, raw));
    EXPECT_FALSE(ci_inspect::localSizeWraps(160, 4, raw));
    EXPECT_TRUE(ci_inspect::localSizeWraps(147, 4, raw));
    EXPECT_TRUE(ci_inspect::localSizeWraps(0, 4, raw));
    // Parts that reach 2^32 between them wrap whatever 32-bit result.
    raw.sections[static_cast<size_t>(KernelSection::Heap)] = sized(0xfffffff0ULL);
    EXPECT_TRUE(ci_inspect::localSizeWraps(0xffffffffu, 0, raw));
}

} // namespace
