// The compile-output walk: exact layouts, round trips, refused lists on the
// write side, and damaged, truncated or out-of-memory reads.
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

namespace {

using ci_compiler::ReadStream;
using ci_compiler::WriteStream;
using ci_test::ListShape;
using ci_test::OutShape;
using Bytes = std::vector<uint8_t>;

void *const kWriterData = reinterpret_cast<void *>(uintptr_t{0x1122334455667788});
void *const kStampData = reinterpret_cast<void *>(uintptr_t{0x0BADC0DE});
void *const kReaderData = reinterpret_cast<void *>(uintptr_t{0xFEEDFACE});

CiCompileOutList *build(const ListShape &shape, bool emptyBlocks = false) {
    return ci_test::buildList(shape, kWriterData, ci_compiler::newFuncOutList, emptyBlocks);
}

Bytes contents(const WriteStream &w, size_t from = 0) {
    const uint8_t *p = w.getPtr();
    return p ? Bytes(p + from, p + w.getSize()) : Bytes();
}

// Writes the list into a fresh stream and returns its bytes.
Bytes serialize(CiCompileOutList *list, uint32_t *result = nullptr) {
    WriteStream w(nullptr);
    uint32_t n = ciSerializeCompileOutList(&w, kStampData, list);
    if (result != nullptr) {
        *result = n;
    }
    return contents(w);
}

// A list record the reader must overwrite without reading.
CiCompileOutList garbageList() {
    CiCompileOutList list;
    list.count = 0xDEAD;
    list.items = reinterpret_cast<CiCompileOut **>(uintptr_t{0x10});
    return list;
}

void append(Bytes &b, std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); }
void appendWord(Bytes &b, const void *p, size_t n) {
    const uint8_t *q = static_cast<const uint8_t *>(p);
    b.insert(b.end(), q, q + n);
}
void appendPointer(Bytes &b, const void *value) { appendWord(b, &value, sizeof value); }

// ------------------------------------------------------------ layouts

