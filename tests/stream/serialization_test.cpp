// The compile-output walk: exact layouts, round trips, refused lists on the
// write side, and damaged, truncated or out-of-memory reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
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

void appendWord(Bytes &b, const void *p, size_t n) {
    const uint8_t *q = static_cast<const uint8_t *>(p);
    b.insert(b.end(), q, q + n);
}
void appendPointer(Bytes &b, const void *value) {
    appendWord(b, &value, sizeof value);
}

// ------------------------------------------------------------ layouts

// One run of an expected stream: literal bytes, or an 8-byte value that the
// built list decides (the writer's addresses, the earlier userData).
struct Piece {
    enum Kind { Literal, Item, Funcs, FuncArray, ArgTypes, UserData } kind;
    Bytes bytes; // Literal
    uint32_t out = 0;
    uint32_t func = 0;
};

Piece lit(std::initializer_list<uint8_t> bytes) {
    return Piece{Piece::Literal, Bytes(bytes)};
}
Piece lit(const Bytes &bytes) {
    return Piece{Piece::Literal, bytes};
}
// Element `out` of the list's items.
Piece item(uint32_t out) {
    return Piece{Piece::Item, {}, out};
}
// The funcs pointer of compile output `out`, its function array, and the
// argTypes pointer of its function `func`.
Piece funcs(uint32_t out) {
    return Piece{Piece::Funcs, {}, out};
}
Piece funcArray(uint32_t out) {
    return Piece{Piece::FuncArray, {}, out};
}
Piece argTypes(uint32_t out, uint32_t func) {
    return Piece{Piece::ArgTypes, {}, out, func};
}
// The compile output's userData as it was before the write.
Piece userData() {
    return Piece{Piece::UserData, {}};
}

Bytes render(const std::vector<Piece> &pieces, const CiCompileOutList *list, void *earlier) {
    Bytes e;
    for (const Piece &p : pieces) {
        switch (p.kind) {
        case Piece::Literal:
            e.insert(e.end(), p.bytes.begin(), p.bytes.end());
            break;
        case Piece::Item:
            appendPointer(e, list->items[p.out]);
            break;
        case Piece::Funcs:
            appendPointer(e, list->items[p.out]->funcs);
            break;
        case Piece::FuncArray:
            appendPointer(e, list->items[p.out]->funcs->items);
            break;
        case Piece::ArgTypes:
            appendPointer(e, list->items[p.out]->funcs->items[p.func].argTypes);
            break;
        case Piece::UserData:
            appendPointer(e, earlier);
            break;
        }
    }
    return e;
}

// Gap bytes carry whatever the record's memory held: a mark of their own in
// every function list (A5) and every function (5A).
void markGaps(CiCompileOutList *list) {
    for (uint32_t i = 0; i < list->count; ++i) {
        CiCompileOut *out = list->items[i];
        if (out == nullptr || out->funcs == nullptr) {
            continue;
        }
        std::memset(reinterpret_cast<uint8_t *>(out->funcs) + 4, 0xA5, 4);
        for (uint32_t j = 0; j < out->funcs->count; ++j) {
            std::memset(reinterpret_cast<uint8_t *>(&out->funcs->items[j]) + 4, 0x5A, 4);
        }
    }
}

const uint64_t kW0 = 0x0000000000000425ULL;
const uint64_t kW1 = 0x8000000000000881ULL;

struct LayoutCase {
    const char *name;
    ListShape shape;
    bool emptyBlocks; // empty arrays are zero-byte blocks, not null
    size_t length;
    std::vector<Piece> bytes;
    std::vector<size_t> callocs; // the read's blocks, in walk order
};

void PrintTo(const LayoutCase &c, std::ostream *os) {
    *os << c.name;
}

const Bytes kNull8(8, 0);

