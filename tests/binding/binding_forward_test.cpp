// The binding against the stand-in service: every forwarding function gives
// exactly the service's answer, the library is opened by the first call and
// each slot is resolved on the first call of its own function, once.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "binding/binding_state.h"
#include "binding/dl_counter.h"
#include "binding/service_probe.h"
#include "fixtures/elf_builder.h"
#include "fixtures/readelf_sections.h"

namespace ci_test {
namespace {

using ci_compiler::bindingSnapshot;
using ci_compiler::BindingSnapshot;

class BindingForwardTest : public BindingTest {};

TEST_F(BindingForwardTest, OpensOnFirstCallAndResolvesEachSlotOnItsOwnFirstCall) {
    const std::vector<uint8_t> image = deviceImage();
    ASSERT_FALSE(image.empty());
    resetDlCounts();
    EXPECT_FALSE(serviceLoaded());

    TARNELF *elf = ci_compiler::tarnELFLoad(image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_NE(elf, nullptr);
    EXPECT_EQ(serviceOpenCalls(), 1u);
    EXPECT_EQ(lastServiceOpenFile(), TARN_ELF_SERVICE_FILE); // bare name: search rules apply
    EXPECT_EQ(lastServiceOpenMode(), RTLD_LAZY);
    void *library = bindingSnapshot().library;
    ASSERT_NE(library, nullptr);
    void *const real[4] = {uncountedDlsym(library, TARN_ELF_LOAD_NAME),
                           uncountedDlsym(library, TARN_ELF_FREE_NAME),
                           uncountedDlsym(library, TARN_ELF_GET_SECTION_NAME),
                           uncountedDlsym(library, TARN_ELF_GET_SECTION_SIZE_NAME)};
    for (void *fn : real) {
        ASSERT_NE(fn, nullptr);
    }
    EXPECT_EQ(bindingSnapshot(), (BindingSnapshot{library, 0, real[0], nullptr, nullptr, nullptr}));

    EXPECT_EQ(ci_compiler::tarnELFGetSection(elf, ".text").size, kDeviceTextSize);
    EXPECT_EQ(bindingSnapshot(), (BindingSnapshot{library, 0, real[0], nullptr, real[2], nullptr}));

    EXPECT_EQ(ci_compiler::tarnELFGetSectionSize(elf, ".rodata"), kDeviceRodataSize);
    EXPECT_EQ(bindingSnapshot(), (BindingSnapshot{library, 0, real[0], nullptr, real[2], real[3]}));

    ci_compiler::tarnELFFree(elf); // a handle left unreleased would show as a leak under ASan
    EXPECT_EQ(bindingSnapshot(), (BindingSnapshot{library, 0, real[0], real[1], real[2], real[3]}));
    EXPECT_EQ(serviceOpenCalls(), 1u);
    EXPECT_EQ(allResolveCalls(), 4u);

    // Later calls reach the service through the slots alone.
    for (int i = 0; i < 3; ++i) {
        TARNELF *again =
            ci_compiler::tarnELFLoad(image.data(), static_cast<uint32_t>(image.size()));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(ci_compiler::tarnELFGetSectionSize(again, ".text"), kDeviceTextSize);
        EXPECT_NE(ci_compiler::tarnELFGetSection(again, ".rodata").data, nullptr);
        ci_compiler::tarnELFFree(again);
    }
    EXPECT_EQ(serviceOpenCalls(), 1u);
    EXPECT_EQ(allResolveCalls(), 4u);
    EXPECT_EQ(bindingSnapshot().library, library);
}

TEST_F(BindingForwardTest, ResultsAreTheServicesOwn) {
    const std::vector<uint8_t> image = deviceImage();
    ASSERT_FALSE(image.empty());
    const uint32_t size = static_cast<uint32_t>(image.size());
    TARNELF *elf = ci_compiler::tarnELFLoad(image.data(), size);
    ASSERT_NE(elf, nullptr);
    void *library = bindingSnapshot().library;
    auto getSection =
        reinterpret_cast<TarnELFGetSectionFn>(uncountedDlsym(library, TARN_ELF_GET_SECTION_NAME));
    auto getSectionSize = reinterpret_cast<TarnELFGetSectionSizeFn>(
        uncountedDlsym(library, TARN_ELF_GET_SECTION_SIZE_NAME));
    ASSERT_NE(getSection, nullptr);
    ASSERT_NE(getSectionSize, nullptr);

    struct Case {
        const char *name;
        uint64_t size; // as llvm-readelf reports it
    };
    const Case cases[] = {
        {".text", kDeviceTextSize},
        {".rodata", kDeviceRodataSize},
        {".riscv.attributes", 0x2b},
        {".nosuch", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TarnELFSection forwarded = ci_compiler::tarnELFGetSection(elf, c.name);
        const TarnELFSection direct = getSection(elf, c.name);
        EXPECT_EQ(forwarded.data, direct.data);
        EXPECT_EQ(forwarded.size, direct.size);
        EXPECT_EQ(forwarded.size, c.size);
        EXPECT_EQ(forwarded.data == nullptr, c.size == 0);
        EXPECT_EQ(ci_compiler::tarnELFGetSectionSize(elf, c.name), getSectionSize(elf, c.name));
    }
    // The section bytes are the image's own (the service copies nothing), at
    // the offset llvm-readelf lists.
    const uint64_t textOffset = readelfSectionOffset(fixturePath("binding_kernel"), ".text");
    ASSERT_LT(textOffset, image.size());
    const TarnELFSection text = ci_compiler::tarnELFGetSection(elf, ".text");
    EXPECT_EQ(text.data, image.data() + textOffset);
    ci_compiler::tarnELFFree(elf);

    // A refusal passes through as the null handle.
    std::vector<uint8_t> damaged(image.begin(), image.end());
    damaged[0] = 0;
    EXPECT_EQ(ci_compiler::tarnELFLoad(damaged.data(), size), nullptr);
    EXPECT_EQ(ci_compiler::tarnELFLoad(image.data(), 8), nullptr);
    EXPECT_EQ(bindingSnapshot().inUse, 0u);
}

// The service's own load and unload code runs under the service mutex; a
// call back into the binding from there, on the same thread, must not
// deadlock. Holding the mutex around the calls stands in for such code.
TEST_F(BindingForwardTest, CallsOnAThreadThatHoldsTheServiceMutexGoThrough) {
    const std::vector<uint8_t> image = deviceImage();
    ASSERT_FALSE(image.empty());
    std::atomic<bool> done{false};
    std::atomic<bool> ok{false};
    std::thread([&] {
        pthread_mutex_lock(&ci_compiler::serviceMutex());
        TARNELF *elf = ci_compiler::tarnELFLoad(image.data(), static_cast<uint32_t>(image.size()));
        ok = elf != nullptr && ci_compiler::tarnELFGetSectionSize(elf, ".text") == kDeviceTextSize;
        ci_compiler::tarnELFFree(elf);
        pthread_mutex_unlock(&ci_compiler::serviceMutex());
        done = true;
    }).detach();
    if (!waitUntil([&] { return done.load(); })) {
        // The thread is stuck holding the mutex: nothing after this could run.
        std::fprintf(stderr, "a call on a thread holding the service mutex deadlocked\n");
        std::fflush(nullptr);
        _exit(1);
    }
    EXPECT_TRUE(ok.load());
}

} // namespace
} // namespace ci_test
