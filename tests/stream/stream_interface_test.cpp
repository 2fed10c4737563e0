// The stream functions through the shared library: flushing, and compile
// outputs of real kernel creations written, read back and released.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/elf_builder.h"
#include "stream/list_shapes.h"
#include "support/counting_alloc.h"
#include "tarn_ci_compiler.h"

namespace {

using ci_test::Bytes;
using ci_test::ListShape;
using ci_test::OutShape;

// Drives the exported stream functions from the caller's side and checks byte counts, contents and
// ownership. writeList and readList carry a list through a write stream into bytes and through a
// read stream into a fresh list, and the round-trip tests compare the result with the shape of the
// source. The two distinct pointers show which call last set a record's userData: a write is
// expected to leave kWriterData in the source, a read kReaderData in the copy. Flushing and its
// null answers have tests of their own.
void *const kWriterData = reinterpret_cast<void *>(uintptr_t{0xC0FFEE});
void *const kReaderData = reinterpret_cast<void *>(uintptr_t{0xFEEDFACE});

// The bytes of one list, through the exported functions.
Bytes writeList(CiCompileOutList *list, void *userData, uint32_t *result) {
    CiReadWriteStream *w = ciCreateWriteStream(nullptr);
    // ASSERT_NE cannot stand in a function that returns a value, so a null stream is only reported
    // here and the calls below still run.
    EXPECT_NE(w, nullptr);
    *result = ciSerializeCompileOutList(w, userData, list);
    uint32_t size = 0;
    void *block = ciFlushWriteStream(w, &size);
    ciFreeReadWriteStream(w);
    Bytes bytes;
    // Without a block the result is an empty vector. Otherwise the contents are copied first,
    // because the flushed block is the caller's to free.
    if (block != nullptr) {
        bytes.assign(static_cast<uint8_t *>(block), static_cast<uint8_t *>(block) + size);
        std::free(block);
    }
    return bytes;
}

// A list record from the platform allocator, as ciFreeCompileOutList wants.
CiCompileOutList *readList(const Bytes &bytes, uint32_t *result) {
    CiReadWriteStream *r = ciCreateReadStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_NE(r, nullptr);
    // The record is left uninitialised, so the serialize call has to set both count and items, on
    // failure too: DamagedBytesGiveAnEmptyList reads them after a result of 0.
    auto *list = static_cast<CiCompileOutList *>(std::malloc(sizeof(CiCompileOutList)));
    *result = ciSerializeCompileOutList(r, kReaderData, list);
    ciFreeReadWriteStream(r);
    return list;
}

TEST(StreamInterface, FlushGivesCopiesThroughTheAllocator) {
    CiReadWriteStream *w = ciCreateWriteStream(ci_test::countingAlloc);
    ASSERT_NE(w, nullptr);
    uint32_t outSize = 42;
    // Reset after the stream is created, so the counts below cover only serializing and flushing.
    ci_test::allocFnCalls = 0;
    EXPECT_EQ(ciFlushWriteStream(w, &outSize), nullptr) << "nothing written yet";
    // The 42 survives: a flush that gives no block leaves outSize alone.
    EXPECT_EQ(outSize, 42u);
    EXPECT_EQ(ci_test::allocFnCalls, 0);

    CiCompileOutList empty{0, nullptr};
    ASSERT_EQ(ciSerializeCompileOutList(w, nullptr, &empty), 10u);
    void *a = ciFlushWriteStream(w, &outSize);
    // The count covers the serialize call as well, so a single call means the stream's own buffer
    // does not grow through this allocator.
    EXPECT_EQ(ci_test::allocFnCalls, 1);
    EXPECT_EQ(ci_test::allocFnSize, 10u);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(outSize, 10u);
    uint32_t again = 0;
    // A flush does not drain the stream: the second one gives the same 10 bytes in another block.
    void *b = ciFlushWriteStream(w, &again);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(again, 10u);
    EXPECT_EQ(std::memcmp(a, b, 10), 0);
    // The count field is a 0 marker, a little-endian size of 4 and four value bytes, 1 + 4 + 4 =
    // 9. The 3 stands for the null items pointer and makes it 10.
    const uint8_t expected[10] = {0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0x03};
    EXPECT_EQ(std::memcmp(a, expected, 10), 0);
    ciFreeReadWriteStream(w);
    // The blocks stay the caller's after the stream is gone.
    EXPECT_EQ(std::memcmp(b, expected, 10), 0);
    std::free(a);
    std::free(b);
}

TEST(StreamInterface, FlushOnlyAnswersWriteStreams) {
    const uint8_t bytes[10] = {0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0x03};
    CiReadWriteStream *r = ciCreateReadStream(bytes, sizeof bytes);
    ASSERT_NE(r, nullptr);
    // Neither refused flush may touch this 5.
    uint32_t outSize = 5;
    EXPECT_EQ(ciFlushWriteStream(r, &outSize), nullptr);
    EXPECT_EQ(ciFlushWriteStream(nullptr, &outSize), nullptr);
    EXPECT_EQ(outSize, 5u);
    ciFreeReadWriteStream(r);
    ciFreeReadWriteStream(nullptr);
}

TEST(StreamInterface, HandBuiltListsRoundTrip) {
    // From no outputs, through one function with two words, to four outputs of which the last has
    // functions with 0, 1 and 3 words.
    const ListShape shapes[] = {
        {},
        {OutShape{false, false, {{0x425, 0x881}}}},
        {OutShape{true, false, {}}, OutShape{false, true, {}}, OutShape{false, false, {}},
         OutShape{false, false, {{}, {1}, {2, 3, 4}}}},
    };
    for (const ListShape &shape : shapes) {
        CiCompileOutList *list = ci_test::buildList(shape, nullptr, ci_test::callocFuncList);
        uint32_t written = 0;
        const Bytes bytes = writeList(list, kWriterData, &written);
        EXPECT_EQ(written, ci_test::serializedLength(shape));
        EXPECT_EQ(bytes.size(), written);
        uint32_t read = 0;
        CiCompileOutList *back = readList(bytes, &read);
        EXPECT_EQ(read, written);
        ci_test::expectListMatches(back, shape, kReaderData, list);
        ciFreeCompileOutList(&back);
        EXPECT_EQ(back, nullptr);
        ciFreeCompileOutList(&list);
    }
}

TEST(StreamInterface, DamagedBytesGiveAnEmptyList) {
    // A list count of 1 followed by nothing.
    const Bytes bytes = {0x00, 0x04, 0, 0, 0, 1, 0, 0, 0};
    // Starts at 1 so that the 0 expected below must come from the call.
    uint32_t read = 1;
    CiCompileOutList *back = readList(bytes, &read);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(back->count, 0u);
    EXPECT_EQ(back->items, nullptr);
    ciFreeCompileOutList(&back);
}

// The compile output of a real kernel creation, written, read back, and
// released with the functions the caller uses.
void roundTripKernel(const Bytes &binary, size_t argCount) {
    ASSERT_FALSE(binary.empty());
    CiLinkOut *linkOut = nullptr;
    ASSERT_EQ(_ciCreateKernelWithBinary(binary.data(), binary.size(), &linkOut), 1);
    CiCompileOutList *list = linkOut->compileOuts;
    ASSERT_NE(list, nullptr);
    // Taken before the write, so it describes the list as kernel creation left it.
    const ListShape shape = ci_test::shapeOf(list);
    ASSERT_EQ(shape.size(), 1u);
    ASSERT_EQ(shape[0].funcs.size(), 1u);
    EXPECT_EQ(shape[0].funcs[0].size(), argCount);

    uint32_t written = 0;
    const Bytes bytes = writeList(list, kWriterData, &written);
    EXPECT_EQ(written, ci_test::serializedLength(shape));
    // The write stamps its userData into the live record, yet the image checked below holds zeros
    // there, so the record has to be copied out before it is stamped.
    EXPECT_EQ(list->items[0]->userData, kWriterData);
    // Kernel creation clears its records, so the record image carries a null
    // userData and zero gap bytes.
    EXPECT_EQ(std::memcmp(bytes.data() + 27, Bytes(8, 0).data(), 8), 0);

    uint32_t read = 0;
    CiCompileOutList *back = readList(bytes, &read);
    EXPECT_EQ(read, written);
    ci_test::expectListMatches(back, shape, kReaderData, list);
    ciFreeCompileOutList(&back);
    // The list was reached through linkOut and the comparison above still reads it, so this
    // release comes last.
    ciFreeLinkOut(&linkOut);
}

TEST(StreamInterface, ToolchainKernelRoundTrips) {
    roundTripKernel(ci_test::readFile(ci_test::fixturePath("kernel_basic.elf")), 3);
}

TEST(StreamInterface, BuiltKernelRoundTrips) {
    const struct {
        const char *signature;
        // The expected count is the number of comma-separated names: five in the first signature,
        // none in the bare newline.
        size_t args;
    } cases[] = {{"u32,f32p,j64,i8p,u16\n", 5}, {"\n", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.signature);
        ci_test::ElfBuilder b;
        b.section(".tarn.stack.rv", std::string("1000\n"))
            .section(".tarn.stack.vcu", std::string("1000\n"))
            .section(".tarn.stack.vpu", std::string("1000\n"))
            .section(".tarn.kernel.info", std::string(c.signature))
            .section(".text", Bytes{0x13, 0, 0, 0});
        roundTripKernel(b.build(), c.args);
    }
}

} // namespace