// Runs that recur: a count entry of n, the marker and size word of a
// 16-byte record entry, a record's count of n with its marked gap.
Bytes count(uint8_t n) {
    return {0x00, 0x04, 0, 0, 0, n, 0, 0, 0};
}
const Bytes kRecord = {0x01, 0x10, 0, 0, 0};
Bytes listGap(uint8_t n) {
    return {n, 0, 0, 0, 0xA5, 0xA5, 0xA5, 0xA5};
}
Bytes funcGap(uint8_t n) {
    return {n, 0, 0, 0, 0x5A, 0x5A, 0x5A, 0x5A};
}
Bytes wordBytes(uint64_t w) {
    Bytes b;
    appendWord(b, &w, 8);
    return b;
}

std::vector<LayoutCase> layoutCases() {
    const OutShape noFuncs{false, true, {}};
    const OutShape nullEntry{true, false, {}};
    const OutShape oneFuncNoArgs{false, false, {{}}};
    const OutShape noFunctions{false, false, {}};
    // clang-format off
    const std::vector<Piece> oneFuncNoArgsBytes = {
        lit(count(1)),
        lit({0x01, 0x08, 0, 0, 0}), item(0),
        lit(kRecord), userData(), funcs(0),
        lit(kRecord), lit(listGap(1)), funcArray(0),
        lit(count(1)),
        lit(kRecord), lit(funcGap(0)), argTypes(0, 0),
        // The function: 10 bytes, its count and an empty argument array.
        lit(count(0)), lit({0x03}),
    };
    const std::vector<Piece> noFunctionsBytes = {
        lit(count(1)),
        lit({0x01, 0x08, 0, 0, 0}), item(0),
        lit(kRecord), userData(), funcs(0),
        lit(kRecord), lit(listGap(0)), funcArray(0),
        lit(count(0)), lit({0x03}),
    };
    return {
        // 10 bytes: the count and an empty item array.
        {"EmptyList", {}, false, 10, {lit(count(0)), lit({0x03})}, {}},
        // 22 bytes for the compile output: its record and an empty entry.
        {"CompileOutputWithoutFunctions",
         {noFuncs},
         false,
         44,
         {lit(count(1)), lit({0x01, 0x08, 0, 0, 0}), item(0),
          lit(kRecord), userData(), lit(kNull8),
          lit({0x03})},
         {8, 16}},
        {"NullEntryIsOneByte",
         {nullEntry, noFuncs},
         false,
         53,
         {lit(count(2)), lit({0x01, 0x10, 0, 0, 0}), lit(kNull8), item(1),
          lit({0x03}), // the null entry
          lit(kRecord), userData(), lit(kNull8), lit({0x03})},
         {16, 16}},
        {"FunctionWithoutArgumentsNullArgTypes", {oneFuncNoArgs}, false, 104, oneFuncNoArgsBytes,
         {8, 16, 16, 16}},
        {"FunctionWithoutArgumentsZeroByteArgTypes", {oneFuncNoArgs}, true, 104, oneFuncNoArgsBytes,
         {8, 16, 16, 16}},
        {"FunctionListWithoutFunctionsNullArray", {noFunctions}, false, 74, noFunctionsBytes, {8, 16, 16}},
        {"FunctionListWithoutFunctionsZeroByteArray", {noFunctions}, true, 74, noFunctionsBytes,
         {8, 16, 16}},
        // One compile output, one function, two words: 150 bytes.
        {"WorkedExample",
         {OutShape{false, false, {{kW0, kW1}}}},
         false,
         150,
         {lit(count(1)),                                  // 0   list count
          lit({0x01, 0x08, 0, 0, 0}), item(0),            // 9   item pointer array
          lit(kRecord), userData(), funcs(0),             // 22  compile-output record
          lit(kRecord), lit(listGap(1)), funcArray(0),    // 43  function list record
          lit(count(1)),                                  // 64  function count
          lit(kRecord), lit(funcGap(2)), argTypes(0, 0),  // 73  function array
          lit(count(2)),                                  // 94  argument count
          lit(kRecord), lit(wordBytes(kW0)), lit(wordBytes(kW1)), // 103 argument type array
          lit({0x00, 0x08, 0, 0, 0}), lit(wordBytes(kW0)),        // 124 argument type word
          lit({0x00, 0x08, 0, 0, 0}), lit(wordBytes(kW1))},       // 137 argument type word
         {8, 16, 16, 16, 16}},
    };
    // clang-format on
}

