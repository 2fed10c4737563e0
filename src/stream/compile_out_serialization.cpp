// ciSerializeCompileOutList: one walk over a compile-output list that writes
// it into a write stream or rebuilds it from a read stream. Every size the
// walk passes comes from the record as it stands right after the step that
// filled it, so on a read stream the walk follows the values just read.
//
// While reading, blocks hold the writer's stale addresses until the walk
// replaces them. When a read fails, the walk clears every slot it has not
// replaced yet, so that what is released is only ever its own.
#include <cstdlib>

#include "interface/output_records.h"
#include "stream/streams.h"

namespace ci_compiler {

namespace {

// How the walk reaches its stream: the library's two stream classes are
// called without virtual dispatch, so each entry's width and kind fold into
// the entry code. They are the only streams there are (both final, made only
// by the create functions).
// The library's streams move a word entry in exactly 13 bytes, so a run of
// `count` went through whole when it moved count × 13.
inline bool wholeRun(uint32_t moved, uint32_t count, uint32_t *bytes) {
    *bytes += moved;
    return moved == uint64_t{count} * (kEntryHeaderSize + sizeof(uint64_t));
}

class ReadPort {
public:
    explicit ReadPort(ReadStream *stream) : stream_(stream) {}
    static constexpr bool reading() { return true; }
    static constexpr bool counting() { return false; }
    uint32_t serialize(void *field, uint32_t size, bool isPointer) {
        return stream_->readField(field, size, isPointer);
    }
    uint32_t unfilledPointer(void *field, uint32_t size) {
        return stream_->readField<false>(field, size, true);
    }
    bool words(uint64_t *words, uint32_t count, uint32_t *bytes) {
        return wholeRun(stream_->readWords(words, count), count, bytes);
    }
    void markFailed() { stream_->markFailed(); }

private:
    ReadStream *stream_;
};

class WritePort {
public:
    explicit WritePort(WriteStream *stream) : stream_(stream) {}
    static constexpr bool reading() { return false; }
    static constexpr bool counting() { return false; }
    uint32_t serialize(void *field, uint32_t size, bool isPointer) {
        return stream_->writeField(field, size, isPointer);
    }
    uint32_t unfilledPointer(void *field, uint32_t size) {
        return stream_->writeField(field, size, true);
    }
    bool words(uint64_t *words, uint32_t count, uint32_t *bytes) {
        return wholeRun(stream_->writeWords(words, count), count, bytes);
    }
    void markFailed() { stream_->markFailed(); }

private:
    WriteStream *stream_;
};

// The write walk's bytes, counted and not written: every entry goes by the
// write stream's own rules (WriteStream::entryBytes), and a walk that would
// take a stream with `room` bytes left past 2^32 - 1 is refused, as the
// stream would refuse it. The records are only read, userData included.
class CountPort {
public:
    explicit CountPort(uint64_t room) : room_(room) {}
    static constexpr bool reading() { return false; }
    static constexpr bool counting() { return true; }
    uint32_t serialize(void *field, uint32_t size, bool isPointer) {
        const void *source = nullptr;
        return take(WriteStream::entryBytes(field, size, isPointer, &source));
    }
    uint32_t unfilledPointer(void *field, uint32_t size) { return serialize(field, size, true); }
    bool words(uint64_t *words, uint32_t count, uint32_t *bytes) {
        if (count == 0) {
            return wholeRun(0, 0, bytes);
        }
        const void *source = nullptr;
        const uint64_t each = WriteStream::entryBytes(words, sizeof(uint64_t), false, &source);
        return wholeRun(take(each * count), count, bytes);
    }
    void markFailed() { failed_ = true; }

private:
    uint32_t take(uint64_t n) {
        if (failed_ || n == 0 || n > room_) {
            failed_ = true;
            return 0;
        }
        room_ -= n;
        return static_cast<uint32_t>(n);
    }

