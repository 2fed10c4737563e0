// LinkOut::loadElf() from many threads on one const owner: the first calls
// race to make the record's handle count, later ones share it, and every
// handle goes back through the service the layer found. Under TSan a racy
// count or a lost update shows; in any build the count must end at 0.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "fixtures/elf_builder.h"
#include "support/thread_harness.h"
#include "tarn_ci_compiler.hpp"

namespace {

TEST(CxxElfHandleThreads, OneOwnerLoadsHandlesFromManyThreads) {
    const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath("kernel_road.elf"));
    constexpr int kThreads = 8;
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // A fresh record each round, so that the first loadElf calls meet.
        const tarn_ci::LinkOut kernel = tarn_ci::createKernel(binary);
        ASSERT_TRUE(kernel);
        std::atomic<int> loaded{0};
        std::atomic<int> seenLive{0};
        ci_test::runTogether(kThreads, [&](int) {
            for (int i = 0; i < 4; ++i) {
                tarn_ci::ElfHandle elf = kernel.loadElf();
                if (elf) {
                    ++loaded;
                    if (kernel.liveElfHandles() >= 1) {
                        ++seenLive;
                    }
                }
            }
        });
        EXPECT_EQ(loaded.load(), kThreads * 4);
        EXPECT_EQ(seenLive.load(), kThreads * 4);
        EXPECT_EQ(kernel.liveElfHandles(), 0u);
    }
}

// Handles held across threads: all are counted before any goes.
TEST(CxxElfHandleThreads, HandlesFromManyThreadsAreAllCounted) {
    const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath("kernel_road.elf"));
    const tarn_ci::LinkOut kernel = tarn_ci::createKernel(binary);
    ASSERT_TRUE(kernel);
    constexpr int kThreads = 8;
    std::vector<tarn_ci::ElfHandle> handles(kThreads);
    ci_test::runTogether(
        kThreads, [&](int index) { handles[static_cast<size_t>(index)] = kernel.loadElf(); });
    for (const tarn_ci::ElfHandle &elf : handles) {
        EXPECT_TRUE(elf);
    }
    EXPECT_EQ(kernel.liveElfHandles(), static_cast<uint32_t>(kThreads));
    handles.clear();
    EXPECT_EQ(kernel.liveElfHandles(), 0u);
}

} // namespace
