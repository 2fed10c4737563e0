// The probes when the device ELF service cannot be found: a binary that does
// not load.
#include <gtest/gtest.h>

#include <cstdint>

#include "fixtures/elf_builder.h"
#include "tarn_ci_compiler.h"

namespace {

TEST(ProbeWithoutService, AllOnesAndVersion0) {
    const ci_test::Bytes image = ci_test::readFile(ci_test::fixturePath("attr_raw_flags.elf"));
    ASSERT_FALSE(image.empty());
    for (int i = 0; i < 2; ++i) { // every call tries again, and fails again
        EXPECT_EQ(_ciGetExeInfo(image.data(), static_cast<uint32_t>(image.size())), UINT64_MAX);
        EXPECT_EQ(_ciGetBinaryVersion(image.data(), static_cast<uint32_t>(image.size())), 0);
    }
}

} // namespace
