// Read and write streams: one abstract interface whose serialize() moves one
// field entry, so that a single walk over a record tree writes it into a
// WriteStream and rebuilds it from a ReadStream.
//
// Field entry: a marker byte, then for markers 0 and 1 a little-endian
// 32-bit size word S and S payload bytes.
//   0  value field, S > 0      1  pointer field, S > 0
//   2  value field, size 0     3  pointer field, size 0 (null or empty)
//
// Callers outside this library reach these operations through the vtable
// slots, so the order below (destructor, isReadStream, isMapping, getPtr,
// getSize, padding, serialize) is fixed: do not reorder them or add any to
// the base.
#ifndef CI_STREAM_STREAMS_H
#define CI_STREAM_STREAMS_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tarn_ci_compiler.h"

namespace ci_compiler {

enum : uint8_t {
    kMarkerValue = 0,
    kMarkerPointer = 1,
    kMarkerEmptyValue = 2,
    kMarkerEmptyPointer = 3,
};

// Bytes an entry with a size word takes before its payload.
constexpr uint32_t kEntryHeaderSize = 5;

class ReadWriteStream {
public:
    virtual ~ReadWriteStream() {}
    virtual bool isReadStream() const = 0;
    virtual bool isMapping() const = 0;
    virtual const uint8_t *getPtr() const = 0;
    virtual uint32_t getSize() const = 0;
    // Raw bytes, no entry around them; moves `size` bytes from or to `data`.
    virtual uint32_t padding(void *data, uint32_t size) = 0;
    // Moves one field entry. `field` is the field's address; for a pointer
    // field the payload lies at the address the field holds. Returns the
    // stream bytes written or consumed, 0 when the stream refused or failed.
    virtual uint32_t serialize(void *field, uint32_t size, bool isPointer) = 0;

protected:
    ReadWriteStream() = default;
    ReadWriteStream(const ReadWriteStream &) = delete;
    ReadWriteStream &operator=(const ReadWriteStream &) = delete;
};

// Consumes the caller's bytes in place. The reader takes any bytes at all:
// a read past bufferSize, a marker above 3, an entry of the other kind than
// the field, or a size word other than the expected size fails the stream.
// A failed stream consumes nothing, stores nothing but a null into a pointer
// field, and answers 0 to every later read, padding or serialize.
class ReadStream final : public ReadWriteStream {
public:
    ReadStream(const void *buffer, uint32_t bufferSize)
        : buffer_(static_cast<const uint8_t *>(buffer)), bufferSize_(bufferSize) {}
    ~ReadStream() override {}

    bool isReadStream() const override { return true; }
    bool isMapping() const override { return false; }
    const uint8_t *getPtr() const override { return buffer_; }
    uint32_t getSize() const override { return bufferSize_; }
    uint32_t padding(void *data, uint32_t size) override { return read(size, data); }
    // `size` is the size the caller expects: the field's width for a value
    // field, the block size for a pointer field (0 for a null one). A block
    // for a pointer entry is calloc'ed only after its payload is known to be
    // in the buffer. When that calloc fails, the field is set to null, 5 is
    // returned (payload not consumed) and the stream is failed.
    uint32_t serialize(void *field, uint32_t size, bool isPointer) override;
    // Copies `size` bytes to `data`; 0 and the stream failed when fewer
    // remain.
    virtual uint32_t read(uint32_t size, void *data);
    // What serialize does, without the virtual call: the walk over a
    // compile-output list calls it directly, so its widths fold in.
    // With kFillBlock false, a pointer entry's block is allocated and its
    // payload checked as ever but not copied: for a caller that overwrites
    // every byte of the block next, or releases it.
    template <bool kFillBlock = true>
    inline uint32_t readField(void *field, uint32_t size, bool isPointer);
    // readField(&words[k], 8, false) for k = 0 .. count - 1, stopping at the
    // first that consumes nothing; returns the bytes consumed.
    inline uint32_t readWords(uint64_t *words, uint32_t count);

