// Streams share no state: threads that each write and read their own
// streams at the same time get exactly what a lone thread gets.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>

#include "stream/list_shapes.h"
#include "support/thread_harness.h"
#include "tarn_ci_compiler.h"

namespace {

// Eight threads each run 100 rounds of building a random list, writing it, reading it back and
// comparing, with streams and lists that stay local to the round. The threads report through one
// atomic mismatch counter, which is checked after runTogether returns.
TEST(StreamThreads, IndependentStreamsOnManyThreads) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 100;
    std::atomic<int> mismatches{0};
    ci_test::runTogether(kThreads, [&mismatches](int t) {
        // Seeds 1 to 8 give each thread its own repeatable sequence of shapes.
        std::mt19937_64 rng(static_cast<uint64_t>(t) + 1);
        // Thread t uses address 0x100 + t, so a record stamped with another thread's pointer
        // counts as a mismatch.
        void *const reader = reinterpret_cast<void *>(static_cast<uintptr_t>(t) + 0x100);
        for (int round = 0; round < kRounds; ++round) {
            const ci_test::ListShape shape = ci_test::randomShape(rng, 3);
            CiCompileOutList *list = ci_test::buildList(shape, nullptr, ci_test::callocFuncList);
            CiReadWriteStream *w = ciCreateWriteStream(nullptr);
            const uint32_t written = ciSerializeCompileOutList(w, nullptr, list);
            uint32_t size = 0;
            void *block = ciFlushWriteStream(w, &size);
            ciFreeReadWriteStream(w);

            CiReadWriteStream *r = ciCreateReadStream(block, size);
            auto *back = static_cast<CiCompileOutList *>(std::malloc(sizeof(CiCompileOutList)));
            const uint32_t read = ciSerializeCompileOutList(r, reader, back);
            ciFreeReadWriteStream(r);

            bool same = written == ci_test::serializedLength(shape) && size == written &&
                        read == written && ci_test::shapeOf(back) == shape;
            // An entry may be null and then has no userData to check. The loop ends at the first
            // mismatch.
            for (uint32_t i = 0; same && i < back->count; ++i) {
                same = back->items[i] == nullptr || back->items[i]->userData == reader;
            }
            if (!same) {
                ++mismatches;
            }
            ciFreeCompileOutList(&back);
            ciFreeCompileOutList(&list);
            std::free(block);
        }
    });
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