    uint64_t room_;
    bool failed_ = false;
};

template <class Port> class Walk {
public:
    explicit Walk(Port port) : port_(port) {}

    bool reading() const { return port_.reading(); }
    bool counting() const { return port_.counting(); }
    uint32_t total() const { return total_; }

    bool value(void *field, uint32_t width) { return record(port_.serialize(field, width, false)); }

    // value(&words[k], 8) for each k in turn, stopping at the first refused.
    bool words(uint64_t *words, uint32_t count) { return port_.words(words, count, &total_); }

    // A pointer field of `size` bytes. On a read stream the field is null or
    // a new block of exactly that size afterwards, even on failure. With
    // kFilledLater, the caller overwrites the whole block next (or the walk
    // fails and releases it), so a read stream need not copy the payload.
    template <bool kFilledLater = false, class T> bool pointer(T **field, uint32_t size) {
        const uint32_t n =
            kFilledLater ? port_.unfilledPointer(field, size) : port_.serialize(field, size, true);
        if (!record(n)) {
            if (reading()) {
                *field = nullptr;
            }
            return false;
        }
        if (reading() && size > 0 && *field == nullptr) {
            // The block could not be allocated.
            port_.markFailed();
            return false;
        }
        return true;
    }

    // A pointer field holding `count` elements of `width` bytes. An array of
    // 2^32 bytes or more cannot be an entry: refuse it and fail the stream.
    template <bool kFilledLater = false, class T>
    bool array(T **field, uint32_t count, uint32_t width) {
        const uint64_t size = uint64_t{count} * width;
        if (size > UINT32_MAX) {
            port_.markFailed();
            if (reading()) {
                *field = nullptr;
            }
            return false;
        }
        return pointer<kFilledLater>(field, static_cast<uint32_t>(size));
    }

private:
    bool record(uint32_t n) {
        total_ += n;
        return n != 0;
    }

    Port port_;
    uint32_t total_ = 0;
};

// Drops the stale argTypes addresses of functions start and up.
void clearArgTypesFrom(CiFuncOutList *funcs, uint32_t start) {
    for (uint32_t j = start; j < funcs->count; ++j) {
        funcs->items[j].argTypes = nullptr;
    }
}

template <class Port> bool walkFuncs(Walk<Port> &walk, CiFuncOutList *funcs) {
    if (!walk.value(&funcs->count, sizeof funcs->count) ||
        !walk.array(&funcs->items, funcs->count, sizeof(CiFuncOut))) {
        if (walk.reading()) {
            funcs->items = nullptr;
            funcs->count = 0;
        }
        return false;
    }
    for (uint32_t j = 0; j < funcs->count; ++j) {
        CiFuncOut *func = &funcs->items[j];
        if (!walk.value(&func->argCount, sizeof func->argCount)) {
            if (walk.reading()) {
                clearArgTypesFrom(funcs, j);
            }
            return false;
        }
        // From here on func->argTypes is null or the walk's own.
        // Every word of the array is read again from its own entry.
        const bool ok =
            walk.template array<true>(&func->argTypes, func->argCount, sizeof(uint64_t)) &&
            walk.words(func->argTypes, func->argCount);
        if (!ok) {
            if (walk.reading()) {
                clearArgTypesFrom(funcs, j + 1);
            }
            return false;
        }
    }
    return true;
}

template <class Port> bool walkCompileOut(Walk<Port> &walk, CiCompileOut **slot, void *userData) {
    // A null entry is a size-0 pointer entry, and reads back as null.
    if (!walk.pointer(slot, *slot != nullptr ? sizeof(CiCompileOut) : 0)) {
        return false;
    }
    CiCompileOut *out = *slot;
    if (out == nullptr) {
        return true;
    }
    if (!walk.pointer(&out->funcs, out->funcs != nullptr ? sizeof(CiFuncOutList) : 0)) {
        return false;
    }
    if (out->funcs != nullptr && !walkFuncs(walk, out->funcs)) {
        return false;
    }
    if (!walk.counting()) {
        out->userData = userData;
    }
    return true;
}

template <class Port> bool walkList(Walk<Port> &walk, void *userData, CiCompileOutList *list) {
    if (!walk.value(&list->count, sizeof list->count) ||
        !walk.array(&list->items, list->count, sizeof(CiCompileOut *))) {
        if (walk.reading()) {
            list->items = nullptr;
            list->count = 0;
        }
        return false;
    }
    for (uint32_t i = 0; i < list->count; ++i) {
        if (!walkCompileOut(walk, &list->items[i], userData)) {
            if (walk.reading()) {
                for (uint32_t j = i + 1; j < list->count; ++j) {
                    list->items[j] = nullptr;
                }
            }
            return false;
        }
    }
    return true;
}

// After a failed walk every pointer in the rebuilt records is null or one of
// the walk's own blocks, so the records' own release serves. The list record
// itself is the caller's and stays.
void releaseRebuilt(CiCompileOutList *list) {
    if (list->items != nullptr) {
        for (uint32_t i = 0; i < list->count; ++i) {
            freeCompileOut(&list->items[i]);
        }
        std::free(list->items);
    }
    list->items = nullptr;
    list->count = 0;
}

template <class Port> uint32_t serializeList(Port port, void *userData, CiCompileOutList *list) {
    Walk<Port> walk(port);
    if (!walkList(walk, userData, list)) {
        if (walk.reading()) {
            releaseRebuilt(list);
        }
        return 0;
    }
    return walk.total();
}

} // namespace

} // namespace ci_compiler

uint32_t ciSerializeCompileOutList(CiReadWriteStream *stream, void *userData,
                                   CiCompileOutList *list) {
    using namespace ci_compiler;
    if (stream == nullptr || list == nullptr) {
        return 0;
    }
    if (auto *reader = dynamic_cast<ReadStream *>(stream)) {
        return serializeList(ReadPort(reader), userData, list);
    }
    if (auto *writer = dynamic_cast<WriteStream *>(stream)) {
        // One growth for the whole list instead of one per doubling, its
        // length counted by the walk itself. A list the walk would refuse,
        // or one too long for the stream, reserves nothing and fails in the
        // write walk where it always did (a valid list takes 10 bytes or more,
        // so 0 is a refusal).
        if (!writer->failed()) {
            const uint32_t length =
                serializeList(CountPort(uint64_t{UINT32_MAX} - writer->getSize()), userData, list);
            if (length != 0) {
                writer->reserveAhead(length);
            }
        }
        return serializeList(WritePort(writer), userData, list);
    }
    return 0;
}