    uint32_t readPos() const { return readPos_; }
    bool failed() const { return failed_; }
    void markFailed() { failed_ = true; }

private:
    uint32_t remaining() const { return bufferSize_ - readPos_; }
    uint32_t fail(void *field, bool isPointer);

    const uint8_t *buffer_;
    uint32_t bufferSize_;
    uint32_t readPos_ = 0;
    bool failed_ = false;
};

// The written bytes: a malloc/realloc'ed buffer that grows to the larger of
// twice its capacity and the new count, so appending is amortised constant
// time per byte. Never holds 2^32 bytes or more.
struct ByteVector {
    uint8_t *data = nullptr;
    uint32_t size = 0;
    size_t capacity = 0;
};

// Appends to its own bytes. A write that cannot get memory, that would take
// the stream to 2^32 bytes or more, or whose source is null is refused and
// fails the stream; a failed stream refuses every later write and its
// flush() answers null, so a caller never gets a truncated serialization.
class WriteStream final : public ReadWriteStream {
public:
    explicit WriteStream(CiAllocFn allocFn) : allocFn_(allocFn) {}
    ~WriteStream() override;

    bool isReadStream() const override { return false; }
    bool isMapping() const override { return false; }
    // The first written byte; null while nothing has been written.
    const uint8_t *getPtr() const override { return bytes_.size ? bytes_.data : nullptr; }
    uint32_t getSize() const override { return bytes_.size; }
    uint32_t padding(void *data, uint32_t size) override { return write(size, data); }
    // Writes the whole entry or nothing. A pointer field with size above 0
    // that holds null is refused.
    uint32_t serialize(void *field, uint32_t size, bool isPointer) override;
    virtual uint32_t write(uint32_t size, const void *data);
    // What serialize does, without the virtual call (see ReadStream).
    inline uint32_t writeField(void *field, uint32_t size, bool isPointer);
    // The bytes writeField(field, size, isPointer) appends, with the payload's
    // source at *source (null for a size-0 entry); 0 for an entry it refuses.
    // Room in the stream is the caller's concern.
    static inline uint64_t entryBytes(void *field, uint32_t size, bool isPointer,
                                      const void **source);
    // writeField(&words[k], 8, false) for k = 0 .. count - 1, stopping at
    // the first that writes nothing; returns the bytes written.
    inline uint32_t writeWords(const uint64_t *words, uint32_t count);
    // Room for `extra` more bytes at once, ahead of a run of entries whose
    // length is known; false, and the stream failed, as for a write that
    // cannot get it.
    bool reserveAhead(uint64_t extra) { return reserve(extra); }
    // A copy of every byte written since creation, from allocFn (or malloc)
    // with N, and N at *outSize. Null, *outSize untouched, when the stream is
    // empty or failed, outSize is null, or the block cannot be had.
    virtual void *flush(uint32_t *outSize);

    CiAllocFn allocFn() const { return allocFn_; }
    size_t capacity() const { return bytes_.capacity; }
    bool failed() const { return failed_; }
    void markFailed() { failed_ = true; }

private:
    // Makes room for `extra` more bytes, or fails the stream.
    bool reserve(uint64_t extra);
    void append(const void *data, uint32_t size);