class Layouts : public testing::TestWithParam<LayoutCase> {};

// Written after what the stream held, the list is exactly the case's bytes
// and is left as it was but for the userData stamp; a second write carries
// that stamp; the bytes read back into new blocks, one calloc each, with
// the reader's userData.
TEST_P(Layouts, WriteTheExactBytesAndReadBack) {
    const LayoutCase &c = GetParam();
    CiCompileOutList *list = build(c.shape, c.emptyBlocks);
    ASSERT_NE(list, nullptr);
    markGaps(list);
    const Bytes expected = render(c.bytes, list, kWriterData);
    ASSERT_EQ(expected.size(), c.length);
    EXPECT_EQ(expected.size(), ci_test::serializedLength(c.shape));

    WriteStream w(nullptr);
    const uint8_t lead[3] = {7, 8, 9};
    ASSERT_EQ(w.padding(const_cast<uint8_t *>(lead), 3), 3u);
    EXPECT_EQ(ciSerializeCompileOutList(&w, kStampData, list), expected.size());
    EXPECT_EQ(w.getSize(), 3 + expected.size());
    EXPECT_EQ(contents(w, 3), expected);
    EXPECT_EQ(ci_test::shapeOf(list), c.shape) << "nothing but userData changes";
    for (uint32_t i = 0; i < list->count; ++i) {
        if (list->items[i] != nullptr) {
            EXPECT_EQ(list->items[i]->userData, kStampData) << "compile output " << i;
        }
    }

    WriteStream again(nullptr);
    EXPECT_EQ(ciSerializeCompileOutList(&again, kReaderData, list), expected.size());
    EXPECT_EQ(contents(again), render(c.bytes, list, kStampData));

    ReadStream r(expected.data(), static_cast<uint32_t>(expected.size()));
    auto *back = static_cast<CiCompileOutList *>(std::malloc(sizeof(CiCompileOutList)));
    ASSERT_NE(back, nullptr); // NOLINT(clang-analyzer-unix.Malloc): only a null block returns here
    *back = garbageList();
    std::vector<ci_test::AllocEvent> events;
    uint32_t consumed = 0;
    {
        ci_test::AllocInjector injector;
        consumed = ciSerializeCompileOutList(&r, kReaderData, back);
        size_t n = 0;
        const ci_test::AllocEvent *ev = injector.events(&n);
        ci_test::AllocPause pause;
        events.assign(ev, ev + n);
    }
    EXPECT_EQ(consumed, expected.size());
    EXPECT_EQ(r.readPos(), expected.size());
    ci_test::expectListMatches(back, c.shape, kReaderData, list);
    std::vector<size_t> sizes;
    for (const ci_test::AllocEvent &e : events) {
        EXPECT_EQ(e.kind, ci_test::AllocKind::Calloc);
        sizes.push_back(e.size);
    }
    EXPECT_EQ(sizes, c.callocs);
    ciFreeCompileOutList(&back);
    ciFreeCompileOutList(&list);
}

INSTANTIATE_TEST_SUITE_P(Serialize, Layouts, testing::ValuesIn(layoutCases()),
                         [](const testing::TestParamInfo<LayoutCase> &info) {
                             return std::string(info.param.name);
                         });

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
    // The record a read needs: zeroed, from the platform allocator.
    auto *ra = static_cast<CiCompileOutList *>(std::calloc(1, sizeof(CiCompileOutList)));
    auto *rb = static_cast<CiCompileOutList *>(std::calloc(1, sizeof(CiCompileOutList)));
    ASSERT_NE(ra, nullptr);
    ASSERT_NE(rb, nullptr);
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
    // The shape gives one compile output with one function; the analyzer
    // follows paths of the builder that this shape does not take.
    // NOLINTNEXTLINE(clang-analyzer-core.NullDereference,clang-analyzer-core.uninitialized.Assign)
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
