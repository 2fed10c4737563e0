// The read walk over bytes it cannot trust: truncated, damaged or crafted
// streams, and reads whose allocations fail. The bytes lie against an
// inaccessible page, so a read out of bounds faults in any build; run
// under ASan, these also show that nothing is leaked or freed that the walk
// did not allocate (the writer's addresses in the stream are stale).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "interface/object_allocation.h"
#include "stream/list_shapes.h"
#include "stream/streams.h"
#include "support/alloc_injector.h"
#include "support/guarded_bytes.h"

namespace {

using ci_compiler::ReadStream;
using ci_compiler::WriteStream;
using ci_test::ListShape;
using ci_test::OutShape;
using Bytes = std::vector<uint8_t>;

void *const kReaderData = reinterpret_cast<void *>(uintptr_t{0xFEEDFACE});

// The bytes of a list of this shape, written and then released, so every
// address in them is the writer's and dangling.
Bytes staleStream(const ListShape &shape) {
    CiCompileOutList *list = ci_test::buildList(shape, nullptr, ci_compiler::newFuncOutList);
    WriteStream w(nullptr);
    const uint32_t n = ciSerializeCompileOutList(&w, nullptr, list);
    Bytes bytes(w.getPtr(), w.getPtr() + n);
    ciFreeCompileOutList(&list);
    return bytes;
}

std::vector<Bytes> validStreams() {
    std::vector<Bytes> streams;
    streams.push_back(staleStream({}));
    streams.push_back(staleStream({OutShape{false, false, {{0x425, 0x881}}}}));
    streams.push_back(
        staleStream({OutShape{true, false, {}}, OutShape{false, true, {}},
                     OutShape{false, false, {{}, {7}, {1, 2, 3}}}, OutShape{false, false, {}}}));
    std::mt19937_64 rng(77);
    for (int i = 0; i < 3; ++i) {
        streams.push_back(staleStream(ci_test::randomShape(rng, 3)));
    }
    return streams;
}

// A list that a read produced: every array as long as its count says (ASan
// checks each element touched), null exactly where a count is 0, and the
// reader's userData everywhere.
void expectWellFormed(const CiCompileOutList &list) {
    if (list.count == 0) {
        EXPECT_EQ(list.items, nullptr);
        return;
    }
    ASSERT_NE(list.items, nullptr);
    for (uint32_t i = 0; i < list.count; ++i) {
        const CiCompileOut *out = list.items[i];
        if (out == nullptr) {
            continue;
        }
        EXPECT_EQ(out->userData, kReaderData);
        const CiFuncOutList *funcs = out->funcs;
        if (funcs == nullptr) {
            continue;
        }
        if (funcs->count == 0) {
            EXPECT_EQ(funcs->items, nullptr);
            continue;
        }
        ASSERT_NE(funcs->items, nullptr);
        for (uint32_t j = 0; j < funcs->count; ++j) {
            const CiFuncOut &f = funcs->items[j];
            if (f.argCount == 0) {
                EXPECT_EQ(f.argTypes, nullptr);
                continue;
            }
            ASSERT_NE(f.argTypes, nullptr);
            volatile uint64_t sink = 0;
            for (uint32_t k = 0; k < f.argCount; ++k) {
                sink = sink + f.argTypes[k];
            }
        }
    }
}

// Reads the first `length` bytes of `bytes`, set against an inaccessible
// page (so a read outside them faults in any build), into a list and checks
// the one outcome the reader allows: a well-formed list, or 0 and an empty
// list. Returns whether it read.
bool readAndCheck(const Bytes &bytes, size_t length,
                  ci_test::GuardedAt where = ci_test::GuardedAt::End) {
    const ci_test::GuardedBytes guarded(bytes.data(), length, where);
    ReadStream r(guarded.data(), static_cast<uint32_t>(length));
    auto *list = static_cast<CiCompileOutList *>(std::malloc(sizeof(CiCompileOutList)));
    list->count = 0xDEAD;
    list->items = reinterpret_cast<CiCompileOut **>(uintptr_t{0x10});
    uint32_t n;
    long unreleased;
    {
        ci_test::AllocInjector injector;
        n = ciSerializeCompileOutList(&r, kReaderData, list);
        unreleased = injector.unreleased();
    }
    if (n == 0) {
        EXPECT_EQ(unreleased, 0) << "a failed read gives back every block it made";
        EXPECT_EQ(list->count, 0u);
        EXPECT_EQ(list->items, nullptr);
        std::free(list);
        return false;
    }
    EXPECT_LE(n, length);
    EXPECT_EQ(n, r.readPos());
    expectWellFormed(*list);
    ciFreeCompileOutList(&list);
    return true;
}

TEST(SerializeHostile, EveryPrefixFails) {
    for (const Bytes &stream : validStreams()) {
        SCOPED_TRACE(testing::Message() << "stream of " << stream.size() << " bytes");
        ASSERT_TRUE(readAndCheck(stream, stream.size()));
        for (size_t length = 0; length < stream.size(); ++length) {
            for (ci_test::GuardedAt where : ci_test::kGuardedPlacements) {
                EXPECT_FALSE(readAndCheck(stream, length, where))
                    << "prefix of " << length << ", " << ci_test::guardedAtName(where);
            }
        }
    }
}

TEST(SerializeHostile, EverySingleByteChange) {
    int reads = 0, rejected = 0;
    for (const Bytes &stream : validStreams()) {
        SCOPED_TRACE(testing::Message() << "stream of " << stream.size() << " bytes");
        for (size_t at = 0; at < stream.size(); ++at) {
            const uint8_t b = stream[at];
            const uint8_t values[] = {0x00, 0xFF, static_cast<uint8_t>(b + 1),
                                      static_cast<uint8_t>(b ^ 0x80),
                                      static_cast<uint8_t>(b ^ 0x01)};
            for (uint8_t v : values) {
                if (v == b) {
                    continue;
                }
                Bytes damaged = stream;
                damaged[at] = v;
                SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int(v));
                if (readAndCheck(damaged, damaged.size())) {
                    ++reads;
                } else {
                    ++rejected;
                }
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
    // Both outcomes occur: words and stale addresses may change freely,
    // markers and counts may not.
    EXPECT_GT(reads, 0);
    EXPECT_GT(rejected, 0);
}

// Streams no writer produces, built by hand.
struct Crafted {
    const char *name;
    Bytes bytes;
};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes &p : parts) {
        b.insert(b.end(), p.begin(), p.end());
    }
    return b;
}
const Bytes kStale = {0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41};
const Bytes kNull8 = Bytes(8, 0);

TEST(SerializeHostile, CraftedStreamsFailWithoutLargeAllocations) {
    // clang-format off
    const Crafted cases[] = {
        // count 0x1FFFFFFF: an item array of 0xFFFFFFF8 bytes that the
        // stream does not hold.
        {"HugeListCount", {0x00, 0x04, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x1F,
                           0x01, 0xF8, 0xFF, 0xFF, 0xFF, 0x00}},
        // count 0x20000000: count x 8 is 2^32, 0 in 32 bits, and must not
        // pass for an empty array.
        {"ListCountWrapsToZero", {0x00, 0x04, 0, 0, 0, 0, 0, 0, 0x20, 0x03}},
        // count 1 with a null item array.
        {"CountWithNullItems", {0x00, 0x04, 0, 0, 0, 1, 0, 0, 0, 0x03}},
        // count 1 with an item array entry of size 0.
        {"CountWithEmptyItems", {0x00, 0x04, 0, 0, 0, 1, 0, 0, 0, 0x01, 0, 0, 0, 0}},
        // One stale compile output whose record entry is missing.
        {"RecordMissing", cat({{0x00, 0x04, 0, 0, 0, 1, 0, 0, 0, 0x01, 0x08, 0, 0, 0}, kStale,
                               {0x03}})},
        // The record's stale funcs is set but the function list is null.
        {"FuncsNullButStaleSet", cat({{0x00, 0x04, 0, 0, 0, 1, 0, 0, 0, 0x01, 0x08, 0, 0, 0},
                                      kStale, {0x01, 0x10, 0, 0, 0}, kNull8, kStale, {0x03}})},
        // Function count 0x10000000 (x 16 wraps to 0) with an empty array.
        {"FunctionCountWraps",
         cat({{0x00, 0x04, 0, 0, 0, 1, 0, 0, 0, 0x01, 0x08, 0, 0, 0}, kStale,
              {0x01, 0x10, 0, 0, 0}, kNull8, kStale,
              {0x01, 0x10, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, kStale,
              {0x00, 0x04, 0, 0, 0, 0, 0, 0, 0x10, 0x03}})},
        // A function whose argument count disagrees with its array.
        {"ArgCountDisagrees",
         cat({{0x00, 0x04, 0, 0, 0, 1, 0, 0, 0, 0x01, 0x08, 0, 0, 0}, kStale,
              {0x01, 0x10, 0, 0, 0}, kNull8, kStale,
              {0x01, 0x10, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, kStale,
              {0x00, 0x04, 0, 0, 0, 1, 0, 0, 0},
              {0x01, 0x10, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, kStale,
              {0x00, 0x04, 0, 0, 0, 3, 0, 0, 0},
              {0x01, 0x10, 0, 0, 0}, Bytes(16, 0)})},
        // The last argument word is cut short: every block so far is
        // released, the stale addresses are not.
        {"LastWordCut",
         cat({{0x00, 0x04, 0, 0, 0, 2, 0, 0, 0, 0x01, 0x10, 0, 0, 0}, kStale, kStale,
              {0x01, 0x10, 0, 0, 0}, kNull8, kStale,
              {0x01, 0x10, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, kStale,
              {0x00, 0x04, 0, 0, 0, 2, 0, 0, 0},
              {0x01, 0x20, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, kStale,
              {1, 0, 0, 0, 0, 0, 0, 0}, kStale,
              {0x00, 0x04, 0, 0, 0, 1, 0, 0, 0}, {0x01, 0x08, 0, 0, 0}, Bytes(8, 9),
              {0x00, 0x08, 0, 0, 0}, Bytes(8, 9),
              {0x00, 0x04, 0, 0, 0, 1, 0, 0, 0}, {0x01, 0x08, 0, 0, 0}, Bytes(8, 9),
              {0x00, 0x08, 0, 0, 0, 9, 9, 9}})},
    };
    // clang-format on
    for (const Crafted &c : cases) {
        SCOPED_TRACE(c.name);
        const ci_test::GuardedBytes bytes(c.bytes.data(), c.bytes.size(), ci_test::GuardedAt::End);
        ReadStream r(bytes.data(), static_cast<uint32_t>(bytes.size()));
        CiCompileOutList list{7, reinterpret_cast<CiCompileOut **>(uintptr_t{0x10})};
        uint32_t n;
        size_t events = 0;
        size_t largest = 0;
        long unreleased;
        {
            ci_test::AllocInjector injector;
            n = ciSerializeCompileOutList(&r, kReaderData, &list);
            unreleased = injector.unreleased();
            const ci_test::AllocEvent *ev = injector.events(&events);
            for (size_t i = 0; i < events; ++i) {
                largest = ev[i].size > largest ? ev[i].size : largest;
            }
        }
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(list.count, 0u);
        EXPECT_EQ(list.items, nullptr);
        EXPECT_TRUE(r.failed());
        EXPECT_LE(largest, c.bytes.size()) << "no block larger than the stream";
        EXPECT_EQ(unreleased, 0);
    }
}

TEST(SerializeHostile, EveryAllocationOfAReadFailsInTurn) {
    for (const Bytes &stream : validStreams()) {
        SCOPED_TRACE(testing::Message() << "stream of " << stream.size() << " bytes");
        for (long failAt = 0;; ++failAt) {
            SCOPED_TRACE(testing::Message() << "allocation " << failAt << " fails");
            ReadStream r(stream.data(), static_cast<uint32_t>(stream.size()));
            CiCompileOutList list{0xDEAD, reinterpret_cast<CiCompileOut **>(uintptr_t{0x10})};
            uint32_t n;
            bool reached;
            long unreleased;
            {
                ci_test::AllocInjector injector(failAt);
                n = ciSerializeCompileOutList(&r, kReaderData, &list);
                reached = injector.failed();
                unreleased = injector.unreleased();
            }
            if (!reached) {
                // The undisturbed run reads the whole stream.
                EXPECT_EQ(n, stream.size());
                EXPECT_EQ(unreleased, failAt);
                expectWellFormed(list);
                for (uint32_t i = 0; i < list.count; ++i) {
                    ciFreeCompileOut(&list.items[i]);
                }
                std::free(list.items);
                break;
            }
            EXPECT_EQ(n, 0u);
            EXPECT_EQ(list.count, 0u);
            EXPECT_EQ(list.items, nullptr);
            EXPECT_TRUE(r.failed());
            EXPECT_EQ(unreleased, 0);
            if (HasFailure()) {
                return;
            }
        }
    }
}

} // namespace
