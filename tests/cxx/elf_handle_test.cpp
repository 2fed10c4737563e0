// ElfHandle against the probe build of the stand-in service, which counts
// its loads and frees: one load per handle, one free when the owner lets go,
// none for an empty or moved-from owner, and the LinkOut's count of live
// handles follows.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <utility>

#include "fixtures/elf_builder.h"
#include "platform/elf_service/test_hooks.h"
#include "support/alloc_injector.h"
#include "tarn_ci_compiler.hpp"
#include "tarn_elf_service.h"

namespace {

template <class Fn> Fn symbol(void *lib, const char *name) {
    return reinterpret_cast<Fn>(dlsym(lib, name));
}

class CxxElfHandle : public ::testing::Test {
protected:
    void SetUp() override {
        const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath("kernel_road.elf"));
        kernel_ = tarn_ci::createKernel(binary);
        ASSERT_TRUE(kernel_);
        // The service the library opened, as a runtime reaches it.
        void *lib = dlopen(TARN_ELF_SERVICE_FILE, RTLD_LAZY | RTLD_NOLOAD);
        ASSERT_NE(lib, nullptr);
        loads_ = symbol<TarnTestLoadCountFn>(lib, "tarnTestLoadCount");
        frees_ = symbol<TarnTestLoadCountFn>(lib, "tarnTestFreeCount");
        free_ = symbol<TarnELFFreeFn>(lib, TARN_ELF_FREE_NAME);
        section_ = symbol<TarnELFGetSectionFn>(lib, TARN_ELF_GET_SECTION_NAME);
        dlclose(lib); // the library keeps its own reference
        ASSERT_NE(loads_, nullptr) << "not the probe build of the service";
        ASSERT_NE(frees_, nullptr);
        ASSERT_NE(free_, nullptr);
        ASSERT_NE(section_, nullptr);
    }

    tarn_ci::LinkOut kernel_;
    TarnTestLoadCountFn loads_ = nullptr;
    TarnTestLoadCountFn frees_ = nullptr;
    TarnELFFreeFn free_ = nullptr;
    TarnELFGetSectionFn section_ = nullptr;
};

TEST_F(CxxElfHandle, ReleasesThroughTheServiceOnce) {
    const uint32_t loads = loads_();
    const uint32_t frees = frees_();
    {
        tarn_ci::ElfHandle elf = kernel_.loadElf(free_);
        ASSERT_TRUE(elf);
        EXPECT_EQ(loads_(), loads + 1);
        EXPECT_EQ(kernel_.liveElfHandles(), 1u);
        // The handle reads the link output's kept copy.
        const TarnELFSection text = section_(elf.get(), ".text");
        const uint8_t *kept = kernel_.get()->image->elf;
        EXPECT_GE(text.data, kept);
        EXPECT_LE(text.data + text.size, kept + kernel_.elfSize());

        tarn_ci::ElfHandle moved = std::move(elf);
        EXPECT_FALSE(elf); // NOLINT(bugprone-use-after-move): the moved-from handle is empty
        EXPECT_TRUE(moved);
        EXPECT_EQ(kernel_.liveElfHandles(), 1u);

        tarn_ci::ElfHandle second = kernel_.loadElf(free_);
        EXPECT_EQ(kernel_.liveElfHandles(), 2u);
        second = std::move(moved); // second's own handle goes here
        EXPECT_EQ(frees_(), frees + 1);
        EXPECT_EQ(kernel_.liveElfHandles(), 1u);
        EXPECT_FALSE(moved); // NOLINT(bugprone-use-after-move): the moved-from handle is empty
        elf.reset();         // empty: nothing to release
        EXPECT_EQ(frees_(), frees + 1);
    }
    EXPECT_EQ(loads_(), loads + 2);
    EXPECT_EQ(frees_(), frees + 2);
    EXPECT_EQ(kernel_.liveElfHandles(), 0u);
}

