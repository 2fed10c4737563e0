// Field entries through the two streams, byte for byte, and the reader's
// answer to entries that do not fit the field.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

#include "stream/streams.h"
#include "support/alloc_injector.h"
#include "support/counting_alloc.h"

namespace {

using ci_compiler::ReadStream;
using ci_compiler::ReadWriteStream;
using ci_compiler::WriteStream;
using Bytes = std::vector<uint8_t>;

// A stream that has not yet taken a byte answers null from getPtr, as the Accessors test checks,
// so null becomes an empty vector and no arithmetic is done on it.
Bytes written(const WriteStream &s) {
    const uint8_t *p = s.getPtr();
    return p ? Bytes(p, p + s.getSize()) : Bytes();
}

// The slot of a virtual member function in its class's table, from the
// member-pointer representation of the Itanium C++ ABI (and its Arm variant,
// which keeps the virtual bit in the adjustment).
template <class F> long vtableSlot(F f) {
    // Mirrors the two words of a member pointer. Which of them carries the virtual bit depends on
    // the ABI variant chosen below, and both variants keep a table offset in bytes in ptr.
    struct Rep {
        uintptr_t ptr;
        intptr_t adj;
    } rep;
    static_assert(sizeof f == sizeof rep, "unexpected member pointer size");
    // Copying the bytes reads the representation without a cast between unrelated types. The
    // assertion above keeps the copy inside rep.
    std::memcpy(&rep, &f, sizeof rep);
#if defined(__aarch64__) || defined(__arm__)
    if ((rep.adj & 1) == 0) {
        // A function that is not virtual has no slot. The answer -1 equals none of the slots the
        // tests expect, so an operation that stops being virtual fails its check.
        return -1;
    }
    return static_cast<long>(rep.ptr / sizeof(void *));
#else
    // The generic ABI stores one plus the byte offset in ptr, so an odd value means virtual. With
    // 8-byte pointers, slot 2 is stored as 17, and (17 - 1) / 8 gives 2 again.
    if ((rep.ptr & 1) == 0) {
        return -1;
    }
    return static_cast<long>((rep.ptr - 1) / sizeof(void *));
#endif
}

// Pins the order in which the virtual functions are declared. The shared operations take slots 2
// to 7, and each derived class goes on from 8, which is why read and write have the same number. A
// virtual function inserted or moved ahead of another shifts the later slots and breaks these
// checks.
TEST(StreamShape, VirtualOperationsKeepTheirSlots) {
    // Slots 0 and 1 hold the two destructors of the Itanium ABI.
    EXPECT_EQ(vtableSlot(&ReadWriteStream::isReadStream), 2);
    EXPECT_EQ(vtableSlot(&ReadWriteStream::isMapping), 3);
    EXPECT_EQ(vtableSlot(&ReadWriteStream::getPtr), 4);
    EXPECT_EQ(vtableSlot(&ReadWriteStream::getSize), 5);
    EXPECT_EQ(vtableSlot(&ReadWriteStream::padding), 6);
    EXPECT_EQ(vtableSlot(&ReadWriteStream::serialize), 7);
    EXPECT_EQ(vtableSlot(&ReadStream::read), 8);
    EXPECT_EQ(vtableSlot(&WriteStream::write), 8);
    EXPECT_EQ(vtableSlot(&WriteStream::flush), 9);
}

TEST(StreamShape, Accessors) {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ReadStream r(bytes, sizeof bytes);
    WriteStream w(nullptr);
    EXPECT_TRUE(r.isReadStream());
    EXPECT_FALSE(w.isReadStream());
    EXPECT_FALSE(r.isMapping());
    EXPECT_FALSE(w.isMapping());
    // The reader works on the caller's buffer in place, so that buffer has to outlive the stream.
    EXPECT_EQ(r.getPtr(), bytes);
    EXPECT_EQ(w.getPtr(), nullptr);
    EXPECT_EQ(w.getSize(), 0u);

    uint8_t raw[3];
    EXPECT_EQ(r.getSize(), 4u);
    // The same call goes both ways: on a reader padding fills raw from the stream, and further
    // down, on the writer, it appends the same three bytes from raw.
    EXPECT_EQ(r.padding(raw, 3), 3u);
    EXPECT_EQ(r.readPos(), 3u);
    EXPECT_EQ(r.getSize(), 4u) << "the creation count, however much was read";
    EXPECT_EQ(Bytes(raw, raw + 3), (Bytes{1, 2, 3}));

    EXPECT_EQ(w.padding(raw, 3), 3u);
    EXPECT_EQ(written(w), (Bytes{1, 2, 3})) << "raw bytes, no marker or size word";
    EXPECT_NE(w.getPtr(), nullptr);
    // A flush hands out a copy: the stream keeps its own buffer and bytes.
    uint32_t size = 0;
    void *block = w.flush(&size);
    ASSERT_NE(block, nullptr);
    EXPECT_NE(block, static_cast<const void *>(w.getPtr()));
    EXPECT_EQ(Bytes(static_cast<uint8_t *>(block), static_cast<uint8_t *>(block) + size),
              (Bytes{1, 2, 3}));
    EXPECT_EQ(written(w), (Bytes{1, 2, 3}));
    // The flushed block belongs to the caller. This stream was built without an allocator
    // function, and its block is released with the platform's free.
    std::free(block);
}

// ------------------------------------------------------------ entries

struct EntryCase {
    const char *name;
    Bytes field; // the value field, or the bytes a pointer field points to
    bool isPointer;
    bool nullPointer; // pointer field holding null (size 0 only)
    // Serves twice: as the bytes the writer must produce and as the input the reader is given.
    Bytes expected;
};

void PrintTo(const EntryCase &c, std::ostream *os) {
    *os << c.name;
}

class Entries : public testing::TestWithParam<EntryCase> {};

// Runs one entry through both directions. The reader is fed the expected bytes and not the
// writer's output, so an error that both streams share cannot cancel itself out.
void expectWrittenAndReadBack(const EntryCase &c) {
    Bytes source = c.field;
    const uint32_t size = static_cast<uint32_t>(source.size());
    void *pointer = c.nullPointer ? nullptr : source.data();

    WriteStream w(nullptr);
    // A pointer field is passed as the address of the pointer, and a value field as the address of
    // its own bytes. The reader needs that extra level to store the address of a new block in the
    // field.
    void *field = c.isPointer ? static_cast<void *>(&pointer) : static_cast<void *>(source.data());
    uint8_t dummy = 0;
    if (!c.isPointer && source.empty()) {
        // An empty vector may answer null from data(), and a null field address is a different
        // case with its own test, so an empty value borrows the address of a real byte.
        field = &dummy;
    }
    EXPECT_EQ(w.serialize(field, size, c.isPointer), c.expected.size());
    EXPECT_EQ(written(w), c.expected);
    EXPECT_EQ(source, c.field) << "the writer changes nothing";

    ReadStream r(c.expected.data(), static_cast<uint32_t>(c.expected.size()));
    if (c.isPointer) {
        void *back = &dummy; // a stale address, to be replaced
        // The answer counts the whole entry with its marker and size word, not just the payload:
        // 21 for a 16-byte block.
        EXPECT_EQ(r.serialize(&back, size, true), c.expected.size());
        if (size == 0) {
            EXPECT_EQ(back, nullptr);
        } else {
            ASSERT_NE(back, nullptr);
            EXPECT_NE(back, source.data()) << "a new block";
            EXPECT_EQ(Bytes(static_cast<uint8_t *>(back), static_cast<uint8_t *>(back) + size),
                      c.field);
            // A block made by the reader passes to whoever owns the field, here this helper.
            std::free(back);
        }
    } else {
        Bytes back(size, 0xEE);
        // With size 0 the reader gets this byte as its target, and the check below shows that an
        // empty value entry stores nothing there.
        uint8_t untouched = 0x5A;
        void *target = size ? static_cast<void *>(back.data()) : static_cast<void *>(&untouched);
        EXPECT_EQ(r.serialize(target, size, false), c.expected.size());
        EXPECT_EQ(back, c.field);
        EXPECT_EQ(untouched, 0x5A);
    }
    EXPECT_EQ(r.readPos(), c.expected.size());
    EXPECT_FALSE(r.failed());
}

TEST_P(Entries, WriteExactBytesAndReadBack) {
    expectWrittenAndReadBack(GetParam());
}

Bytes sixteen() {
    Bytes b(16);
    for (size_t i = 0; i < b.size(); ++i) {
        b[i] = static_cast<uint8_t>(0xA0 + i);
    }
    return b;
}

// The marker 01, the size 16 with its lowest byte first, then the payload: 1 + 4 + 16 = 21 bytes.
Bytes pointerEntry16() {
    Bytes e = {0x01, 0x10, 0x00, 0x00, 0x00};
    Bytes s = sixteen();
    e.insert(e.end(), s.begin(), s.end());
    return e;
}

// A field of `size` bytes that are not all alike, and its entry: the size
// word of a large field has its upper bytes set, which no field under
// 64 KiB does.
Bytes largeField(uint32_t size) {
    Bytes b(size);
    for (size_t i = 0; i < b.size(); ++i) {
        // The second term breaks the 256-byte period that i * 7 has in its low byte. Index 0 gives
        // 0 and index 256 gives 1792 + 1 = 1793, which is 1 in the low byte, so a payload
        // displaced by 256 bytes does not compare equal.
        b[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    return b;
}
Bytes largeEntry(uint8_t marker, uint32_t size) {
    // Shifting spells out the size word lowest byte first whatever the host's own order:
    // 0x01020304 becomes 04 03 02 01.
    Bytes e = {marker, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
               static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
    const Bytes field = largeField(size);
    e.insert(e.end(), field.begin(), field.end());
    return e;
}

// The marker tells four kinds apart: 00 a value and 01 a block, both followed by a size word and
// the payload, 02 an empty value and 03 a null pointer, both a single byte. A 4-byte value thus
// takes 1 + 4 + 4 = 9 bytes. A pointer field of size 0 is written as 03 and comes back as null.
INSTANTIATE_TEST_SUITE_P(
    Stream, Entries,
    testing::Values(
        EntryCase{"Value4", {1, 0, 0, 0}, false, false, {0x00, 0x04, 0, 0, 0, 0x01, 0, 0, 0}},
        EntryCase{"Value8",
                  {1, 2, 3, 4, 5, 6, 7, 8},
                  false,
                  false,
                  {0x00, 0x08, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
        EntryCase{"ValueSize0", {}, false, false, {0x02}},
        EntryCase{"PointerSize0Null", {}, true, true, {0x03}},
        EntryCase{"PointerSize0NotNull", {}, true, false, {0x03}},
        EntryCase{"Pointer16", sixteen(), true, false, pointerEntry16()}),
    [](const testing::TestParamInfo<EntryCase> &info) { return std::string(info.param.name); });

// Each byte of the size word set, and each differing from the others (made
// here, not in the table, so that only this test pays for 16 MiB).
TEST(StreamEntries, SizeWordsWithTheirUpperBytesSet) {
    // The first size sets only the third byte of the word (00 00 01 00). The second has four
    // different bytes, so a dropped or swapped one changes the value.
    for (uint32_t size : {uint32_t{0x10000}, uint32_t{0x01020304}}) {
        for (bool isPointer : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << "size 0x" << size << (isPointer ? " pointer" : " value"));
            expectWrittenAndReadBack(EntryCase{"large", largeField(size), isPointer, false,
                                               largeEntry(isPointer ? 0x01 : 0x00, size)});
        }
    }
}

// The reader accepts a second spelling of null, marker 01 with size 0, although the writer uses
// the single byte 03 for a size of 0.
TEST(StreamRead, PointerEntryWithSizeWordZeroIsNull) {
    // The last byte belongs to no entry. A read position of 5 shows that the reader stopped before
    // it.
    const uint8_t bytes[] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x77};
    ReadStream r(bytes, sizeof bytes);
    int stale = 0;
    void *field = &stale;
    EXPECT_EQ(r.serialize(&field, 0, true), 5u);
    EXPECT_EQ(field, nullptr);
    EXPECT_EQ(r.readPos(), 5u);
}

// ------------------------------------------------------------ hostile entries

struct BadEntry {
    const char *name;
    Bytes bytes;
    uint32_t size; // what the caller expects
    bool isPointer;
};

void PrintTo(const BadEntry &c, std::ostream *os) {
    *os << c.name;
}

class HostileEntries : public testing::TestWithParam<BadEntry> {};

// Each entry disagrees with its field or is cut short, and the reader must find that out before it
// moves, stores or allocates anything. HugeSizeWord matches the size the caller asks for, so the
// two payload bytes that are really there are its only ground for refusal, and the count of zero
// allocations shows that no 4 GiB block was requested first.
TEST_P(HostileEntries, FailTheStreamAndConsumeNothing) {
    const BadEntry &c = GetParam();
    ReadStream r(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));

    uint8_t value[16];
    std::memset(value, 0xC5, sizeof value);
    int stale = 0;
    // Starts as a real address, so the null found afterwards must have been stored by the reader.
    void *pointer = &stale;
    long allocations;
    uint32_t n;
    {
        // The injector lives only for this one call, so allocations made by the test framework are
        // not counted.
        ci_test::AllocInjector injector;
        n = r.serialize(c.isPointer ? static_cast<void *>(&pointer) : value, c.size, c.isPointer);
        allocations = injector.count();
    }
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.readPos(), 0u);
    EXPECT_EQ(allocations, 0) << "no block before the entry is known to be whole";
    if (c.isPointer) {
        // The field is cleared even though the read failed, so code that later frees a partly read
        // structure does not meet the stale address.
        EXPECT_EQ(pointer, nullptr);
    } else {
        for (uint8_t b : value) {
            ASSERT_EQ(b, 0xC5) << "a value field stays as it was";
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Stream, HostileEntries,
    testing::Values(
        BadEntry{"Empty", {}, 4, false},
        BadEntry{"EmptyPointer", {}, 0, true},
        BadEntry{"Marker4", {0x04, 0x04, 0, 0, 0, 1, 0, 0, 0}, 4, false},
        BadEntry{"MarkerFF", {0xFF}, 0, true},
        BadEntry{"SizeWordCut", {0x00, 0x04, 0x00}, 4, false},
        BadEntry{"PayloadCut", {0x00, 0x04, 0, 0, 0, 1, 0, 0}, 4, false},
        BadEntry{"ValueWiderThanField", {0x00, 0x08, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 4, false},
        BadEntry{"ValueNarrowerThanField", {0x00, 0x02, 0, 0, 0, 1, 2}, 4, false},
        BadEntry{"EmptyValueForField", {0x02}, 4, false},
        BadEntry{"PointerEntryForValue", {0x01, 0x04, 0, 0, 0, 1, 0, 0, 0}, 4, false},
        BadEntry{"NullEntryForValue", {0x03}, 0, false},
        BadEntry{"ValueEntryForPointer", {0x00, 0x08, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 8, true},
        BadEntry{"EmptyValueForPointer", {0x02}, 0, true},
        BadEntry{"PointerSizeDisagrees", {0x01, 0x08, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 16, true},
        BadEntry{"NullWhereBlockExpected", {0x03}, 16, true},
        BadEntry{"SizeZeroWhereBlockExpected", {0x01, 0, 0, 0, 0}, 16, true},
        BadEntry{"BlockWhereNullExpected", {0x01, 0x04, 0, 0, 0, 1, 2, 3, 4}, 0, true},
        BadEntry{"HugeSizeWord", {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, 0xFFFFFFFFu, true},
        BadEntry{"PayloadPastEnd", {0x01, 0x10, 0, 0, 0, 1, 2, 3}, 16, true},
        // The field's size in the low bytes, another above them: each upper
        // byte of the size word counts.
        BadEntry{"ValueSizeByte1Set", {0x00, 0x04, 0x01, 0, 0, 1, 0, 0, 0}, 4, false},
        BadEntry{"ValueSizeByte2Set", {0x00, 0x04, 0, 0x01, 0, 1, 0, 0, 0}, 4, false},
        BadEntry{"ValueSizeByte3Set", {0x00, 0x04, 0, 0, 0x01, 1, 0, 0, 0}, 4, false},
        BadEntry{"PointerSizeByte2Set", {0x01, 0x04, 0, 0x01, 0, 1, 2, 3, 4}, 4, true},
        BadEntry{"PointerSizeByte3Set", {0x01, 0x04, 0, 0, 0x01, 1, 2, 3, 4}, 4, true}),
    [](const testing::TestParamInfo<BadEntry> &info) { return std::string(info.param.name); });
// clang-format on

TEST(StreamRead, FailedStreamStaysFailed) {
    // The entry fits a 4-byte field: once a wrong-width read failed the
    // stream, the same entry is refused too.
    const uint8_t bytes[] = {0x00, 0x04, 0, 0, 0, 0x2A, 0, 0, 0};
    ReadStream r(bytes, sizeof bytes);
    uint64_t wide = 0;
    // The entry holds 4 bytes and the field has 8. The mismatch fails the stream, and the position
    // stays at the start of the entry.
    EXPECT_EQ(r.serialize(&wide, 8, false), 0u);
    uint32_t narrow = 0;
    EXPECT_EQ(r.serialize(&narrow, 4, false), 0u);
    EXPECT_EQ(narrow, 0u);
    uint8_t raw[2];
    // One raw byte is well within the buffer, so these two refusals come from the failed state and
    // not from a lack of data.
    EXPECT_EQ(r.read(1, raw), 0u);
    EXPECT_EQ(r.padding(raw, 1), 0u);

    // The control: the same bytes in a new stream read without trouble, so the entry itself was
    // not the reason for the refusals above.
    ReadStream fresh(bytes, sizeof bytes);
    EXPECT_EQ(fresh.serialize(&narrow, 4, false), 9u);
    EXPECT_EQ(narrow, 42u);
}

// A null address where bytes must come from or go to is refused before it
// is touched: the call answers 0, fails the stream and moves nothing.
struct NullOutcome {
    uint32_t answer;
    bool failed;
    uint32_t moved; // the read position, or the bytes written
};

// The operation runs while the arguments are evaluated, and the stream is taken by reference, so
// failed() and the position are read after it.
NullOutcome outcomeOf(uint32_t answer, const ReadStream &r) {
    return {answer, r.failed(), r.readPos()};
}
NullOutcome outcomeOf(uint32_t answer, const WriteStream &w) {
    // getSize counts what was written. On a reader it is the fixed creation count, which is why
    // the other overload asks for readPos instead.
    return {answer, w.failed(), w.getSize()};
}

TEST(StreamNullAddresses, AreRefusedAndFailTheStream) {
    // Static storage lets the lambdas below use these bytes without capturing them. A lambda with
    // captures would not convert to the plain function pointer in Case.
    static const uint8_t entry[] = {0x00, 0x04, 0, 0, 0, 0x2A, 0, 0, 0};
    static const uint8_t nullEntry[] = {0x03};
    struct Case {
        const char *name;
        NullOutcome (*call)();
    };
    const Case cases[] = {
        {"raw read from a null buffer",
         [] {
             // The count of 64 would allow a 4-byte read, which leaves the null buffer as the only
             // reason to refuse.
             ReadStream r(nullptr, 64);
             uint8_t out[4] = {};
             return outcomeOf(r.read(4, out), r);
         }},
        {"padding from a null buffer",
         [] {
             ReadStream r(nullptr, 64);
             uint8_t out[4] = {};
             return outcomeOf(r.padding(out, 4), r);
         }},
        {"raw read into null",
         [] {
             ReadStream r(entry, sizeof entry);
             return outcomeOf(r.read(4, nullptr), r);
         }},
        {"value entry read into a null field",
         [] {
             ReadStream r(entry, sizeof entry);
             return outcomeOf(r.serialize(nullptr, 4, false), r);
         }},
        {"pointer entry read into a null field",
         [] {
             // A null entry is the right one for a pointer field of size 0, so only the missing
             // field address can cause the refusal.
             ReadStream r(nullEntry, sizeof nullEntry);
             return outcomeOf(r.serialize(nullptr, 0, true), r);
         }},
        {"value entry written from a null field",
         [] {
             WriteStream w(nullptr);
             return outcomeOf(w.serialize(nullptr, 4, false), w);
         }},
        {"pointer entry written from a null field",
         [] {
             WriteStream w(nullptr);
             // Here the address of the field itself is null. A field that exists but holds null is
             // another case, tested in NullSourceWithBytesIsRefused.
             return outcomeOf(w.serialize(nullptr, 8, true), w);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const NullOutcome o = c.call();
        EXPECT_EQ(o.answer, 0u);
        EXPECT_TRUE(o.failed);
        EXPECT_EQ(o.moved, 0u);
    }
}

// Raw reads may end exactly at the buffer's end, in one read or in pieces.
TEST(StreamRead, RawReadsReachTheLastByte) {
    const uint8_t bytes[] = {1, 2, 3};
    ReadStream whole(bytes, sizeof bytes);
    uint8_t out[3] = {};
    // The argument orders differ: read takes the count first and then the address, padding the
    // address first.
    EXPECT_EQ(whole.read(3, out), 3u);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{1, 2, 3}));
    EXPECT_FALSE(whole.failed());
    ReadStream pieces(bytes, sizeof bytes);
    EXPECT_EQ(pieces.read(2, out), 2u);
    // Both calls advance one shared position, so padding goes on at the third byte.
    EXPECT_EQ(pieces.padding(out + 2, 1), 1u);
    EXPECT_EQ(pieces.readPos(), 3u);
    EXPECT_FALSE(pieces.failed());
}

// Zero raw bytes, at the start or at the very end: nothing moves, the
// answer is 0 and the stream stays good for what follows.
TEST(StreamRaw, ZeroBytesMoveNothingAndKeepTheStreamGood) {
    const uint8_t bytes[] = {0x00, 0x04, 0, 0, 0, 0x2A, 0, 0, 0};
    uint8_t out[4] = {7, 7, 7, 7};
    ReadStream r(bytes, sizeof bytes);
    // An answer of 0 is also what a failure gives. For a request of zero bytes only failed() tells
    // the two apart.
    EXPECT_EQ(r.read(0, out), 0u);
    EXPECT_EQ(r.padding(out, 0), 0u);
    uint32_t field = 0;
    EXPECT_EQ(r.serialize(&field, 4, false), 9u);
    EXPECT_EQ(field, 42u);
    // The position now equals the size. A request for nothing still fits there and must not count
    // as a read past the end.
    EXPECT_EQ(r.read(0, out), 0u) << "at the end";
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.readPos(), 9u);
    EXPECT_EQ(out[0], 7);

    WriteStream w(nullptr);
    EXPECT_EQ(w.write(0, out), 0u);
    EXPECT_EQ(w.padding(out, 0), 0u);
    EXPECT_FALSE(w.failed());
    EXPECT_EQ(w.getSize(), 0u);
    EXPECT_EQ(w.serialize(&field, 4, false), 9u);
    EXPECT_EQ(w.write(0, out), 0u);
    EXPECT_FALSE(w.failed());
    // The empty writes before and after the entry added no byte of their own.
    EXPECT_EQ(written(w), Bytes(bytes, bytes + sizeof bytes));
}

TEST(StreamRead, RawReadPastTheEndFails) {
    const uint8_t bytes[] = {1, 2, 3};
    ReadStream r(bytes, sizeof bytes);
    uint8_t out[4] = {9, 9, 9, 9};
    // Three bytes are there and four are wanted. The read is refused as a whole and not shortened
    // to three, so out keeps its contents.
    EXPECT_EQ(r.read(4, out), 0u);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(r.readPos(), 0u);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.padding(out, 1), 0u);
}

TEST(StreamRead, NullBufferReadsNothing) {
    ReadStream r(nullptr, 64);
    // The size is the count given at creation, even without a buffer behind it, so it does not
    // show that there is anything to read.
    EXPECT_EQ(r.getSize(), 64u);
    uint32_t field = 7;
    EXPECT_EQ(r.serialize(&field, 4, false), 0u);
    EXPECT_EQ(field, 7u);
    EXPECT_TRUE(r.failed());
}

TEST(StreamRead, BlockThatCannotBeAllocated) {
    Bytes bytes = pointerEntry16();
    // Puts a valid null entry behind the payload. A reader that skipped the payload after the
    // failed allocation could go on and accept it.
    bytes.push_back(0x03);
    ReadStream r(bytes.data(), static_cast<uint32_t>(bytes.size()));
    int stale = 0;
    void *field = &stale;
    uint32_t n;
    bool reached;
    {
        // Index 0 makes the first allocation in this scope fail, which is the one for the block.
        ci_test::AllocInjector injector(0);
        n = r.serialize(&field, 16, true);
        reached = injector.failed();
    }
    // Without this check the test could pass although no allocation was ever refused.
    ASSERT_TRUE(reached);
    // Unlike a malformed entry, this failure answers a number other than 0, because the entry was
    // already found good when the allocation failed. A caller has to ask failed() and cannot take
    // such an answer for success.
    EXPECT_EQ(n, 5u) << "marker and size word consumed";
    EXPECT_EQ(field, nullptr);
    EXPECT_EQ(r.readPos(), 5u) << "the payload is not consumed";
    EXPECT_TRUE(r.failed()) << "the payload would otherwise be read as entries";
    void *next = &stale;
    EXPECT_EQ(r.serialize(&next, 0, true), 0u);
}

TEST(StreamRead, BlockIsExactlyThePayloadFromCalloc) {
    Bytes bytes = pointerEntry16();
    ReadStream r(bytes.data(), static_cast<uint32_t>(bytes.size()));
    void *field = nullptr;
    size_t n = 0;
    ci_test::AllocEvent event{};
    {
        ci_test::AllocInjector injector;
        r.serialize(&field, 16, true);
        const ci_test::AllocEvent *events = injector.events(&n);
        if (n == 1) {
            // The event is copied while the injector is still alive, and the checks follow after
            // its scope has ended.
            event = events[0];
        }
    }
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(event.kind, ci_test::AllocKind::Calloc);
    EXPECT_EQ(event.size, 16u);
    std::free(field);
}

// ------------------------------------------------------------ write stream

TEST(StreamWrite, CapacityAtLeastDoubles) {
    WriteStream w(nullptr);
    const uint8_t byte = 0x42;
    std::vector<size_t> capacities;
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(w.write(1, &byte), 1u);
        capacities.push_back(w.capacity());
    }
    // The new capacity is the larger of twice the old one and the count needed. From 0 the first
    // byte gives 1, then 2; the third byte needs 3 and gets 4, the fifth gets 8 and the ninth 16.
    // The writes in between fit and leave it alone.
    EXPECT_EQ(capacities, (std::vector<size_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    const Bytes ten(10, 0x11);
    // 9 + 10 = 19 bytes do not fit in 16, so the buffer has to grow.
    ASSERT_EQ(w.write(10, ten.data()), 10u);
    EXPECT_EQ(w.capacity(), 32u) << "twice the capacity beats the new count (19)";
    const Bytes big(100, 0x22);
    ASSERT_EQ(w.write(100, big.data()), 100u);
    EXPECT_EQ(w.capacity(), 119u) << "the new count beats twice the capacity (64)";

    Bytes expected(9, 0x42);
    // resize fills only the elements it adds, so the result is 9, then 10, then 100 bytes of the
    // three values.
    expected.resize(19, 0x11);
    expected.resize(119, 0x22);
    EXPECT_EQ(written(w), expected);
}

TEST(StreamWrite, AppendingGrowsLogarithmically) {
    WriteStream w(nullptr);
    const uint8_t byte = 1;
    long allocations;
    {
        ci_test::AllocInjector injector;
        for (int i = 0; i < 100000; ++i) {
            w.write(1, &byte);
        }
        allocations = injector.count();
    }
    EXPECT_EQ(w.getSize(), 100000u);
    // Doubling from 1 reaches 131072, which is 2 to the 17th, at the 18th growth, and 65536 would
    // be too small for 100000 bytes. Growth by a fixed step would exceed this limit by far.
    EXPECT_LE(allocations, 18);
}

TEST(StreamWrite, GrowthFailureFailsTheStream) {
    // Fail the first and the second growth in turn.
    for (long failAt = 0; failAt < 2; ++failAt) {
        SCOPED_TRACE(failAt);
        WriteStream w(nullptr);
        const Bytes first(3, 0x33);
        const Bytes more(8, 0x44);
        uint32_t n1, n2;
        bool reached;
        {
            // With index 0 the first write fails. With index 1 the first write gets its 3 bytes
            // and the second, which needs 11, fails as it grows.
            ci_test::AllocInjector injector(failAt);
            n1 = w.write(3, first.data());
            n2 = w.write(8, more.data());
            reached = injector.failed();
        }
        ASSERT_TRUE(reached);
        EXPECT_EQ(n1, failAt == 0 ? 0u : 3u);
        EXPECT_EQ(n2, 0u);
        EXPECT_TRUE(w.failed());
        // A failed growth keeps the bytes written earlier, and the size still counts them.
        EXPECT_EQ(w.getSize(), failAt == 0 ? 0u : 3u);
        EXPECT_EQ(w.write(3, first.data()), 0u) << "a failed stream refuses every write";
        uint32_t field = 1;
        EXPECT_EQ(w.serialize(&field, 4, false), 0u);
        uint32_t outSize = 1234;
        // The earlier bytes are still there, but a failed stream does not hand out a partial
        // result, and the caller's count stays untouched.
        EXPECT_EQ(w.flush(&outSize), nullptr);
        EXPECT_EQ(outSize, 1234u);
    }
}

TEST(StreamWrite, RefusedAtFourGibibytes) {
    // The limit is checked before any byte is read or any memory asked for,
    // so a small source is enough.
    const uint8_t small[8] = {};
    struct Case {
        const char *name;
        uint32_t already;
        uint32_t size;
        bool entry; // through serialize (adds 5) rather than write
    };
    // The totals are 1 + 0xFFFFFFFF = 2^32, 5 + 0xFFFFFFFB = 2^32 and 3 + 5 + 0xFFFFFFFF = 2^32 +
    // 7. In 32 bits they would wrap to 0, 0 and 7 and look small, so the check must not be made on
    // a wrapped sum.
    const Case cases[] = {
        {"WriteToExactly2To32", 1, 0xFFFFFFFFu, false},
        {"EntryToExactly2To32", 0, 0xFFFFFFFBu, true},
        {"EntryPast2To32", 3, 0xFFFFFFFFu, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteStream w(nullptr);
        for (uint32_t i = 0; i < c.already; ++i) {
            ASSERT_EQ(w.write(1, small), 1u);
        }
        const void *source = small;
        // The entry goes in as a pointer field, hence the address of source, while the raw write
        // takes the bytes directly.
        uint32_t n = c.entry ? w.serialize(&source, c.size, true) : w.write(c.size, small);
        EXPECT_EQ(n, 0u);
        EXPECT_TRUE(w.failed());
        EXPECT_EQ(w.getSize(), c.already) << "nothing of the refused entry is left";
        uint32_t outSize = 77;
        EXPECT_EQ(w.flush(&outSize), nullptr);
        EXPECT_EQ(outSize, 77u);
    }
}

// Once failed, a stream takes nothing more, by any door, even with room
// left in its buffer: every later write answers 0 and leaves its bytes.
TEST(StreamWrite, FailedStreamWithRoomRefusesEveryWrite) {
    const uint64_t words[2] = {0x1122334455667788u, 0x99};
    const Bytes lead(31, 0x3C);
    struct Failure {
        const char *name;
        void (*fail)(WriteStream &);
    };
    // Four ways into the failed state: a null source, a field that holds null for 8 bytes, a
    // length over the limit and a direct mark. They must all have the same effect on later writes.
    const Failure failures[] = {
        {"NullSource", [](WriteStream &w) { w.write(4, nullptr); }},
        {"NullPointerField",
         [](WriteStream &w) {
             void *null = nullptr;
             w.serialize(&null, 8, true);
         }},
        {"PastFourGibibytes",
         [](WriteStream &w) {
             static const uint8_t small[8] = {};
             w.write(0xFFFFFFFFu, small);
         }},
        {"Marked", [](WriteStream &w) { w.markFailed(); }},
    };
    struct Write {
        const char *name;
        uint32_t (*write)(WriteStream &, const uint64_t *);
    };
    // Each write would succeed on a good stream. The empty value needs one marker byte and no
    // source bytes, and it must be refused all the same.
    const Write writes[] = {
        {"write", [](WriteStream &w, const uint64_t *p) { return w.write(8, p); }},
        {"padding",
         [](WriteStream &w, const uint64_t *p) { return w.padding(const_cast<uint64_t *>(p), 8); }},
        {"serializeValue",
         [](WriteStream &w, const uint64_t *p) {
             return w.serialize(const_cast<uint64_t *>(p), 8, false);
         }},
        {"serializeEmpty",
         [](WriteStream &w, const uint64_t *p) {
             return w.serialize(const_cast<uint64_t *>(p), 0, false);
         }},
        {"serializePointer",
         [](WriteStream &w, const uint64_t *p) {
             const void *block = p;
             return w.serialize(&block, 16, true);
         }},
        {"writeField",
         [](WriteStream &w, const uint64_t *p) {
             return w.writeField(const_cast<uint64_t *>(p), 8, false);
         }},
        {"writeWords", [](WriteStream &w, const uint64_t *p) { return w.writeWords(p, 2); }},
    };
    for (const Failure &f : failures) {
        for (const Write &op : writes) {
            SCOPED_TRACE(testing::Message() << f.name << ", then " << op.name);
            WriteStream w(nullptr);
            // 31 bytes and then one more: a buffer of 62, with room for
            // every write below.
            ASSERT_EQ(w.write(31, lead.data()), 31u);
            ASSERT_EQ(w.write(1, lead.data()), 1u);
            // 26 bytes are two entries of an 8-byte value, 1 + 4 + 8 each, and also cover the 21
            // bytes of the pointer entry. With 62 - 32 = 30 bytes free no write below has to grow
            // the buffer, so a refusal can come only from the failed state.
            ASSERT_GE(w.capacity() - w.getSize(), 2u * 13u);
            f.fail(w);
            ASSERT_TRUE(w.failed());
            EXPECT_EQ(op.write(w, words), 0u);
            EXPECT_EQ(w.getSize(), 32u);
            EXPECT_EQ(written(w), Bytes(32, 0x3C));
            uint32_t outSize = 9;
            EXPECT_EQ(w.flush(&outSize), nullptr);
            EXPECT_EQ(outSize, 9u);
        }
    }
}

TEST(StreamWrite, NullSourceWithBytesIsRefused) {
    WriteStream w(nullptr);
    void *null = nullptr;
    // The field is valid but holds null while 16 bytes are promised. With size 0 the same null
    // would be written as the entry 03.
    EXPECT_EQ(w.serialize(&null, 16, true), 0u);
    EXPECT_TRUE(w.failed());
    EXPECT_EQ(w.getSize(), 0u);

    WriteStream w2(nullptr);
    EXPECT_EQ(w2.write(4, nullptr), 0u);
    EXPECT_TRUE(w2.failed());
}

// ------------------------------------------------------------ flush

void *refusingAlloc(size_t size) {
    // Counts the call before refusing it, so a test can tell an allocator that said no from one
    // that was not asked.
    ++ci_test::allocFnCalls;
    ci_test::allocFnSize = size;
    return nullptr;
}

TEST(StreamFlush, EmptyStreamGivesNullAndCallsNoAllocator) {
    // The counters are shared by the tests that use these allocators, so each such test sets the
    // call count back before it starts.
    ci_test::allocFnCalls = 0;
    WriteStream w(ci_test::countingAlloc);
    uint32_t outSize = 99;
    EXPECT_EQ(w.flush(&outSize), nullptr);
    EXPECT_EQ(outSize, 99u);
    EXPECT_EQ(ci_test::allocFnCalls, 0);
}

TEST(StreamFlush, TwiceWithoutWriteGivesTwoBlocksWithTheSameBytes) {
    WriteStream w(nullptr);
    uint32_t one = 1;
    ASSERT_EQ(w.serialize(&one, 4, false), 9u);
    uint32_t size1 = 0, size2 = 0;
    void *a = w.flush(&size1);
    void *b = w.flush(&size2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Each flush makes its own block, so both have to be freed, and freeing one leaves the other
    // and the stream's buffer intact.
    EXPECT_NE(a, b);
    EXPECT_EQ(size1, 9u);
    EXPECT_EQ(size2, 9u);
    EXPECT_EQ(std::memcmp(a, b, 9), 0);
    EXPECT_EQ(std::memcmp(a, w.getPtr(), 9), 0);
    std::free(a);
    std::free(b);

    // Flushing does not empty the stream.
    ASSERT_EQ(w.padding(&one, 1), 1u);
    // One raw byte after the 9-byte entry: the next flush carries all 10 bytes, not just the new
    // one.
    void *c = w.flush(&size1);
    EXPECT_EQ(size1, 10u);
    std::free(c);
}

TEST(StreamFlush, OneBlockFromTheCallersAllocator) {
    ci_test::allocFnCalls = 0;
    WriteStream w(ci_test::countingAlloc);
    const Bytes bytes(300, 0x5C);
    ASSERT_EQ(w.write(300, bytes.data()), 300u);
    uint32_t outSize = 0;
    long allocations;
    void *block;
    {
        ci_test::AllocInjector injector;
        block = w.flush(&outSize);
        allocations = injector.count();
    }
    ASSERT_NE(block, nullptr);
    // The caller's function is asked once, for exactly the 300 bytes written. The single
    // allocation the injector sees is the one this function makes.
    EXPECT_EQ(ci_test::allocFnCalls, 1);
    EXPECT_EQ(ci_test::allocFnSize, 300u);
    EXPECT_EQ(allocations, 1) << "only the block itself";
    EXPECT_EQ(outSize, 300u);
    EXPECT_EQ(Bytes(static_cast<uint8_t *>(block), static_cast<uint8_t *>(block) + 300), bytes);
    std::free(block);
}

TEST(StreamFlush, NoBlockLeavesTheCountAndTheStream) {
    ci_test::allocFnCalls = 0;
    WriteStream w(refusingAlloc);
    uint32_t one = 1;
    ASSERT_EQ(w.serialize(&one, 4, false), 9u);
    uint32_t outSize = 5;
    EXPECT_EQ(w.flush(&outSize), nullptr);
    EXPECT_EQ(outSize, 5u);
    EXPECT_EQ(ci_test::allocFnCalls, 1);
    // An allocator that refuses the copy does not fail the stream, unlike a failed growth, because
    // no written byte is missing. A later flush may still succeed.
    EXPECT_FALSE(w.failed()) << "the written bytes are still whole";

    WriteStream m(nullptr);
    ASSERT_EQ(m.serialize(&one, 4, false), 9u);
    void *block;
    {
        // The same refusal for a stream without an allocator function, where the platform
        // allocation is made to fail.
        ci_test::AllocInjector injector(0);
        block = m.flush(&outSize);
    }
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(outSize, 5u);
    // The injector is gone by now, so memory is available, and the null answer comes from the
    // missing count alone. Without a count the caller could not know the length of a block.
    EXPECT_EQ(m.flush(nullptr), nullptr) << "no count to give, no block";
}

} // namespace
