// The queries over hand-built records and over a link output from kernel
// creation, through the shared library. Info records are pre-filled with a
// byte pattern and compared byte by byte with what the query must leave.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/elf_builder.h"
#include "records/record_builder.h"
#include "support/alloc_injector.h"
#include "tarn_ci_compiler.h"

namespace {

using ci_test::RecordBuilder;

constexpr uint64_t k2To32 = uint64_t{1} << 32;

// ------------------------------------------------------------ list access
// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): fields in reading order
struct BoundsCase {
    uint32_t count;
    uint64_t index;
    bool inRange;
};

const BoundsCase kBounds[] = {
    {1, 0, true},
    {3, 2, true},
    {3, 3, false}, // index equal to count
    {1, 2, false},
    {1, k2To32, false},     // low 32 bits are 0: a cut index would hit entry 0
    {3, k2To32 + 1, false}, // low 32 bits are 1
    {1, ~uint64_t{0}, false},
    {0, 0, false},
};

// Prints the fields, not the bytes: the padding between them is never set.
void PrintTo(const BoundsCase &c, std::ostream *os) {
    *os << "count " << c.count << ", index " << c.index;
}

class ListBounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(ListBounds, GetAndSetAnswerOnlyBelowCount) {
    const BoundsCase c = GetParam();
    RecordBuilder builder;
    // The array holds one entry past the count (a caller may lower the
    // count by hand), so a read or a write one past the end shows.
    std::vector<CiCompileOut *> entries;
    for (uint32_t i = 0; i <= c.count; ++i) {
        entries.push_back(builder.compileOut(nullptr, nullptr));
    }
    CiCompileOutList *list = builder.list(entries);
    list->count = c.count;
    CiCompileOut *replacement = builder.compileOut(nullptr, nullptr);

    CiCompileOut *got = ciGetCompileOut(list, c.index);
    EXPECT_EQ(got, c.inRange ? entries[c.index] : nullptr);

    // Setting never releases: no free or delete while it runs.
    size_t releases;
    {
        ci_test::AllocInjector injector;
        ciSetCompileOut(list, c.index, replacement);
        injector.releases(&releases);
    }
    EXPECT_EQ(releases, 0u);
    for (uint32_t i = 0; i <= c.count; ++i) {
        CiCompileOut *want = c.inRange && i == c.index ? replacement : entries[i];
        EXPECT_EQ(list->items[i], want) << "entry " << i;
    }
    if (c.inRange) {
        // The replaced compile output is still the caller's and still whole.
        CiCompileOut *old = entries[c.index];
        EXPECT_EQ(old->funcs, nullptr);
        ciFreeCompileOut(&old);
    } else {
        ciFreeCompileOut(&replacement);
    }
    list->count = c.count + 1; // the whole array, for its release
    ciFreeCompileOutList(&list);
}

INSTANTIATE_TEST_SUITE_P(Records, ListBounds, ::testing::ValuesIn(kBounds));

TEST(ListAccess, NullListIsEmpty) {
    EXPECT_EQ(ciGetCompileOutCount(nullptr), 0u);
    EXPECT_EQ(ciGetCompileOut(nullptr, 0), nullptr);
    ciSetCompileOut(nullptr, 0, nullptr); // nothing to write to
}

// A count with no array behind it (a caller's half-built list): nothing
// to read or write, for every index below the count too.
TEST(ListAccess, CountWithoutItemsHasNoEntries) {
    RecordBuilder builder;
    CiCompileOutList *list = builder.listWithoutItems(3);
    CiCompileOut *entry = builder.compileOut(nullptr, nullptr);
    EXPECT_EQ(ciGetCompileOutCount(list), 3u);
    for (uint64_t index : {uint64_t{0}, uint64_t{2}, uint64_t{3}}) {
        EXPECT_EQ(ciGetCompileOut(list, index), nullptr) << "index " << index;
        ciSetCompileOut(list, index, entry);
        EXPECT_EQ(list->items, nullptr) << "index " << index;
        EXPECT_EQ(list->count, 3u) << "index " << index;
    }
    ciFreeCompileOut(&entry);
    ciFreeCompileOutList(&list);
}

TEST(ListAccess, BinaryCompileOutIsEntryZeroOrNull) {
    RecordBuilder builder;
    CiCompileOut *entry = builder.compileOut(nullptr, nullptr);
    CiCompileOutList *list = builder.list({entry});
    CiLinkOut *linkOut = builder.linkOut(RecordBuilder::LinkShape{}, list);
    EXPECT_EQ(ciGetBinaryCompileOut(linkOut), entry);

    EXPECT_EQ(ciGetBinaryCompileOut(nullptr), nullptr);
    linkOut->compileOuts = nullptr;
    EXPECT_EQ(ciGetBinaryCompileOut(linkOut), nullptr);
    linkOut->compileOuts = list;
    CiCompileOut **items = list->items;
    list->items = nullptr;
    EXPECT_EQ(ciGetBinaryCompileOut(linkOut), nullptr);
    list->items = items;
    list->count = 0; // entry 0 of an empty array is never read
    EXPECT_EQ(ciGetBinaryCompileOut(linkOut), nullptr);
    list->count = 1;
    ciFreeLinkOut(&linkOut);
}

// ------------------------------------------------------------ info records
// The bytes a query must leave: the pattern wherever it writes nothing.
class Expected {
public:
    Expected(size_t size, uint8_t pattern) : bytes_(size, pattern) {}
    template <class T> Expected &at(size_t offset, T value) {
        // T is at times a pointer: the bytes are the pointer's own.
        // NOLINTNEXTLINE(bugprone-sizeof-expression)
        std::memcpy(bytes_.data() + offset, &value, sizeof value);
        return *this;
    }
    Expected &zero(size_t from, size_t to) {
        std::memset(bytes_.data() + from, 0, to - from);
        return *this;
    }
    void check(const void *record) const {
        const auto *actual = static_cast<const uint8_t *>(record);
        for (size_t i = 0; i < bytes_.size(); ++i) {
            EXPECT_EQ(actual[i], bytes_[i]) << "byte " << i;
        }
    }

private:
    std::vector<uint8_t> bytes_;
};

template <class Info> Info patterned(uint8_t pattern) {
    Info info;
    std::memset(&info, pattern, sizeof info);
    return info;
}

class InfoRecords : public ::testing::TestWithParam<uint8_t> {
protected:
    void SetUp() override {
        funcs_ = builder_.funcs({{CI_TY_INT32, CI_TY_POINTER | CI_TY_FLOAT, CI_TY_J64},
                                 {},
                                 {CI_TY_UNSIGNED | CI_TY_INT8}});
        compileOut_ = builder_.compileOut(nullptr, funcs_);
    }
    void TearDown() override { ciFreeCompileOut(&compileOut_); }

