// The exported stream functions.
#include <new>

#include "stream/streams.h"

using ci_compiler::ReadStream;
using ci_compiler::WriteStream;

// The stream keeps only the pointer to `bytes`, so that buffer must outlive it.
CiReadWriteStream *ciCreateReadStream(const void *bytes, uint32_t size) {
    return new (std::nothrow) ReadStream(bytes, size);
}

CiReadWriteStream *ciCreateWriteStream(CiAllocFn allocFn) {
    return new (std::nothrow) WriteStream(allocFn);
}

void ciFreeReadWriteStream(CiReadWriteStream *stream) {
    delete stream;
}

// The isReadStream() test must come before the static_cast, which checks nothing itself. The
// returned block is separate from the stream and outlives it.
void *ciFlushWriteStream(CiReadWriteStream *stream, uint32_t *outSize) {
    if (stream == nullptr || stream->isReadStream()) {
        return nullptr;
    }
    return static_cast<WriteStream *>(stream)->flush(outSize);
}
