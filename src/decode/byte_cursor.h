// A read position over a bounded run of bytes whose first error sticks:
// once a read runs past the end, it and every later read give 0 (or an
// empty result), the position stays where the failed read began, and
// error() and errorOffset() say what failed and where. Offsets count from
// the first byte of the whole run, also in a cursor over part of it. A
// decoder reads a run of fields and checks once, at the end or where it
// must know.
#ifndef CI_BYTE_CURSOR_H
#define CI_BYTE_CURSOR_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "decode/decode_fault.h"
#include "decode/uleb128.h"

namespace ci_compiler {

class ByteCursor {
public:
    // Over [data, data + size); null data reads as no bytes.
    ByteCursor(const uint8_t *data, uint64_t size)
        : data_(data), offset_(0), end_(data != nullptr ? size : 0), error_(DecodeFault::None),
          errorOffset_(0) {}

    uint64_t offset() const { return offset_; }
    uint64_t end() const { return end_; }
    bool ok() const { return error_ == DecodeFault::None; }
    // Nothing left to read, or a read failed.
    bool atEnd() const { return !ok() || offset_ >= end_; }
    uint64_t left() const { return ok() ? end_ - offset_ : 0; }
    // The fault of the first failed read (None while every read succeeded)
    // and the offset where that read began.
    DecodeFault error() const { return error_; }
    uint64_t errorOffset() const { return errorOffset_; }

    // A ULEB128 number. A number too big for 64 bits (UlebTooBig,
    // UlebTooLong) is no error of the cursor: it reads as 0, its bytes are
    // consumed as decodeULEB128 counts them, and `*tooBig` says so.
    uint64_t uleb128(DecodeFault *tooBig = nullptr) {
        if (tooBig != nullptr) {
            *tooBig = DecodeFault::None;
        }
        if (!ok()) {
            return 0;
        }
        uint32_t count = 0;
        DecodeFault fault = DecodeFault::None;
        const uint64_t value = decodeULEB128(data_ + offset_, &count, data_ + end_, &fault);
        if (fault == DecodeFault::UlebPastEnd) {
            fail(fault);
            return 0;
        }
        if (tooBig != nullptr) {
            *tooBig = fault;
        }
        offset_ += count;
        return value;
    }

    // A NUL-terminated string; the NUL is consumed. On failure: offset 0,
    // length 0, null bytes.
    struct String {
        uint64_t offset; // of its first byte
        uint64_t length; // bytes before the NUL
        const char *bytes;
    };
    String cString() {
        if (!ok()) {
            return {0, 0, nullptr};
        }
        const uint64_t at = offset_;
        const void *nul =
            at < end_ ? memchr(data_ + at, 0, static_cast<size_t>(end_ - at)) : nullptr;
        if (nul == nullptr) {
            fail(DecodeFault::StringPastEnd);
            return {0, 0, nullptr};
        }
        const auto length = static_cast<uint64_t>(static_cast<const uint8_t *>(nul) - (data_ + at));
        offset_ = at + length + 1;
        return {at, length, reinterpret_cast<const char *>(data_ + at)};
    }

    // A little-endian 32-bit number.
    uint32_t le32() {
        if (!ok()) {
            return 0;
        }
        if (end_ - offset_ < 4) {
            fail(DecodeFault::BytesPastEnd);
            return 0;
        }
        const uint8_t *p = data_ + offset_;
        offset_ += 4;
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }

    // One byte.
    uint8_t u8() {
        if (!ok()) {
            return 0;
        }
        if (offset_ >= end_) {
            fail(DecodeFault::BytesPastEnd);
            return 0;
        }
        return data_[offset_++];
    }

    // The rest of a field that began at `start` (at or before offset())
    // and is `size` bytes long, its own length and header included: the
    // bytes from offset() to start + size, as a cursor of their own (same
    // offsets); this cursor moves past them. A field that ends before
    // offset() or past the end fails this cursor, and the part is a failed
    // cursor too.
    ByteCursor partSince(uint64_t start, uint64_t size) {
        if (ok() &&
            (start > offset_ || size < offset_ - start || size - (offset_ - start) > left())) {
            fail(DecodeFault::BytesPastEnd);
        }
        ByteCursor part = *this;
        if (ok()) {
            part.end_ = start + size;
            offset_ = part.end_;
        }
        return part;
    }

private:
    void fail(DecodeFault fault) {
        error_ = fault;
        errorOffset_ = offset_;
    }

    const uint8_t *data_;
    uint64_t offset_;
    uint64_t end_;
    DecodeFault error_;
    uint64_t errorOffset_;
};

} // namespace ci_compiler

#endif