    RecordBuilder builder_;
    CiFuncOutList *funcs_ = nullptr;
    CiCompileOut *compileOut_ = nullptr;
};

TEST_P(InfoRecords, CompileOutInfo) {
    const uint8_t p = GetParam();
    auto info = patterned<CiCompileOutInfo>(p);
    ciGetCompileOutInfo(&info, compileOut_);
    EXPECT_EQ(info.funcCount, 3u);
    EXPECT_EQ(info.funcs, funcs_->items);
    // Bytes 4..7 and 20..23 are alignment gaps and keep the pattern.
    Expected(sizeof info, p)
        .at<uint32_t>(0, 3)
        .at(8, funcs_->items)
        .zero(16, 20)
        .zero(24, 72)
        .check(&info);

    // No compile output, or one without functions: an empty description.
    CiCompileOut noFuncs{nullptr, nullptr};
    for (const CiCompileOut *empty : {static_cast<const CiCompileOut *>(nullptr),
                                      static_cast<const CiCompileOut *>(&noFuncs)}) {
        info = patterned<CiCompileOutInfo>(p);
        ciGetCompileOutInfo(&info, empty);
        Expected(sizeof info, p).zero(0, 4).zero(8, 20).zero(24, 72).check(&info);
    }
    ciGetCompileOutInfo(nullptr, compileOut_);
}

TEST_P(InfoRecords, FuncOutInfoForEveryFunction) {
    const uint8_t p = GetParam();
    const char *name = nullptr;
    for (uint32_t i = 0; i < funcs_->count; ++i) {
        SCOPED_TRACE(i);
        auto info = patterned<CiFuncOutInfo>(p);
        ciGetFuncOutInfo(&info, funcs_->items, i);
        ASSERT_NE(info.name, nullptr);
        EXPECT_STREQ(info.name, "kernel_entry");
        if (name == nullptr) {
            name = info.name;
        }
        EXPECT_EQ(info.name, name); // one string for every function
        const CiFuncOut &f = funcs_->items[i];
        Expected(sizeof info, p)
            .at(0, name)
            .zero(8, 20)
            .at(20, f.argCount)
            .at(24, f.argTypes)
            .check(&info);
    }
    // Without an array there is no function: no count and no types.
    auto info = patterned<CiFuncOutInfo>(p);
    ciGetFuncOutInfo(&info, nullptr, 5);
    Expected(sizeof info, p).at(0, name).zero(8, 32).check(&info);
    ciGetFuncOutInfo(nullptr, funcs_->items, 0);
}

TEST_P(InfoRecords, ArgOutInfoForEveryArgument) {
    const uint8_t p = GetParam();
    const CiFuncOut &f = funcs_->items[0];
    for (uint32_t i = 0; i < f.argCount; ++i) {
        SCOPED_TRACE(i);
        auto info = patterned<CiArgOutInfo>(p);
        ciGetArgOutInfo(&info, f.argTypes, i);
        Expected(sizeof info, p).zero(0, 40).at(16, f.argTypes[i]).check(&info);
    }
    auto info = patterned<CiArgOutInfo>(p);
    ciGetArgOutInfo(&info, nullptr, 1);
    Expected(sizeof info, p).zero(0, 40).check(&info);
    ciGetArgOutInfo(nullptr, f.argTypes, 0);
}

TEST_P(InfoRecords, LinkOutInfo) {
    const uint8_t p = GetParam();
    RecordBuilder::LinkShape shape{};
    shape.text = {1, 2, 3};
    shape.vpuStackSize = 0x11111111;
    shape.localSize = 0x22222222;
    shape.vcuStackSize = 0x33333333;
    shape.rvStackSize = 0x44444444;
    shape.asyncCopySize = 8;
    shape.reserved = 0x0123456789abcdefULL; // copied, whatever it holds
    CiLinkOut *linkOut = builder_.linkOut(shape, nullptr);
    linkOut->textSize = 0x55555555; // the link output's own field is the one read

    auto info = patterned<CiLinkOutInfo>(p);
    ciGetLinkOutInfo(&info, linkOut);
    Expected(sizeof info, p)
        .at<uint32_t>(0, 0x55555555)
        .zero(8, 36)
        .at<uint32_t>(36, 0x11111111)
        .at<uint32_t>(40, 0x22222222)
        .at<uint32_t>(44, 0x33333333)
        .at<uint32_t>(48, 0x44444444)
        .at<uint32_t>(52, 8)
        // 56..63 (reserved4) and the gaps 4..7 and 84..87 keep the pattern
        .at<uint64_t>(64, 0x0123456789abcdefULL)
        .zero(72, 84)
        .zero(88, 112)
        .check(&info);

    info = patterned<CiLinkOutInfo>(p);
    ciGetLinkOutInfo(&info, nullptr);
    Expected(sizeof info, p).zero(0, 4).zero(8, 56).zero(64, 84).zero(88, 112).check(&info);
    ciGetLinkOutInfo(nullptr, linkOut);

    linkOut->textSize = linkOut->image->textSize;
    ciFreeLinkOut(&linkOut);
}

INSTANTIATE_TEST_SUITE_P(Records, InfoRecords, ::testing::Values(0xa5, 0x3c));

// ------------------------------------------------------------ buffers
TEST(Buffers, AreTheImagesOwnPointersAndSizes) {
    RecordBuilder builder;
    RecordBuilder::LinkShape shape{};
    shape.elf = ci_test::Bytes(77, 0x7f);
    shape.rodata = {1, 2, 3, 4, 5};
    shape.local = {0, 0, 9};
    shape.text = {0x13, 0, 0, 0, 0x67, 0x80, 0, 0};
    CiLinkOut *linkOut = builder.linkOut(shape, nullptr);
    const CiLinkImage *image = linkOut->image;

    const CiBuffer code = ciGetLinkOutInstrBuf(linkOut);
    EXPECT_EQ(code.data, image->text);
    EXPECT_EQ(code.data, linkOut->text);
    EXPECT_EQ(code.size, 8u);
    const CiBuffer pool = ciGetLinkOutConstPool(linkOut);
    EXPECT_EQ(pool.data, image->rodata);
    EXPECT_EQ(pool.size, 5u);
    const CiBuffer local = ciGetLinkOutLocal(linkOut);
    EXPECT_EQ(local.data, image->local);
    EXPECT_EQ(local.size, 3u);
    EXPECT_EQ(ciGetLinkOutELFSize(linkOut), 77u);

    // The code buffer is the image's; the link output's own code fields
    // answer ciGetLinkOutInfo and nothing else.
    linkOut->text = nullptr;
    linkOut->textSize = 3;
    const CiBuffer imageCode = ciGetLinkOutInstrBuf(linkOut);
    EXPECT_EQ(imageCode.data, image->text);
    EXPECT_EQ(imageCode.size, 8u);
    CiLinkOutInfo info{};
    ciGetLinkOutInfo(&info, linkOut);
    EXPECT_EQ(info.textSize, 3u);
    linkOut->text = image->text;
    linkOut->textSize = image->textSize;

    // No link output, or one without an image: empty answers.
    CiLinkOut *imageless = builder.linkOut(shape, nullptr, false);
    for (const CiLinkOut *empty :
         {static_cast<const CiLinkOut *>(nullptr), static_cast<const CiLinkOut *>(imageless)}) {
        for (CiBuffer b : {ciGetLinkOutInstrBuf(empty), ciGetLinkOutConstPool(empty),
                           ciGetLinkOutLocal(empty)}) {
            EXPECT_EQ(b.data, nullptr);
            EXPECT_EQ(b.size, 0u);
        }
        EXPECT_EQ(ciGetLinkOutELFSize(empty), 0u);
        EXPECT_EQ(ciGetLinkOutELF(empty), nullptr);
    }
    ciFreeLinkOut(&imageless);
    ciFreeLinkOut(&linkOut);
}

// ------------------------------------------------------------ kernel creation
// The same queries over what kernel creation made from a toolchain-built
// binary: every pointer borrowed from the tree, nothing allocated.
TEST(CreatedKernel, QueriesHandOutTheTreesOwnRecords) {
    ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
    ASSERT_FALSE(binary.empty());
    CiLinkOut *linkOut = nullptr;
    ASSERT_EQ(_ciCreateKernelWithBinary(binary.data(), binary.size(), &linkOut), 1);
    ASSERT_NE(linkOut, nullptr);

    CiCompileOut *compileOut;
    CiCompileOutInfo compileInfo;
    CiFuncOutInfo funcInfo;
    CiArgOutInfo argInfo[3];
    CiLinkOutInfo linkInfo;
    CiBuffer code, pool, local;
    long allocations;
    {
        ci_test::AllocInjector injector;
        compileOut = ciGetBinaryCompileOut(linkOut);
        ciGetCompileOutInfo(&compileInfo, compileOut);
        ciGetFuncOutInfo(&funcInfo, compileInfo.funcs, 0);
        for (uint64_t i = 0; i < 3; ++i) {
            ciGetArgOutInfo(&argInfo[i], funcInfo.argTypes, i);
        }
        ciGetLinkOutInfo(&linkInfo, linkOut);
        code = ciGetLinkOutInstrBuf(linkOut);
        pool = ciGetLinkOutConstPool(linkOut);
        local = ciGetLinkOutLocal(linkOut);
        allocations = injector.count();
    }
    EXPECT_EQ(allocations, 0);
    ASSERT_NE(linkOut->compileOuts, nullptr);
    EXPECT_EQ(compileOut, linkOut->compileOuts->items[0]);
    EXPECT_EQ(compileInfo.funcCount, 1u);
    EXPECT_EQ(compileInfo.funcs, compileOut->funcs->items);
    EXPECT_STREQ(funcInfo.name, "kernel_entry");
    EXPECT_EQ(funcInfo.argCount, 3u); // "u32,f32p,j64"
    EXPECT_EQ(funcInfo.argTypes, compileOut->funcs->items[0].argTypes);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(argInfo[i].argType, funcInfo.argTypes[i]) << "argument " << i;
    }
    EXPECT_EQ(linkInfo.textSize, linkOut->textSize);
    EXPECT_EQ(linkInfo.vpuStackSize, linkOut->vpuStackSize);
    EXPECT_EQ(linkInfo.localSize, linkOut->localSize);
    EXPECT_EQ(linkInfo.vcuStackSize, linkOut->vcuStackSize);
    EXPECT_EQ(linkInfo.rvStackSize, linkOut->rvStackSize);
    EXPECT_EQ(linkInfo.asyncCopySize, linkOut->asyncCopySize);
    EXPECT_EQ(code.data, linkOut->text);
    EXPECT_EQ(code.size, 20u); // five uncompressed instructions
    const uint8_t constants[] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
    ASSERT_EQ(pool.size, sizeof constants);
    EXPECT_EQ(std::memcmp(pool.data, constants, sizeof constants), 0);
    EXPECT_EQ(local.data, linkOut->image->local);
    EXPECT_EQ(ciGetLinkOutELFSize(linkOut), binary.size());
    ciFreeLinkOut(&linkOut);
    EXPECT_EQ(linkOut, nullptr);
}

} // namespace