    CiAllocFn allocFn_;
    ByteVector bytes_;
    bool failed_ = false;
};

namespace stream_detail {

inline uint32_t loadLE32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void storeLE32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

inline void storePointer(void *field, void *value) {
    std::memcpy(field, &value, sizeof value);
}

// Most payloads are counts, type words and records: copies of a fixed width
// are plain loads and stores, where a call to memcpy costs more than the
// bytes.
inline void copyPayload(void *to, const void *from, uint32_t size) {
    switch (size) {
    case 4:
        std::memcpy(to, from, 4);
        break;
    case 8:
        std::memcpy(to, from, 8);
        break;
    case 16:
        std::memcpy(to, from, 16);
        break;
    default:
        std::memcpy(to, from, size);
        break;
    }
}

} // namespace stream_detail

template <bool kFillBlock>
inline uint32_t ReadStream::readField(void *field, uint32_t size, bool isPointer) {
    using namespace stream_detail;
    if (failed_ || field == nullptr || buffer_ == nullptr) {
        return fail(field, isPointer);
    }
    // Every bound below is checked against what is left, once.
    const uint32_t left = remaining();
    if (left < 1) {
        return fail(field, isPointer);
    }
    const uint8_t *entry = buffer_ + readPos_;
    const uint8_t marker = entry[0];
    if (marker > kMarkerEmptyPointer || ((marker & 1u) != 0) != isPointer) {
        return fail(field, isPointer);
    }
    if ((marker & 2u) != 0) {
        if (size != 0) {
            return fail(field, isPointer);
        }
        readPos_ += 1;
        if (isPointer) {
            storePointer(field, nullptr);
        }
        return 1;
    }
    if (left < kEntryHeaderSize) {
        return fail(field, isPointer);
    }
    const uint32_t payloadSize = loadLE32(entry + 1);
    if (payloadSize != size || payloadSize > left - kEntryHeaderSize) {
        return fail(field, isPointer);
    }
    const uint8_t *payload = entry + kEntryHeaderSize;
    if (!isPointer) {
        copyPayload(field, payload, size);
        readPos_ += kEntryHeaderSize + size;
        return kEntryHeaderSize + size;
    }
    if (size == 0) {
        storePointer(field, nullptr);
        readPos_ += kEntryHeaderSize;
        return kEntryHeaderSize;
    }
    void *block = std::calloc(size, 1);
    if (block == nullptr) {
        // Marker and size word are consumed, the payload is not; the stream
        // no longer lines up with its entries, so nothing more is read.
        storePointer(field, nullptr);
        readPos_ += kEntryHeaderSize;
        failed_ = true;
        return kEntryHeaderSize;
    }
    if (kFillBlock) {
        copyPayload(block, payload, size);
    }
    storePointer(field, block);
    readPos_ += kEntryHeaderSize + size;
    return kEntryHeaderSize + size;
}

inline uint32_t ReadStream::readWords(uint64_t *words, uint32_t count) {
    using namespace stream_detail;
    constexpr uint32_t kEntry = kEntryHeaderSize + sizeof(uint64_t);
    // Marker 0 and size word 8, as the first five bytes of an entry read
    // little-endian.
    constexpr uint64_t kHeader = uint64_t{sizeof(uint64_t)} << 8;
    constexpr uint64_t kHeaderMask = (uint64_t{1} << 40) - 1;
    uint32_t consumed = 0;
    uint32_t k = 0;
    if (!failed_ && buffer_ != nullptr) {
        // Entries that are whole in the buffer and well formed, with the
        // position held locally; anything else is left to readField.
        const uint32_t whole = remaining() / kEntry;
        const uint32_t run = whole < count ? whole : count;
        const uint8_t *entry = buffer_ + readPos_;
        // An entry's first eight bytes against a good header; only the low
        // five (marker and size word) count, the rest is payload.
        auto headDiff = [](const uint8_t *e) {
            uint64_t head;
            std::memcpy(&head, e, sizeof head);
            return head ^ kHeader;
        };
        // Eight headers checked with one branch; a group with a bad one is
        // left to the single steps below, which stop at it.
        constexpr uint32_t kGroup = 8;
        // NOLINTNEXTLINE(bugprone-implicit-widening-of-multiplication-result): 8 entries, no overflow
        for (; run - k >= kGroup; k += kGroup, entry += kGroup * kEntry) {
            uint64_t diff = 0;
            for (uint32_t i = 0; i < kGroup; ++i) {
                // NOLINTNEXTLINE(bugprone-implicit-widening-of-multiplication-result): i < 8
                diff |= headDiff(entry + i * kEntry);
            }
            if ((diff & kHeaderMask) != 0) {
                break;
            }
            for (uint32_t i = 0; i < kGroup; ++i) {
                // NOLINTNEXTLINE(bugprone-implicit-widening-of-multiplication-result): i < 8
                std::memcpy(&words[k + i], entry + i * kEntry + kEntryHeaderSize, sizeof(uint64_t));
            }
        }
        for (; k < run; ++k, entry += kEntry) {
            if ((headDiff(entry) & kHeaderMask) != 0) {
                break;
            }
            std::memcpy(&words[k], entry + kEntryHeaderSize, sizeof(uint64_t));
        }
        consumed = k * kEntry;
        readPos_ += consumed;
    }
    for (; k < count; ++k) {
        const uint32_t n = readField(&words[k], sizeof(uint64_t), false);
        if (n == 0) {
            break;
        }
        consumed += n;
    }
    return consumed;
}

inline uint32_t WriteStream::writeWords(const uint64_t *words, uint32_t count) {
    using namespace stream_detail;
    constexpr uint32_t kEntry = kEntryHeaderSize + sizeof(uint64_t);
    if (failed_) {
        return 0;
    }
    uint32_t written = 0;
    for (uint32_t k = 0; k < count;) {
        // As many entries as fit, with the storage held locally; the next
        // one that does not fit grows the stream as writeField would.
        uint8_t *const data = bytes_.data;
        const uint64_t room = bytes_.capacity - bytes_.size;
        const uint32_t fit =
            static_cast<uint32_t>(room / kEntry < count - k ? room / kEntry : count - k);
        uint8_t *entry = data + bytes_.size;
        for (uint32_t end = k + fit; k < end; ++k) {
            entry[0] = kMarkerValue;
            storeLE32(entry + 1, sizeof(uint64_t));
            std::memcpy(entry + kEntryHeaderSize, &words[k], sizeof(uint64_t));
            entry += kEntry;
        }
        bytes_.size += fit * kEntry;
        written += fit * kEntry;
        if (k < count) {
            const uint32_t n =
                writeField(const_cast<uint64_t *>(&words[k]), sizeof(uint64_t), false);
            if (n == 0) {
                break;
            }
            written += n;
            ++k;
        }
    }
    return written;
}

inline uint64_t WriteStream::entryBytes(void *field, uint32_t size, bool isPointer,
                                        const void **source) {
    *source = nullptr;
    if (size == 0) {
        return 1;
    }
    if (field == nullptr) {
        return 0;
    }
    const void *from = field;
    if (isPointer) {
        std::memcpy(&from, field, sizeof from);
        if (from == nullptr) {
            return 0;
        }
    }
    *source = from;
    return uint64_t{kEntryHeaderSize} + size;
}

inline uint32_t WriteStream::writeField(void *field, uint32_t size, bool isPointer) {
    using namespace stream_detail;
    if (failed_) {
        return 0;
    }
    const void *source = nullptr;
    const uint64_t entrySize = entryBytes(field, size, isPointer, &source);
    if (entrySize == 0) {
        failed_ = true;
        return 0;
    }
    // Room for the whole entry first, so a refused entry leaves no part of
    // itself behind.
    if (bytes_.size + entrySize > bytes_.capacity && !reserve(entrySize)) {
        return 0;
    }
    uint8_t *entry = bytes_.data + bytes_.size;
    if (size == 0) {
        entry[0] = isPointer ? kMarkerEmptyPointer : kMarkerEmptyValue;
    } else {
        entry[0] = isPointer ? kMarkerPointer : kMarkerValue;
        storeLE32(entry + 1, size);
        copyPayload(entry + kEntryHeaderSize, source, size);
    }
    bytes_.size += static_cast<uint32_t>(entrySize);
    return static_cast<uint32_t>(entrySize);
}

} // namespace ci_compiler

#endif
