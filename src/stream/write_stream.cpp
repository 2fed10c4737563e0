// The write stream: field entries appended to a buffer of its own.
#include <cstdlib>
#include <cstring>

#include "stream/streams.h"

namespace ci_compiler {

namespace {

// Sizes and returned counts are uint32_t, so a larger total would wrap.
constexpr uint64_t kMaxStreamBytes = UINT32_MAX;

} // namespace

WriteStream::~WriteStream() {
    std::free(bytes_.data);
}

bool WriteStream::reserve(uint64_t extra) {
    if (failed_) {
        return false;
    }
    // Summed in 64 bits: size 0xFFFFFFF0 plus 0x20 gives 0x100000010 and is refused, not wrapped
    // to 0x10.
    const uint64_t needed = bytes_.size + extra;
    if (needed > kMaxStreamBytes) {
        failed_ = true;
        return false;
    }
    if (needed <= bytes_.capacity) {
        return true;
    }
    // Doubling, but never past what the stream may ever hold.
    uint64_t grown = static_cast<uint64_t>(bytes_.capacity) * 2;
    if (grown > kMaxStreamBytes) {
        grown = kMaxStreamBytes;
    }
    // From empty, 13 bytes give capacity 13; one more byte needs 14, and doubling gives 26.
    const uint64_t capacity = grown > needed ? grown : needed;
    // A null data pointer makes this a plain malloc. On failure the old block stays in bytes_.data
    // for the destructor to free.
    void *data = std::realloc(bytes_.data, static_cast<size_t>(capacity));
    if (data == nullptr) {
        failed_ = true;
        return false;
    }
    bytes_.data = static_cast<uint8_t *>(data);
    bytes_.capacity = static_cast<size_t>(capacity);
    return true;
}

// Checks nothing: reserve(size) must have succeeded first.
void WriteStream::append(const void *data, uint32_t size) {
    std::memcpy(bytes_.data + bytes_.size, data, size);
    bytes_.size += size;
}

uint32_t WriteStream::write(uint32_t size, const void *data) {
    if (failed_) {
        return 0;
    }
    // Tested before the null check, so an empty write with null data returns 0 without failing the
    // stream.
    if (size == 0) {
        return 0;
    }
    if (data == nullptr) {
        failed_ = true;
        return 0;
    }
    if (!reserve(size)) {
        return 0;
    }
    append(data, size);
    return size;
}

uint32_t WriteStream::serialize(void *field, uint32_t size, bool isPointer) {
    return writeField(field, size, isPointer);
}

void *WriteStream::flush(uint32_t *outSize) {
    if (failed_ || bytes_.size == 0 || outSize == nullptr) {
        return nullptr;
    }
    const uint32_t n = bytes_.size;
    void *block = allocFn_ != nullptr ? allocFn_(n) : std::malloc(n);
    // A failed allocation leaves failed_ unset and the bytes in place, so a later flush can still
    // succeed.
    if (block == nullptr) {
        return nullptr;
    }
    std::memcpy(block, bytes_.data, n);
    *outSize = n;
    return block;
}

} // namespace ci_compiler
