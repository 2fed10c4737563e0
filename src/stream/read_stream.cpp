// The read stream: field entries out of the caller's buffer, checked before
// anything is stored or allocated.
#include <cstdlib>
#include <cstring>

#include "stream/streams.h"

namespace ci_compiler {

uint32_t ReadStream::fail(void *field, bool isPointer) {
    // A pointer field may hold a stale address from the writer; never leave
    // one behind for a caller to release.
    if (isPointer && field != nullptr) {
        stream_detail::storePointer(field, nullptr);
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
    return readField(field, size, isPointer);
}

} // namespace ci_compiler
