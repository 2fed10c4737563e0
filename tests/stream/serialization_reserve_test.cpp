// A write grows its stream once, to exactly the bytes it then writes: the
// length it reserves is counted by the write walk itself, so it follows
// every shape the walk follows.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "interface/object_allocation.h"
#include "stream/list_shapes.h"
#include "stream/streams.h"
#include "support/alloc_injector.h"

namespace {

using ci_compiler::WriteStream;

struct Growth {
    uint32_t written = 0;
    long allocations = 0;
    ci_test::AllocEvent first{};
};

Growth write(WriteStream &w, CiCompileOutList *list) {
    Growth g;
    ci_test::AllocInjector injector;
    g.written = ciSerializeCompileOutList(&w, nullptr, list);
    g.allocations = injector.count();
    size_t n = 0;
    const ci_test::AllocEvent *events = injector.events(&n);
    if (n > 0) {
        g.first = events[0];
    }
    return g;
}

TEST(SerializeReserve, OneGrowthToExactlyTheBytesWritten) {
    // Null entries, null funcs, empty lists and arrays; every other round
    // an empty array is a zero-byte block instead of null (argTypes with
    // argCount 0, the function array of an empty function list).
    std::mt19937_64 rng(5150);
    const uint8_t lead[3] = {1, 2, 3};
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const ci_test::ListShape shape = ci_test::randomShape(rng, 6);
        CiCompileOutList *list =
            ci_test::buildList(shape, nullptr, ci_compiler::newFuncOutList, round % 2 == 1);
        ASSERT_NE(list, nullptr);
        for (uint32_t held : {0u, 3u}) {
            SCOPED_TRACE(testing::Message() << held << " bytes in the stream before");
            WriteStream w(nullptr);
            if (held != 0) {
                ASSERT_EQ(w.padding(const_cast<uint8_t *>(lead), held), held);
                ASSERT_EQ(w.capacity(), held);
            }
            const Growth g = write(w, list);
            ASSERT_GE(g.written, 10u);
            EXPECT_EQ(w.getSize(), held + g.written);
            EXPECT_EQ(g.allocations, 1);
            EXPECT_EQ(g.first.kind, ci_test::AllocKind::Realloc);
            EXPECT_EQ(g.first.size, held + g.written) << "reserved what was written";
            EXPECT_EQ(w.capacity(), w.getSize());

            // A second list into the full stream: again one growth.
            const Growth again = write(w, list);
            EXPECT_EQ(again.written, g.written);
            EXPECT_EQ(again.allocations, 1);
        }
        ciFreeCompileOutList(&list);
    }
}

} // namespace
