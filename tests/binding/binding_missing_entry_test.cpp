// The service opens but lacks tarnELFGetSectionSize: only that function
// gives its failure result, every call of it looks the name up again, and
// the other three work through the open library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "binding/binding_state.h"
#include "binding/dl_counter.h"
#include "binding/service_probe.h"

namespace ci_test {
namespace {

using ci_compiler::bindingSnapshot;

class BindingMissingEntryTest : public BindingTest {};

TEST_F(BindingMissingEntryTest, OnlyTheMissingEntryFailsAndItIsLookedUpOnEveryCall) {
    const std::vector<uint8_t> image = deviceImage();
    ASSERT_FALSE(image.empty());
    resetDlCounts();

    // Its first call opens the library and finds nothing to call.
    EXPECT_EQ(ci_compiler::tarnELFGetSectionSize(nullptr, ".text"), 0u);
    void *library = bindingSnapshot().library;
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(bindingSnapshot(),
              (ci_compiler::BindingSnapshot{library, 0, nullptr, nullptr, nullptr, nullptr}));

    TARNELF *elf = ci_compiler::tarnELFLoad(image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_NE(elf, nullptr);
    for (int i = 0; i < 3; ++i) {
        const TarnELFSection text = ci_compiler::tarnELFGetSection(elf, ".text");
        EXPECT_NE(text.data, nullptr);
        EXPECT_EQ(text.size, kDeviceTextSize);
        EXPECT_EQ(ci_compiler::tarnELFGetSectionSize(elf, ".text"), 0u);
    }
    ci_compiler::tarnELFFree(elf); // a handle left unreleased would show as a leak under ASan

    const ci_compiler::BindingSnapshot s = bindingSnapshot();
    EXPECT_EQ(s.library, library);
    EXPECT_EQ(s.inUse, 0u);
    EXPECT_NE(s.load, nullptr);
    EXPECT_NE(s.free, nullptr);
    EXPECT_NE(s.getSection, nullptr);
    EXPECT_EQ(s.getSectionSize, nullptr);

    EXPECT_EQ(serviceOpenCalls(), 1u);
    EXPECT_EQ(resolveCalls(TARN_ELF_GET_SECTION_SIZE_NAME), 4u); // one per call
    EXPECT_EQ(resolveCalls(TARN_ELF_LOAD_NAME), 1u);
    EXPECT_EQ(resolveCalls(TARN_ELF_FREE_NAME), 1u);
    EXPECT_EQ(resolveCalls(TARN_ELF_GET_SECTION_NAME), 1u);
}

} // namespace
} // namespace ci_test
