// Read and write streams: one abstract interface whose serialize() moves one
// field entry, so that a single walk over a record tree writes it into a
// WriteStream and rebuilds it from a ReadStream.
//
// Field entry: a marker byte, then for markers 0 and 1 a little-endian
// 32-bit size word S and S payload bytes.
//   0  value field, S > 0      1  pointer field, S > 0
//   2  value field, size 0     3  pointer field, size 0 (null or empty)
//
// The virtual operations are declared in their interface order; do not
// reorder them or add any to the base.
#ifndef CI_STREAM_STREAMS_H
#define CI_STREAM_STREAMS_H

#include <cstddef>
#include <cstdint>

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

// Fails a stream of either kind (used when a walk refuses a record).
void markStreamFailed(ReadWriteStream *stream);

} // namespace ci_compiler

#endif