TEST(SerializeLayout, EmptyList) {
    CiCompileOutList *list = build({});
    uint32_t n = 0;
    Bytes bytes = serialize(list, &n);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(bytes, (Bytes{0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0x03}));

    ReadStream r(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CiCompileOutList back = garbageList();
    EXPECT_EQ(ciSerializeCompileOutList(&r, kReaderData, &back), 10u);
    EXPECT_EQ(back.count, 0u);
    EXPECT_EQ(back.items, nullptr);
    ciFreeCompileOutList(&list);
}

TEST(SerializeLayout, CompileOutputWithoutFunctions) {
    CiCompileOutList *list = build({OutShape{false, true, {}}});
    uint32_t n = 0;
    Bytes bytes = serialize(list, &n);
    ASSERT_EQ(n, 44u);
    Bytes expected;
    append(expected, {0x00, 0x04, 0, 0, 0, 1, 0, 0, 0, 0x01, 0x08, 0, 0, 0});
    appendPointer(expected, list->items[0]);
    append(expected, {0x01, 0x10, 0, 0, 0});
    appendPointer(expected, kWriterData);
    appendPointer(expected, nullptr);
    append(expected, {0x03});
    EXPECT_EQ(bytes, expected);

    ReadStream r(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CiCompileOutList back = garbageList();
    EXPECT_EQ(ciSerializeCompileOutList(&r, kReaderData, &back), 44u);
    ci_test::expectListMatches(&back, {OutShape{false, true, {}}}, kReaderData, list);
    CiCompileOutList *owned = &back;
    for (uint32_t i = 0; i < owned->count; ++i) {
        ciFreeCompileOut(&owned->items[i]);
    }
    std::free(owned->items);
    ciFreeCompileOutList(&list);
}

TEST(SerializeLayout, FunctionWithoutArguments) {
    for (bool emptyBlocks : {false, true}) {
        SCOPED_TRACE(emptyBlocks ? "zero-byte argTypes block" : "null argTypes");
        CiCompileOutList *list = build({OutShape{false, false, {{}}}}, emptyBlocks);
        Bytes bytes = serialize(list);
        ASSERT_GE(bytes.size(), 10u);
        EXPECT_EQ(Bytes(bytes.end() - 10, bytes.end()),
                  (Bytes{0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0x03}));
        EXPECT_EQ(bytes.size(), ci_test::serializedLength({OutShape{false, false, {{}}}}));

        auto *back = static_cast<CiCompileOutList *>(std::malloc(sizeof(CiCompileOutList)));
        ReadStream r(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(ciSerializeCompileOutList(&r, kReaderData, back), bytes.size());
        ci_test::expectListMatches(back, {OutShape{false, false, {{}}}}, kReaderData, list);
        ciFreeCompileOutList(&back);
        ciFreeCompileOutList(&list);
    }
}

TEST(SerializeLayout, NullEntryIsOneByte) {
    const ListShape shape = {OutShape{true, false, {}}, OutShape{false, true, {}}};
    CiCompileOutList *list = build(shape);
    uint32_t n = 0;
    Bytes bytes = serialize(list, &n);
    ASSERT_EQ(n, ci_test::serializedLength(shape));
    ASSERT_EQ(bytes.size(), 9u + 21u + 1u + 22u);
    EXPECT_EQ(bytes[30], 0x03) << "the null entry";
    EXPECT_EQ(bytes[31], 0x01) << "the next compile-output record";

    auto *back = static_cast<CiCompileOutList *>(std::malloc(sizeof(CiCompileOutList)));
    ReadStream r(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(ciSerializeCompileOutList(&r, kReaderData, back), n);
    ci_test::expectListMatches(back, shape, kReaderData);
    ciFreeCompileOutList(&back);
    ciFreeCompileOutList(&list);
}

// One compile output, one function, two words: 150 bytes.
class WorkedExample : public testing::Test {
protected:
    const uint64_t w0 = 0x0000000000000425ULL;
    const uint64_t w1 = 0x8000000000000881ULL;
    void SetUp() override {
        list = build({OutShape{false, false, {{w0, w1}}}});
        // Gap bytes carry whatever the record's memory held.
        std::memset(reinterpret_cast<uint8_t *>(list->items[0]->funcs) + 4, 0xA5, 4);
        std::memset(reinterpret_cast<uint8_t *>(list->items[0]->funcs->items) + 4, 0x5A, 4);
    }
    void TearDown() override { ciFreeCompileOutList(&list); }

    Bytes expected() const {
        const CiCompileOut *out = list->items[0];
        const CiFuncOutList *funcs = out->funcs;
        Bytes e;
        append(e, {0x00, 0x04, 0, 0, 0, 0x01, 0, 0, 0});
        append(e, {0x01, 0x08, 0, 0, 0});
        appendPointer(e, out);
        append(e, {0x01, 0x10, 0, 0, 0});
        appendPointer(e, kWriterData);
        appendPointer(e, funcs);
        append(e, {0x01, 0x10, 0, 0, 0, 0x01, 0, 0, 0, 0xA5, 0xA5, 0xA5, 0xA5});
        appendPointer(e, funcs->items);
        append(e, {0x00, 0x04, 0, 0, 0, 0x01, 0, 0, 0});
        append(e, {0x01, 0x10, 0, 0, 0, 0x02, 0, 0, 0, 0x5A, 0x5A, 0x5A, 0x5A});
        appendPointer(e, funcs->items[0].argTypes);
        append(e, {0x00, 0x04, 0, 0, 0, 0x02, 0, 0, 0});
        append(e, {0x01, 0x10, 0, 0, 0});
        appendWord(e, &w0, 8);
        appendWord(e, &w1, 8);
        append(e, {0x00, 0x08, 0, 0, 0});
        appendWord(e, &w0, 8);
        append(e, {0x00, 0x08, 0, 0, 0});
        appendWord(e, &w1, 8);
        return e;
    }

    CiCompileOutList *list = nullptr;
};

TEST_F(WorkedExample, WritesTheExactBytesAfterWhatTheStreamHeld) {
    const Bytes e = expected();
    ASSERT_EQ(e.size(), 150u);
    WriteStream w(nullptr);
    const uint8_t lead[3] = {7, 8, 9};
    ASSERT_EQ(w.padding(const_cast<uint8_t *>(lead), 3), 3u);
    EXPECT_EQ(ciSerializeCompileOutList(&w, kStampData, list), 150u);
    EXPECT_EQ(w.getSize(), 153u);
    EXPECT_EQ(contents(w, 3), e);
    EXPECT_EQ(list->items[0]->userData, kStampData);
    EXPECT_EQ(list->count, 1u) << "nothing else in the records changes";
    EXPECT_EQ(list->items[0]->funcs->items[0].argTypes[1], w1);

    // A second write carries the userData that the first one stamped.
    WriteStream again(nullptr);
    ASSERT_EQ(ciSerializeCompileOutList(&again, kReaderData, list), 150u);
    Bytes second = contents(again);
    EXPECT_EQ(std::memcmp(second.data() + 27, &kStampData, 8), 0);
    EXPECT_EQ(list->items[0]->userData, kReaderData);
}

TEST_F(WorkedExample, ReadsBackIntoNewBlocks) {
    const Bytes e = expected();
    ReadStream r(e.data(), static_cast<uint32_t>(e.size()));
    auto *back = static_cast<CiCompileOutList *>(std::malloc(sizeof(CiCompileOutList)));
    size_t n = 0;
    std::vector<ci_test::AllocEvent> events;
    uint32_t consumed;
    {
        ci_test::AllocInjector injector;
        consumed = ciSerializeCompileOutList(&r, kReaderData, back);
        const ci_test::AllocEvent *ev = injector.events(&n);
        ci_test::AllocPause pause;
        events.assign(ev, ev + n);
    }
    EXPECT_EQ(consumed, 150u);
    EXPECT_EQ(r.readPos(), 150u);
    ci_test::expectListMatches(back, {OutShape{false, false, {{w0, w1}}}}, kReaderData, list);
    // Every block from calloc, exactly the payload's size, in walk order.
    const size_t sizes[] = {8, 16, 16, 16, 16};
    ASSERT_EQ(events.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(events[i].kind, ci_test::AllocKind::Calloc) << i;
        EXPECT_EQ(events[i].size, sizes[i]) << i;
    }
    ciFreeCompileOutList(&back);
}

// ------------------------------------------------------------ round trips

TEST(SerializeRoundTrip, RandomShapesHaveTheirLengthAndReadBack) {
    std::mt19937_64 rng(20240611);
    for (int round = 0; round < 300; ++round) {
        ListShape shape = ci_test::randomShape(rng, 5);
        SCOPED_TRACE(testing::Message() << "round " << round);
        CiCompileOutList *list = build(shape, round % 2 == 1);
        uint32_t n = 0;
        Bytes bytes = serialize(list, &n);
        ASSERT_EQ(n, ci_test::serializedLength(shape));
        ASSERT_EQ(bytes.size(), n);

        ReadStream r(bytes.data(), n);
        auto *back = static_cast<CiCompileOutList *>(std::malloc(sizeof(CiCompileOutList)));
        ASSERT_EQ(ciSerializeCompileOutList(&r, kReaderData, back), n);
        ci_test::expectListMatches(back, shape, kReaderData, list);
        ciFreeCompileOutList(&back);
        ciFreeCompileOutList(&list);
    }
}

TEST(SerializeRoundTrip, TwoListsBackToBack) {
    const ListShape first = {OutShape{false, false, {{1, 2, 3}, {}}}};
    const ListShape second = {OutShape{false, true, {}}, OutShape{false, false, {{9}}}};
    CiCompileOutList *a = build(first);
    CiCompileOutList *b = build(second);
    WriteStream w(nullptr);
    const uint32_t na = ciSerializeCompileOutList(&w, kStampData, a);
    const uint32_t nb = ciSerializeCompileOutList(&w, kStampData, b);
    ASSERT_EQ(na, ci_test::serializedLength(first));
    ASSERT_EQ(nb, ci_test::serializedLength(second));
    uint32_t size = 0;
    void *block = w.flush(&size);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(size, na + nb);

    ReadStream r(block, size);
    CiCompileOutList *ra = ciNewCompileOutList(0);
    CiCompileOutList *rb = ciNewCompileOutList(0);
    std::free(ra->items);
    std::free(rb->items);
    EXPECT_EQ(ciSerializeCompileOutList(&r, kReaderData, ra), na);
    EXPECT_EQ(ciSerializeCompileOutList(&r, kReaderData, rb), nb);
    ci_test::expectListMatches(ra, first, kReaderData);
    ci_test::expectListMatches(rb, second, kReaderData);
    // The stream is used up: a third read fails and leaves its list empty.
    CiCompileOutList third = garbageList();
    EXPECT_EQ(ciSerializeCompileOutList(&r, kReaderData, &third), 0u);
    EXPECT_EQ(third.count, 0u);
    EXPECT_EQ(third.items, nullptr);
    ciFreeCompileOutList(&ra);
    ciFreeCompileOutList(&rb);
    ciFreeCompileOutList(&a);
    ciFreeCompileOutList(&b);
    std::free(block);
}

TEST(SerializeRoundTrip, NullArguments) {
    CiCompileOutList list{};
    uint8_t bytes[] = {0x02};
    ReadStream r(bytes, 1);
    WriteStream w(nullptr);
    EXPECT_EQ(ciSerializeCompileOutList(nullptr, nullptr, &list), 0u);
    EXPECT_EQ(ciSerializeCompileOutList(&r, nullptr, nullptr), 0u);
    EXPECT_EQ(ciSerializeCompileOutList(&w, nullptr, nullptr), 0u);
    EXPECT_EQ(w.getSize(), 0u);
}

// ------------------------------------------------------------ refused writes

TEST(SerializeWrite, ArraysOf4GiBOrMoreAreRefused) {
    // The walk refuses the count before the array is read, so a small array
    // stands in for the huge one.
    struct Case {
        const char *name;
        int level; // 0: list items, 1: function array, 2: argument types
        uint32_t count;
    };
    const Case cases[] = {
        {"ListItems", 0, 0x20000000u},
        {"FunctionArray", 1, 0x10000000u},
        {"ArgumentTypes", 2, 0x20000000u},
        {"ArgumentTypesMax", 2, 0xFFFFFFFFu},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CiCompileOutList *list = build({OutShape{false, false, {{5}}}});
        const uint32_t saved[3] = {list->count, list->items[0]->funcs->count,
                                   list->items[0]->funcs->items[0].argCount};
        uint32_t *field = c.level == 0   ? &list->count
                          : c.level == 1 ? &list->items[0]->funcs->count
                                         : &list->items[0]->funcs->items[0].argCount;
        *field = c.count;
        WriteStream w(nullptr);
        EXPECT_EQ(ciSerializeCompileOutList(&w, kStampData, list), 0u);
        EXPECT_TRUE(w.failed());
        uint32_t outSize = 3;
        EXPECT_EQ(w.flush(&outSize), nullptr) << "no truncated serialization";
        EXPECT_EQ(outSize, 3u);
        *field = saved[c.level];
        ciFreeCompileOutList(&list);
    }
}

TEST(SerializeWrite, MissingArrayIsRefused) {
    CiCompileOutList *list = build({OutShape{false, false, {{5, 6}}}});
    uint64_t *words = list->items[0]->funcs->items[0].argTypes;
    list->items[0]->funcs->items[0].argTypes = nullptr;
    WriteStream w(nullptr);
    EXPECT_EQ(ciSerializeCompileOutList(&w, kStampData, list), 0u);
    EXPECT_TRUE(w.failed());
    list->items[0]->funcs->items[0].argTypes = words;
    ciFreeCompileOutList(&list);
}

TEST(SerializeWrite, OutOfMemoryFailsTheStream) {
    const ListShape shape = {OutShape{false, false, {{1, 2}, {3}}}, OutShape{false, true, {}}};
    CiCompileOutList *list = build(shape);
    const long allocations = ci_test::forEachAllocationFailure([&](long) {
        WriteStream w(nullptr);
        uint32_t n = ciSerializeCompileOutList(&w, kStampData, list);
        uint32_t outSize = 11;
        void *block = w.flush(&outSize);
        ci_test::AllocPause pause;
        if (block != nullptr) {
            // The undisturbed run.
            EXPECT_EQ(n, ci_test::serializedLength(shape));
            EXPECT_EQ(outSize, n);
            std::free(block);
            return;
        }
        EXPECT_EQ(outSize, 11u);
        if (n != 0) {
            // The failure fell on the flush's block, after a good walk.
            EXPECT_EQ(n, ci_test::serializedLength(shape));
            EXPECT_FALSE(w.failed());
        } else {
            EXPECT_TRUE(w.failed());
        }
    });
    EXPECT_GT(allocations, 1);
    ciFreeCompileOutList(&list);
}

} // namespace
