// A service that is missing at the first call and appears later: the
// failed open is not remembered, so the next call opens the service that is
// now on the search path and resolves its entry points. The executable's
// search path is a directory of its own that starts empty; the test puts
// the stand-in there between the calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "binding/binding_state.h"
#include "binding/service_probe.h"

namespace ci_test {
namespace {

namespace fs = std::filesystem;

class BindingServiceAppearsTest : public BindingTest {};

TEST_F(BindingServiceAppearsTest, ACallAfterAFailedOpenOpensTheServiceThatAppeared) {
    const std::vector<uint8_t> image = deviceImage();
    ASSERT_FALSE(image.empty());
    const fs::path placed = fs::path(CI_SERVICE_APPEARS_DIR) / TARN_ELF_SERVICE_FILE;
    std::error_code ignored;
    fs::remove(placed, ignored);
    ASSERT_FALSE(fs::exists(placed));

    const uint32_t size = static_cast<uint32_t>(image.size());
    EXPECT_EQ(ci_compiler::tarnELFLoad(image.data(), size), nullptr);
    EXPECT_EQ(ci_compiler::bindingSnapshot(), zeroBinding());
    EXPECT_FALSE(serviceLoaded());

    fs::copy_file(fs::path(CI_SERVICE_DIR) / TARN_ELF_SERVICE_FILE, placed,
                  fs::copy_options::overwrite_existing);
    TARNELF *elf = ci_compiler::tarnELFLoad(image.data(), size);
    EXPECT_NE(elf, nullptr);
    EXPECT_TRUE(serviceLoaded());
    EXPECT_EQ(ci_compiler::tarnELFGetSection(elf, ".text").size, kDeviceTextSize);
    EXPECT_EQ(ci_compiler::tarnELFGetSectionSize(elf, ".rodata"), kDeviceRodataSize);
    ci_compiler::tarnELFFree(elf);
    const ci_compiler::BindingSnapshot open = ci_compiler::bindingSnapshot();
    EXPECT_NE(open.library, nullptr);
    EXPECT_EQ(open.inUse, 0u);
    EXPECT_NE(open.load, nullptr);
    EXPECT_NE(open.free, nullptr);
    EXPECT_NE(open.getSection, nullptr);
    EXPECT_NE(open.getSectionSize, nullptr);
    fs::remove(placed, ignored);
}

} // namespace
} // namespace ci_test
