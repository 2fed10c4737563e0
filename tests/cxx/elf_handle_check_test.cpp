// The debug check of ElfHandle: built without NDEBUG (this file alone in its
// executable, so every inline copy of the layer agrees), a LinkOut that lets
// go of its record while a handle from it lives stops the program.
#undef NDEBUG

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <utility>

#include "fixtures/elf_builder.h"
#include "tarn_ci_compiler.hpp"
#include "tarn_elf_service.h"

namespace {

TarnELFFreeFn serviceFree() {
    void *lib = dlopen(TARN_ELF_SERVICE_FILE, RTLD_LAZY);
    return lib != nullptr ? reinterpret_cast<TarnELFFreeFn>(dlsym(lib, TARN_ELF_FREE_NAME))
                          : nullptr;
}

tarn_ci::LinkOut roadKernel() {
    return tarn_ci::createKernel(ci_test::readFile(ci_test::fixturePath("kernel_road.elf")));
}

constexpr const char *kMessage = "an ElfHandle outlives the LinkOut it came from";

TEST(CxxElfHandleCheck, HandleOutlivingItsLinkOutIsCaught) {
    // Fork only: re-running the executable fails where it runs under an
    // emulator (the aarch64 build under qemu).
    GTEST_FLAG_SET(death_test_style, "fast");
    const TarnELFFreeFn freeFn = serviceFree();
    ASSERT_NE(freeFn, nullptr);
    const struct {
        const char *name;
        void (*misuse)(tarn_ci::LinkOut &kernel);
    } cases[] = {
        {"destroyed", [](tarn_ci::LinkOut &kernel) { kernel.~LinkOut(); }},
        {"reset", [](tarn_ci::LinkOut &kernel) { kernel.reset(); }},
        {"released", [](tarn_ci::LinkOut &kernel) { (void)kernel.release(); }},
        {"moved from",
         [](tarn_ci::LinkOut &kernel) { tarn_ci::LinkOut other = std::move(kernel); }},
        {"assigned to", [](tarn_ci::LinkOut &kernel) { kernel = tarn_ci::LinkOut(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                tarn_ci::LinkOut kernel = roadKernel();
                tarn_ci::ElfHandle elf = kernel.loadElf(freeFn);
                if (elf) {
                    c.misuse(kernel);
                }
            },
            kMessage);
    }
}

TEST(CxxElfHandleCheck, HandleReleasedFirstPasses) {
    const TarnELFFreeFn freeFn = serviceFree();
    ASSERT_NE(freeFn, nullptr);
    tarn_ci::LinkOut kernel = roadKernel();
    tarn_ci::ElfHandle elf = kernel.loadElf(freeFn);
    ASSERT_TRUE(elf);
    elf.reset();
    tarn_ci::LinkOut moved = std::move(kernel);
    moved.reset();
    EXPECT_FALSE(moved);
}

} // namespace
