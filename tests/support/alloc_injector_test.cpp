/*
 * Drives the injector through probe functions that live in another shared library, so the
 * interposed allocators are seen from outside the test executable. allocateEachKind and kExpected
 * share one fixed order, which lets a single index name the same allocation in Outcome::null, in
 * the recorded events and as failAt. Several tests copy results into locals inside the injector's
 * scope and check them after it ends, because a gtest allocation made while armed would be counted
 * and could be the one that fails. Where work must go on while armed, an AllocPause covers it.
 */
#include "support/alloc_injector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

// g++ says so with a macro, clang with a feature test.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CI_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(CI_TEST_ASAN)
#define CI_TEST_ASAN 1
#endif
#ifdef CI_TEST_ASAN
#include <sanitizer/lsan_interface.h>
#endif

extern "C" {
void *probeMalloc(size_t size);
void *probeCalloc(size_t count, size_t size);
void *probeRealloc(void *block, size_t size);
void probeFree(void *block);
void *probeNew(size_t size);
void *probeNewNothrow(size_t size);
void *probeNewArray(size_t size);
void *probeNewAligned(size_t size);
void probeDelete(void *block, size_t size);
void probeDeleteArray(void *block);
void probeDeleteAligned(void *block);
}

namespace {

using ci_test::AllocEvent;
using ci_test::AllocInjector;
using ci_test::AllocKind;
using ci_test::AllocPause;

// One allocation of each kind, made inside another shared library. Returns
// which of them answered null (or threw).
struct Outcome {
    bool null[7];
};

// All seven allocations are attempted even when one fails, so a failure never shifts the indexes
// of the later ones. Whatever was obtained is released before returning.
Outcome allocateEachKind() {
    Outcome out{};
    void *m = probeMalloc(24);
    out.null[0] = m == nullptr;
    void *c = probeCalloc(3, 40);
    out.null[1] = c == nullptr;
    // If allocation 0 failed, m is null and realloc acts as malloc, so this step is still one
    // allocation.
    void *r = probeRealloc(m, 100);
    out.null[2] = r == nullptr;
    // A failed realloc leaves the old block valid. Keeping m in that case means the probeFree
    // below releases whichever block is live.
    if (r != nullptr) {
        m = r;
    }
    void *n = nullptr;
    // The exception is swallowed so that the remaining kinds still run; n stays null and records
    // the failure.
    try {
        n = probeNew(56);
    } catch (const std::bad_alloc &) {
    }
    out.null[3] = n == nullptr;
    void *nn = probeNewNothrow(16);
    out.null[4] = nn == nullptr;
    void *na = nullptr;
    try {
        na = probeNewArray(8);
    } catch (const std::bad_alloc &) {
    }
    out.null[5] = na == nullptr;
    void *al = nullptr;
    try {
        al = probeNewAligned(128);
    } catch (const std::bad_alloc &) {
    }
    out.null[6] = al == nullptr;
    probeFree(m);
    probeFree(c);
    // A sized delete must be given the size the block was requested with, here 56 and 16 below,
    // and the aligned block has to go back through the aligned form.
    if (n != nullptr) {
        probeDelete(n, 56);
    }
    if (nn != nullptr) {
        probeDelete(nn, 16);
    }
    if (na != nullptr) {
        probeDeleteArray(na);
    }
    if (al != nullptr) {
        probeDeleteAligned(al);
    }
    return out;
}

// Sizes are those the caller asked for: calloc(3, 40) is recorded as 120, and the array, nothrow
// and aligned forms all report New. A change to allocateEachKind needs the same change here.
const AllocEvent kExpected[] = {
    {AllocKind::Malloc, 24, false},   {AllocKind::Calloc, 120, false},
    {AllocKind::Realloc, 100, false}, {AllocKind::New, 56, false},
    {AllocKind::New, 16, false},      {AllocKind::New, 8, false},
    {AllocKind::New, 128, false},
};
constexpr long kKinds = sizeof(kExpected) / sizeof(kExpected[0]);

TEST(AllocInjector, RecordsKindAndSizeOfAllocationsInsideSharedLibraries) {
    Outcome out;
    size_t n = 0;
    std::vector<AllocEvent> seen;
    long count;
    bool failed;
    {
        AllocInjector injector;
        out = allocateEachKind();
        // Read before the vector copy below, which allocates while the injector is still armed and
        // would otherwise show up as an eighth allocation.
        count = injector.count();
        failed = injector.failed();
        const AllocEvent *events = injector.events(&n);
        seen.assign(events, events + n);
    }
    // Nested calls inside the allocator (nothrow and array new go through
    // plain new, which calls malloc) are not counted again.
    ASSERT_EQ(count, kKinds);
    // Fatal rather than EXPECT because the loop indexes seen up to kKinds and would read past a
    // shorter list.
    ASSERT_EQ(n, static_cast<size_t>(kKinds));
    EXPECT_FALSE(failed);
    for (long i = 0; i < kKinds; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(out.null[i]);
        EXPECT_EQ(seen[i].kind, kExpected[i].kind);
        EXPECT_EQ(seen[i].size, kExpected[i].size);
        EXPECT_FALSE(seen[i].failed);
    }
}

TEST(AllocInjector, FailsExactlyTheChosenAllocation) {
    for (long failAt = 0; failAt < kKinds; ++failAt) {
        SCOPED_TRACE(failAt);
        Outcome out;
        bool failed;
        long count;
        AllocEvent chosen;
        {
            AllocInjector injector(failAt);
            out = allocateEachKind();
            failed = injector.failed();
            count = injector.count();
            // The event is copied by value while the injector still exists; the length is not
            // needed, so null is passed for it.
            chosen = injector.events(nullptr)[failAt];
        }
        EXPECT_TRUE(failed);
        // The failed allocation counts too, and those after it go through, so the total stays at
        // seven for every failAt.
        EXPECT_EQ(count, kKinds);
        EXPECT_TRUE(chosen.failed);
        for (long i = 0; i < kKinds; ++i) {
            EXPECT_EQ(out.null[i], i == failAt) << "allocation " << i;
        }
    }
}

TEST(AllocInjector, NothingCountedOrFailedWhenDisarmedOrPaused) {
    {
        // With index 0 chosen, even a single allocation slipping past the pause would fail and be
        // noticed.
        AllocInjector injector(0);
        {
            AllocPause pause;
            Outcome out = allocateEachKind();
            for (bool null : out.null) {
                EXPECT_FALSE(null);
            }
        }
        EXPECT_EQ(injector.count(), 0);
        EXPECT_FALSE(injector.failed());
    }
    // Disarmed again: index 0 would have failed had counting continued.
    Outcome out = allocateEachKind();
    for (bool null : out.null) {
        EXPECT_FALSE(null);
    }
}

TEST(AllocInjector, CountsOnlyTheArmingThread) {
    // Index 0 is used up by the probeMalloc on this thread further down, so the expectations after
    // it can allocate without meeting the injected failure.
    AllocInjector injector(0);
    // Starts as true so that the test fails if the thread never stores a result.
    bool otherNull = true;
    {
        AllocPause pause; // std::thread allocates its state on this thread
        std::thread other([&otherNull] {
            void *p = probeMalloc(32);
            otherNull = p == nullptr;
            probeFree(p);
        });
        other.join();
    }
    // Taken before the next probeMalloc, which is itself counted.
    long countAfterThread = injector.count();
    void *mine = probeMalloc(32);
    EXPECT_EQ(countAfterThread, 0);
    EXPECT_EQ(mine, nullptr);
    EXPECT_FALSE(otherNull);
}

TEST(AllocInjector, ForEachAllocationFailureVisitsEveryIndexThenRunsClean) {
    std::vector<long> visited;
    std::vector<bool> cleanRuns;
    long total = ci_test::forEachAllocationFailure([&](long failAt) {
        void *a = probeMalloc(8);
        void *b = probeCalloc(2, 8);
        void *c = probeNewNothrow(8);
        // Begins after the three allocations under test, so growth of the vectors is not counted.
        // It ends with the lambda, before the driver reads failed() and count(). Runs 0, 1 and 2
        // each lose one block; run 3 loses none and yields the total of 3.
        AllocPause pause;
        visited.push_back(failAt);
        cleanRuns.push_back(a != nullptr && b != nullptr && c != nullptr);
        probeFree(a);
        probeFree(b);
        if (c != nullptr) {
            probeDelete(c, 8);
        }
    });
    EXPECT_EQ(total, 3);
    EXPECT_EQ(visited, (std::vector<long>{0, 1, 2, 3}));
    EXPECT_EQ(cleanRuns, (std::vector<bool>{false, false, false, true}));
}

TEST(AllocInjector, RecordsReleasesAndCountsTheBlocksLeft) {
    std::vector<ci_test::ReleaseEvent> releases;
    const void *blocks[6];
    long unreleased;
    void *m, *n, *kept, *small, *grown;
    {
        AllocInjector injector;
        m = probeMalloc(10);
        n = probeNew(56);
        kept = probeCalloc(1, 8);
        small = probeMalloc(4);
        // Counts as allocation 4 and also as the release of small, which is why small comes first
        // in the expected releases, ahead of m.
        grown = probeRealloc(small, 4096);
        probeFree(m);
        probeDelete(n, 56);
        probeFree(grown);
        // Five blocks allocated less four released leaves one, kept, which is freed only after the
        // injector is gone.
        unreleased = injector.unreleased();
        // Index 5 is one past the five allocations and must answer null.
        for (size_t i = 0; i < 6; ++i) {
            blocks[i] = injector.block(i);
        }
        // The vector copy below allocates, so it has to be paused.
        AllocPause pause;
        size_t count = 0;
        const ci_test::ReleaseEvent *events = injector.releases(&count);
        releases.assign(events, events + count);
    }
    probeFree(kept);
    // Only pointer values are compared here; the blocks have already been freed.
    EXPECT_EQ(std::vector<const void *>(blocks, blocks + 6),
              (std::vector<const void *>{m, n, kept, small, grown, nullptr}));
    EXPECT_EQ(unreleased, 1); // kept
    ASSERT_EQ(releases.size(), 4u);
    const ci_test::ReleaseEvent expected[] = {
        {ci_test::ReleaseKind::Free, small, 0},
        {ci_test::ReleaseKind::Free, m, 0},
        {ci_test::ReleaseKind::Delete, n, 56},
        {ci_test::ReleaseKind::Free, grown, 0},
    };
    for (size_t i = 0; i < releases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(releases[i].kind, expected[i].kind);
        EXPECT_EQ(releases[i].block, expected[i].block);
        EXPECT_EQ(releases[i].size, expected[i].size);
    }
}

TEST(AllocInjector, ReallocFailureKeepsTheBlock) {
    char *block = static_cast<char *>(probeMalloc(4));
    ASSERT_NE(block, nullptr);
    block[0] = 'k';
    void *moved;
    {
        // Armed after the block was allocated, so the realloc is index 0.
        AllocInjector injector(0);
        moved = probeRealloc(block, 1 << 20);
    }
    EXPECT_EQ(moved, nullptr);
    // The caller still owns the old block after a failed realloc, so it can be read here and must
    // be freed below.
    EXPECT_EQ(block[0], 'k');
    probeFree(block);
}

#ifdef CI_TEST_ASAN
// The forwarding keeps the sanitizer's own allocator behind every block.
TEST(AllocInjectorDeathTest, SanitizerStillSeesDoubleFreeAndLeaks) {
    // This style runs the death test in a freshly executed copy of the test binary instead of
    // continuing from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            AllocInjector injector;
            void *p = probeMalloc(40);
            probeFree(p);
            probeFree(p);
        },
        "double-free");
    EXPECT_EXIT(
        {
            {
                AllocInjector injector;
                for (int i = 0; i < 64; ++i) {
                    // The results are dropped on purpose. With 64 blocks, a stale pointer left on
                    // the stack or in a register may keep one reachable, yet the leak check still
                    // finds others.
                    probeMalloc(48);
                }
            }
            std::_Exit(__lsan_do_recoverable_leak_check() != 0 ? 3 : 0);
        },
        ::testing::ExitedWithCode(3), "");
}
#endif

} // namespace
