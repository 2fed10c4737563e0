// The read stream: field entries out of the caller's buffer, checked before
// anything is stored or allocated.
#include <cstdlib>
#include <cstring>

#include "stream/streams.h"

namespace ci_compiler {

namespace {

uint32_t loadLE32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void storePointer(void *field, void *value) { std::memcpy(field, &value, sizeof value); }

} // namespace

uint32_t ReadStream::fail(void *field, bool isPointer) {
    // A pointer field may hold a stale address from the writer; never leave
    // one behind for a caller to release.
    if (isPointer && field != nullptr) {
        storePointer(field, nullptr);
    }
    failed_ = true;
    return 0;
}

uint32_t ReadStream::read(uint32_t size, void *data) {
    if (failed_) {
        return 0;
    }
    if (size == 0) {
        return 0;
    }
    if (buffer_ == nullptr || data == nullptr || size > remaining()) {
        failed_ = true;
        return 0;
    }
    std::memcpy(data, buffer_ + readPos_, size);
    readPos_ += size;
    return size;
}

uint32_t ReadStream::serialize(void *field, uint32_t size, bool isPointer) {
    if (failed_ || field == nullptr || buffer_ == nullptr || remaining() < 1) {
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
    if (remaining() < kEntryHeaderSize) {
        return fail(field, isPointer);
    }
    const uint32_t payloadSize = loadLE32(entry + 1);
    if (payloadSize != size || payloadSize > remaining() - kEntryHeaderSize) {
        return fail(field, isPointer);
    }
    const uint8_t *payload = entry + kEntryHeaderSize;
    if (!isPointer) {
        std::memcpy(field, payload, payloadSize);
        readPos_ += kEntryHeaderSize + payloadSize;
        return kEntryHeaderSize + payloadSize;
    }
    if (payloadSize == 0) {
        storePointer(field, nullptr);
        readPos_ += kEntryHeaderSize;
        return kEntryHeaderSize;
    }
    void *block = std::calloc(payloadSize, 1);
    if (block == nullptr) {
        // Marker and size word are consumed, the payload is not; the stream
        // no longer lines up with its entries, so nothing more is read.
        storePointer(field, nullptr);
        readPos_ += kEntryHeaderSize;
        failed_ = true;
        return kEntryHeaderSize;
    }
    std::memcpy(block, payload, payloadSize);
    storePointer(field, block);
    readPos_ += kEntryHeaderSize + payloadSize;
    return kEntryHeaderSize + payloadSize;
}

} // namespace ci_compiler
