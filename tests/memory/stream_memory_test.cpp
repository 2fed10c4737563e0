// What the streams and the serialization walk allocate: a write stream's
// storage stays within twice its bytes, a list is written with one growth
// and read back with exactly its callocs, and a flush makes one copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interface/object_allocation.h"
#include "stream/list_shapes.h"
#include "stream/streams.h"
#include "support/alloc_injector.h"
#include "support/counting_alloc.h"

namespace {

using ci_compiler::ReadStream;
using ci_compiler::WriteStream;
using ci_test::ListShape;

// compileOuts × funcs functions × args argument words.
ListShape uniformShape(uint32_t compileOuts, uint32_t funcs, uint32_t args) {
    ListShape shape(compileOuts);
    uint64_t word = 0;
    for (ci_test::OutShape &o : shape) {
        o.funcs.assign(funcs, std::vector<uint64_t>(args));
        for (auto &f : o.funcs) {
            for (uint64_t &w : f) {
                w = (word++ & 1) ? 0x821 : 0x480;
            }
        }
    }
    return shape;
}

TEST(WriteStreamMemory, CapacityStaysWithinTwiceTheBytes) {
    WriteStream stream(nullptr);
    std::vector<uint8_t> payload(4096, 0x5a);
    uint8_t *pointer = payload.data();
    uint32_t worstEntry = 0;
    long growths = 0;
    {
        ci_test::AllocInjector injector;
        // Entries of many sizes, as the compile-output walk makes them.
        for (uint32_t i = 0; i < 20000; ++i) {
            stream.serialize(&pointer, (i * 37u) % 600u, true);
            if (stream.capacity() > 2ull * stream.getSize() && worstEntry == 0) {
                worstEntry = i + 1;
            }
        }
        growths = injector.count();
    }
    EXPECT_EQ(worstEntry, 0u) << "capacity above twice the bytes after entry " << worstEntry - 1;
    EXPECT_FALSE(stream.failed());
    EXPECT_GT(stream.getSize(), 6000000u);
    EXPECT_LE(growths, 40) << "growth by doubling";
}

// The 1,000 × 4 × 32 list of the benchmarks: written with one growth to
// exactly its bytes, read back with one calloc per block of the list (the
// item array, then per compile output its record, its function list, its
// function array and one block per function) and nothing else.
TEST(ListMemory, WrittenWithOneGrowthAndReadWithItsCallocs) {
    const uint32_t outs = 1000;
    const uint32_t funcs = 4;
    const ListShape shape = uniformShape(outs, funcs, 32);
    CiCompileOutList *list = ci_test::buildList(shape, nullptr, ci_compiler::newFuncOutList);
    ASSERT_NE(list, nullptr);

    WriteStream writer(nullptr);
    uint32_t written = 0;
    long writeAllocations = 0;
    {
        ci_test::AllocInjector injector;
        written = ciSerializeCompileOutList(&writer, nullptr, list);
        writeAllocations = injector.count();
    }
    EXPECT_EQ(written, ci_test::serializedLength(shape));
    EXPECT_EQ(writeAllocations, 1);
    EXPECT_EQ(writer.capacity(), writer.getSize());

    ReadStream reader(writer.getPtr(), writer.getSize());
    auto *back = static_cast<CiCompileOutList *>(std::malloc(sizeof(CiCompileOutList)));
    ASSERT_NE(back, nullptr); // NOLINT(clang-analyzer-unix.Malloc): only a null block returns here
    uint32_t read = 0;
    long allocations = 0;
    long others = 0; // among the recorded events (the first 4096)
    {
        ci_test::AllocInjector injector;
        read = ciSerializeCompileOutList(&reader, nullptr, back);
        allocations = injector.count();
        size_t n = 0;
        const ci_test::AllocEvent *events = injector.events(&n);
        for (size_t i = 0; i < n; ++i) {
            others += events[i].kind == ci_test::AllocKind::Calloc ? 0 : 1;
        }
    }
    EXPECT_EQ(read, written);
    EXPECT_EQ(allocations, 1 + static_cast<long>(outs) * (3 + funcs));
    EXPECT_EQ(others, 0);
    ciFreeCompileOutList(&back);
    ciFreeCompileOutList(&list);
}

// A stream made and released through the exported functions gives back
// every block it took: the object and, for a write stream, its buffer at
// every size it grew to. The flushed copies are the caller's.
TEST(StreamMemory, ReleaseGivesBackEveryBlock) {
    const std::vector<uint8_t> bytes(300, 0x6D);
    for (uint32_t writes : {0u, 1u, 5u}) {
        SCOPED_TRACE(testing::Message() << writes << " writes");
        long unreleased = 0;
        void *copy = nullptr;
        {
            ci_test::AllocInjector injector;
            CiReadWriteStream *w = ciCreateWriteStream(nullptr);
            for (uint32_t i = 0; w != nullptr && i < writes; ++i) {
                w->padding(const_cast<uint8_t *>(bytes.data()), 60 * (i + 1));
            }
            uint32_t size = 0;
            copy = ciFlushWriteStream(w, &size);
            std::free(copy);
            ciFreeReadWriteStream(w);
            unreleased = injector.unreleased();
        }
        EXPECT_EQ(copy != nullptr, writes != 0);
        EXPECT_EQ(unreleased, 0);
    }
    long unreleased = 0;
    {
        ci_test::AllocInjector injector;
        CiReadWriteStream *r =
            ciCreateReadStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
        uint8_t raw[4];
        if (r != nullptr) {
            r->padding(raw, sizeof raw);
        }
        ciFreeReadWriteStream(r);
        unreleased = injector.unreleased();
    }
    EXPECT_EQ(unreleased, 0);
}

TEST(FlushMemory, OneBlockOfExactlyTheBytes) {
    const ListShape shape = uniformShape(100, 4, 32);
    CiCompileOutList *list = ci_test::buildList(shape, nullptr, ci_compiler::newFuncOutList);
    ASSERT_NE(list, nullptr);
    for (CiAllocFn fn : {static_cast<CiAllocFn>(nullptr), &ci_test::countingAlloc}) {
        SCOPED_TRACE(fn == nullptr ? "malloc" : "allocFn");
        WriteStream stream(fn);
        ASSERT_NE(ciSerializeCompileOutList(&stream, nullptr, list), 0u);
        uint32_t size = 0;
        void *block = nullptr;
        long allocations = 0;
        size_t allocated = 0;
        ci_test::allocFnCalls = 0;
        ci_test::allocFnSize = 0;
        {
            ci_test::AllocInjector injector;
            block = stream.flush(&size);
            allocations = injector.count();
            size_t n = 0;
            const ci_test::AllocEvent *events = injector.events(&n);
            allocated = n == 1 ? events[0].size : 0;
        }
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(size, stream.getSize());
        EXPECT_EQ(std::memcmp(block, stream.getPtr(), size), 0);
        // With an allocFn, its own malloc is the one allocation seen.
        EXPECT_EQ(allocations, 1);
        EXPECT_EQ(allocated, size);
        if (fn != nullptr) {
            EXPECT_EQ(ci_test::allocFnCalls, 1);
            EXPECT_EQ(ci_test::allocFnSize, size);
        }
        std::free(block);
    }
    ciFreeCompileOutList(&list);
}

} // namespace
