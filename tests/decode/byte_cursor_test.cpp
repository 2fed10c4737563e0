// The bounded cursor: each read within the bound, the first error sticking
// with the offset where the failed read began, and parts whose length
// counts from an earlier offset, swept byte by byte across the bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "decode/byte_cursor.h"
#include "support/decode_texts.h"

namespace {

using ci_compiler::ByteCursor;
using ci_compiler::DecodeFault;

// The bytes in a heap block of exactly their size: ASan reports a read
// past them.
class Block {
public:
    explicit Block(const std::vector<uint8_t> &bytes)
        : owner_(static_cast<uint8_t *>(malloc(bytes.empty() ? 1 : bytes.size())), &free),
          size_(bytes.size()) {
        if (!bytes.empty()) {
            memcpy(owner_.get(), bytes.data(), bytes.size());
        }
    }
    ByteCursor cursor() const { return ByteCursor(owner_.get(), size_); }

private:
    std::unique_ptr<uint8_t, decltype(&free)> owner_;
    size_t size_;
};

TEST(ByteCursor, FirstErrorSticks) {
    // 0x05: a number; 'a' 'b' 0: a string; 0x80: a number cut off.
    const Block block({0x05, 'a', 'b', 0x00, 0x80});
    ByteCursor cursor = block.cursor();
    EXPECT_EQ(cursor.uleb128(), 5u);
    const ByteCursor::String text = cursor.cString();
    EXPECT_EQ(text.offset, 1u);
    EXPECT_EQ(text.length, 2u);
    EXPECT_EQ(std::string(text.bytes, text.length), "ab");
    EXPECT_EQ(cursor.offset(), 4u);
    EXPECT_TRUE(cursor.ok());

    EXPECT_EQ(cursor.uleb128(), 0u);
    EXPECT_FALSE(cursor.ok());
    EXPECT_EQ(cursor.error(), DecodeFault::UlebPastEnd);
    EXPECT_EQ(cursor.errorOffset(), 4u);
    EXPECT_EQ(cursor.offset(), 4u);
    EXPECT_TRUE(cursor.atEnd());
    EXPECT_EQ(cursor.left(), 0u);
    // Every later read gives nothing and keeps the first error.
    EXPECT_EQ(cursor.u8(), 0u);
    EXPECT_EQ(cursor.le32(), 0u);
    EXPECT_EQ(cursor.cString().bytes, nullptr);
    EXPECT_EQ(cursor.error(), DecodeFault::UlebPastEnd);
    EXPECT_EQ(cursor.errorOffset(), 4u);
    EXPECT_FALSE(cursor.partSince(4, 0).ok());
}

// A number too big for 64 bits is the caller's to judge: it reads as 0,
// its bytes are consumed and the cursor goes on.
TEST(ByteCursor, NumberTooBigDoesNotStick) {
    std::vector<uint8_t> bytes(9, 0xFF);
    bytes.push_back(0x02); // UlebTooBig: the tenth byte is not consumed
    bytes.push_back(0x07);
    const Block block(bytes);
    ByteCursor cursor = block.cursor();
    DecodeFault tooBig = DecodeFault::None;
    EXPECT_EQ(cursor.uleb128(&tooBig), 0u);
    EXPECT_EQ(tooBig, DecodeFault::UlebTooBig);
    EXPECT_TRUE(cursor.ok());
    EXPECT_EQ(cursor.offset(), 9u);
    EXPECT_EQ(cursor.u8(), 0x02u);
    EXPECT_EQ(cursor.uleb128(&tooBig), 7u);
    EXPECT_EQ(tooBig, DecodeFault::None);
    EXPECT_TRUE(cursor.atEnd());
}

// The too-big out-parameter is written by every read that is given it: the
// fault of a number too big, None for a number read, for one cut off by the
// end and for any read after the first error.
TEST(ByteCursor, TooBigIsWrittenOnEveryPath) {
    std::vector<uint8_t> tooLong(9, 0xFF);
    tooLong.push_back(0x81);
    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
        int readsBefore; // numbers read first
        DecodeFault tooBig;
        bool ok;
    } rows[] = {
        {"read", {0x05}, 0, DecodeFault::None, true},
        {"too long", tooLong, 0, DecodeFault::UlebTooLong, true},
        {"cut off", {0x80}, 0, DecodeFault::None, false},
        {"nothing left", {0x05}, 1, DecodeFault::None, false},
        {"after an error", {0x80}, 1, DecodeFault::None, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        const Block block(r.bytes);
        ByteCursor cursor = block.cursor();
        for (int i = 0; i < r.readsBefore; ++i) {
            cursor.uleb128();
        }
        DecodeFault tooBig = DecodeFault::UlebTooBig;
        cursor.uleb128(&tooBig);
        EXPECT_EQ(tooBig, r.tooBig);
        EXPECT_EQ(cursor.ok(), r.ok);
    }
}

TEST(ByteCursor, StringWithoutNulFails) {
    const Block block({'a', 'b'});
    ByteCursor cursor = block.cursor();
    EXPECT_EQ(cursor.u8(), 'a');
    const ByteCursor::String text = cursor.cString();
    EXPECT_EQ(text.bytes, nullptr);
    EXPECT_EQ(text.length, 0u);
    EXPECT_EQ(cursor.error(), DecodeFault::StringPastEnd);
    EXPECT_EQ(cursor.errorOffset(), 1u);

    ByteCursor none(nullptr, 16); // null bytes: nothing to read
    EXPECT_TRUE(none.atEnd());
    EXPECT_EQ(none.cString().bytes, nullptr);
    EXPECT_EQ(none.error(), DecodeFault::StringPastEnd);
}

// le32 and u8 at every offset of runs of 0 to 6 bytes.
TEST(ByteCursor, FixedReadsStopAtTheBound) {
    for (size_t size = 0; size <= 6; ++size) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<uint8_t>(0x10 + i);
        }
        const Block block(bytes);
        for (size_t skip = 0; skip <= size; ++skip) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", at " << skip);
            ByteCursor cursor = block.cursor();
            for (size_t i = 0; i < skip; ++i) {
                EXPECT_EQ(cursor.u8(), 0x10 + i);
            }
            const uint32_t word = cursor.le32();
            if (size - skip >= 4) {
                const uint32_t b = 0x10 + static_cast<uint32_t>(skip);
                EXPECT_EQ(word, b | (b + 1) << 8 | (b + 2) << 16 | (b + 3) << 24);
                EXPECT_EQ(cursor.offset(), skip + 4);
                EXPECT_TRUE(cursor.ok());
            } else {
                EXPECT_EQ(word, 0u);
                EXPECT_EQ(cursor.error(), DecodeFault::BytesPastEnd);
                EXPECT_EQ(cursor.errorOffset(), skip);
                EXPECT_EQ(cursor.offset(), skip);
            }
        }
        ByteCursor past = block.cursor();
        for (size_t i = 0; i < size; ++i) {
            past.u8();
        }
        EXPECT_TRUE(past.ok());
        EXPECT_EQ(past.u8(), 0u);
        EXPECT_EQ(past.error(), DecodeFault::BytesPastEnd);
    }
}

