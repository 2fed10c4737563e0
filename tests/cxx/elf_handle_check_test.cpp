// The live-handle check of ElfHandle, built once with NDEBUG and once
// without (the check must not depend on it): a LinkOut that lets go of its
// record while a handle on it lives stops the program, and one that only
// moves, into a growing std::vector, out of a function or onto itself, keeps
// its handles good. Under ASan a handle that wrote into a moved-from or
// freed owner stops the test.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "fixtures/elf_builder.h"
#include "tarn_ci_compiler.hpp"
#include "tarn_elf_service.h"

namespace {

struct Service {
    TarnELFFreeFn free = nullptr;
    TarnELFGetSectionSizeFn sectionSize = nullptr;
};

Service service() {
    Service s;
    if (void *lib = dlopen(TARN_ELF_SERVICE_FILE, RTLD_LAZY)) {
        s.free = reinterpret_cast<TarnELFFreeFn>(dlsym(lib, TARN_ELF_FREE_NAME));
        s.sectionSize =
            reinterpret_cast<TarnELFGetSectionSizeFn>(dlsym(lib, TARN_ELF_GET_SECTION_SIZE_NAME));
    }
    return s;
}

tarn_ci::LinkOut roadKernel() {
    return tarn_ci::createKernel(ci_test::readFile(ci_test::fixturePath("kernel_road.elf")));
}

constexpr const char *kMessage = "an ElfHandle outlives the LinkOut record it came from";

TEST(CxxElfHandleCheck, ReleasingARecordUnderALiveHandleIsCaught) {
    // Fork only: re-running the executable fails where it runs under an
    // emulator (the aarch64 build under qemu).
    GTEST_FLAG_SET(death_test_style, "fast");
    const TarnELFFreeFn freeFn = service().free;
    ASSERT_NE(freeFn, nullptr);
    const struct {
        const char *name;
        void (*misuse)(tarn_ci::LinkOut &kernel);
    } cases[] = {
        {"destroyed", [](tarn_ci::LinkOut &kernel) { kernel.~LinkOut(); }},
        {"reset", [](tarn_ci::LinkOut &kernel) { kernel.reset(); }},
        {"released", [](tarn_ci::LinkOut &kernel) { (void)kernel.release(); }},
        {"assigned to", [](tarn_ci::LinkOut &kernel) { kernel = tarn_ci::LinkOut(); }},
        {"moved, then the new owner reset",
         [](tarn_ci::LinkOut &kernel) {
             tarn_ci::LinkOut other = std::move(kernel);
             other.reset();
         }},
        {"move-assigned, then the new owner reset",
         [](tarn_ci::LinkOut &kernel) {
             tarn_ci::LinkOut other = roadKernel();
             other = std::move(kernel);
             other.reset();
         }},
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

// The moved-from owners are what this test reads.
// NOLINTBEGIN(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
TEST(CxxElfHandleCheck, OwnersMoveFreelyWhileHandlesLive) {
    const Service s = service();
    ASSERT_NE(s.free, nullptr);
    ASSERT_NE(s.sectionSize, nullptr);

    // A vector that grows while a handle on its first element is live: the
    // record's count moves with the record.
    std::vector<tarn_ci::LinkOut> kernels;
    kernels.push_back(roadKernel());
    ASSERT_TRUE(kernels.front());
    const CiLinkOut *record = kernels.front().get();
    tarn_ci::ElfHandle elf = kernels.front().loadElf(s.free);
    ASSERT_TRUE(elf);
    const uint64_t text = s.sectionSize(elf.get(), ".text");
    EXPECT_GT(text, 0u);
    for (int i = 0; i < 32; ++i) {
        kernels.push_back(roadKernel());
    }
    EXPECT_EQ(kernels.front().get(), record);
    EXPECT_EQ(kernels.front().liveElfHandles(), 1u);
    EXPECT_EQ(s.sectionSize(elf.get(), ".text"), text);

    // Out of a function, onto itself, and a second handle from the new owner.
    auto passOn = [](tarn_ci::LinkOut owner) { return owner; };
    tarn_ci::LinkOut moved = passOn(std::move(kernels.front()));
    tarn_ci::LinkOut &self = moved;
    moved = std::move(self);
    EXPECT_FALSE(kernels.front());
    EXPECT_EQ(kernels.front().liveElfHandles(), 0u);
    EXPECT_EQ(moved.liveElfHandles(), 1u);
    tarn_ci::ElfHandle second = moved.loadElf(s.free);
    EXPECT_EQ(moved.liveElfHandles(), 2u);
    // Assigned over another owner, the record brings its count along.
    tarn_ci::LinkOut assigned = roadKernel();
    assigned = std::move(moved);
    EXPECT_EQ(assigned.liveElfHandles(), 2u);
    EXPECT_EQ(moved.liveElfHandles(), 0u);
    moved = std::move(assigned);
    tarn_ci::ElfHandle &selfHandle = second;
    second = std::move(selfHandle);
    EXPECT_TRUE(second);
    EXPECT_EQ(moved.liveElfHandles(), 2u);

    // Released in order: handles first, then every record.
    elf.reset();
    second.reset();
    EXPECT_EQ(moved.liveElfHandles(), 0u);
    moved.reset();
    kernels.clear();
    EXPECT_FALSE(moved);
}
// NOLINTEND(bugprone-use-after-move,clang-analyzer-cplusplus.Move)

TEST(CxxElfHandleCheck, HandleReleasedFirstPasses) {
    const TarnELFFreeFn freeFn = service().free;
    ASSERT_NE(freeFn, nullptr);
    tarn_ci::LinkOut kernel = roadKernel();
    tarn_ci::ElfHandle elf = kernel.loadElf(freeFn);
    ASSERT_TRUE(elf);
    elf.reset();
    tarn_ci::LinkOut moved = std::move(kernel);
    CiLinkOut *raw = moved.release(); // no live handle: the record may go
    ASSERT_NE(raw, nullptr);
    ciFreeLinkOut(&raw);
    EXPECT_FALSE(moved);
}

} // namespace