// Without a free function from the caller, the layer finds the service's.
TEST_F(CxxElfHandle, TheLayerFindsTheServicesFreeFunction) {
    const uint32_t loads = loads_();
    const uint32_t frees = frees_();
    {
        const tarn_ci::LinkOut &shared = kernel_;
        tarn_ci::ElfHandle elf = shared.loadElf();
        ASSERT_TRUE(elf);
        EXPECT_EQ(loads_(), loads + 1);
        EXPECT_EQ(kernel_.liveElfHandles(), 1u);
        EXPECT_GT(section_(elf.get(), ".text").size, 0u);
    }
    EXPECT_EQ(frees_(), frees + 1);
    EXPECT_EQ(kernel_.liveElfHandles(), 0u);
    tarn_ci::LinkOut empty;
    EXPECT_FALSE(empty.loadElf());
    EXPECT_EQ(loads_(), loads + 1);
}

// Release functions of the caller's that count, around the service's.
TarnELFFreeFn serviceFree = nullptr;
int freedByA = 0;
int freedByB = 0;
void freeThroughA(TARNELF *elf) {
    ++freedByA;
    serviceFree(elf);
}
void freeThroughB(TARNELF *elf) {
    ++freedByB;
    serviceFree(elf);
}

// The moved-from handles are what this test reads.
// NOLINTBEGIN(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
TEST_F(CxxElfHandle, HandlesWithDifferentFreeFunctionsMoveOverEachOther) {
    serviceFree = free_;
    freedByA = freedByB = 0;
    const uint32_t frees = frees_();
    {
        tarn_ci::ElfHandle a = kernel_.loadElf(freeThroughA);
        tarn_ci::ElfHandle b = kernel_.loadElf(freeThroughB);
        ASSERT_TRUE(a && b);
        a = std::move(b); // a's own handle goes through a's function
        EXPECT_EQ(freedByA, 1);
        EXPECT_EQ(freedByB, 0);
        EXPECT_EQ(kernel_.liveElfHandles(), 1u);
        tarn_ci::ElfHandle none;
        none = std::move(a); // from one with a function into one without
        EXPECT_FALSE(a);
        a = tarn_ci::ElfHandle(); // empty over empty: nothing to release
        EXPECT_EQ(freedByA + freedByB, 1);
        EXPECT_EQ(kernel_.liveElfHandles(), 1u);
    }
    EXPECT_EQ(freedByA, 1);
    EXPECT_EQ(freedByB, 1);
    EXPECT_EQ(frees_(), frees + 2);
    EXPECT_EQ(kernel_.liveElfHandles(), 0u);
}
// NOLINTEND(bugprone-use-after-move,clang-analyzer-cplusplus.Move)

TEST_F(CxxElfHandle, NoHandleWithoutAWayToReleaseIt) {
    const uint32_t loads = loads_();
    bool made = true;
    long allocations = -1;
    {
        // Nor a handle count: these calls make nothing at all.
        ci_test::AllocInjector injector;
        tarn_ci::LinkOut empty;
        made = kernel_.loadElf(nullptr) || empty.loadElf(free_);
        allocations = injector.count();
    }
    EXPECT_FALSE(made);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(loads_(), loads); // nothing was loaded that nobody could free
    EXPECT_EQ(kernel_.liveElfHandles(), 0u);
}

// The record's handle count is the one allocation loadElf makes itself:
// when it fails, no handle is made and nothing is loaded that nobody could
// count; the next call allocates it and works.
TEST_F(CxxElfHandle, NoHandleWhenItsCountCannotBeAllocated) {
    const uint32_t loads = loads_();
    bool empty = false;
    long left = -1;
    {
        ci_test::AllocInjector injector(0);
        tarn_ci::ElfHandle elf = kernel_.loadElf(free_);
        empty = !elf;
        left = injector.unreleased();
    }
    EXPECT_TRUE(empty);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(loads_(), loads);
    EXPECT_EQ(kernel_.liveElfHandles(), 0u);
    tarn_ci::ElfHandle elf = kernel_.loadElf(free_);
    EXPECT_TRUE(elf);
    EXPECT_EQ(kernel_.liveElfHandles(), 1u);
}

} // namespace