// A part of a field that began at `start` and is `size` bytes long, read
// at offset 2 of an 8-byte run: every start before, at and after the
// position, every size from 0 to past the end.
TEST(ByteCursor, PartSinceSweepsTheBound) {
    const Block block({1, 2, 3, 4, 5, 6, 7, 8});
    for (uint64_t start = 0; start <= 3; ++start) {
        for (uint64_t size = 0; size <= 10; ++size) {
            SCOPED_TRACE(testing::Message() << "start " << start << ", size " << size);
            ByteCursor cursor = block.cursor();
            cursor.u8();
            cursor.u8();
            ByteCursor part = cursor.partSince(start, size);
            const bool fits = start <= 2 && start + size >= 2 && start + size <= 8;
            EXPECT_EQ(cursor.ok(), fits);
            EXPECT_EQ(part.ok(), fits);
            if (!fits) {
                EXPECT_EQ(cursor.error(), DecodeFault::BytesPastEnd);
                EXPECT_EQ(cursor.errorOffset(), 2u);
                EXPECT_EQ(cursor.offset(), 2u);
                EXPECT_TRUE(part.atEnd());
                continue;
            }
            EXPECT_EQ(cursor.offset(), start + size);
            EXPECT_EQ(part.offset(), 2u);
            EXPECT_EQ(part.end(), start + size);
            // The part reads only its own bytes, with the run's offsets.
            uint64_t read = 0;
            while (!part.atEnd()) {
                EXPECT_EQ(part.u8(), 3 + read);
                ++read;
            }
            EXPECT_EQ(read, start + size - 2);
            EXPECT_EQ(part.u8(), 0u);
            EXPECT_EQ(part.errorOffset(), start + size);
            EXPECT_TRUE(cursor.ok()); // a part's failure is its own
        }
    }
}

// Lengths near 2^64 (a hostile length field): start + size wraps, so only
// the start and the length themselves can refuse the part.
TEST(ByteCursor, PartSinceWithLengthsThatWrap) {
    const Block block({1, 2, 3, 4, 5, 6, 7, 8});
    const struct {
        uint64_t start, size;
    } rows[] = {
        {3, UINT64_MAX},     // starts after the position, ends (wrapped) before it
        {3, UINT64_MAX - 1}, // ends (wrapped) at the position
        {8, UINT64_MAX - 5}, // ends (wrapped) at the bound
        {0, UINT64_MAX},     // ends far past the bound
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "start " << r.start << ", size " << r.size);
        ByteCursor cursor = block.cursor();
        cursor.u8();
        cursor.u8();
        const ByteCursor part = cursor.partSince(r.start, r.size);
        EXPECT_FALSE(cursor.ok());
        EXPECT_FALSE(part.ok());
        EXPECT_EQ(cursor.offset(), 2u);
        EXPECT_EQ(cursor.errorOffset(), 2u);
    }
}

} // namespace
