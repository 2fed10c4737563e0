// ciSerializeCompileOutList: one walk over a compile-output list that writes
// it into a write stream or rebuilds it from a read stream. Every size the
// walk passes comes from the record as it stands right after the step that
// filled it, so on a read stream the walk follows the values just read.
//
// While reading, blocks hold the writer's stale addresses until the walk
// replaces them. When a read fails, the walk clears every slot it has not
// replaced yet, so that what is released is only ever its own.
#include <cstdlib>

#include "stream/streams.h"

namespace ci_compiler {

namespace {

class Walk {
public:
    explicit Walk(ReadWriteStream *stream)
        : stream_(stream), reading_(stream->isReadStream()) {}

    bool reading() const { return reading_; }
    uint32_t total() const { return total_; }

    bool value(void *field, uint32_t width) { return record(stream_->serialize(field, width, false)); }

    // A pointer field of `size` bytes. On a read stream the field is null or
    // a new block of exactly that size afterwards, even on failure.
    template <class T> bool pointer(T **field, uint32_t size) {
        if (!record(stream_->serialize(field, size, true))) {
            if (reading_) {
                *field = nullptr;
            }
            return false;
        }
        if (reading_ && size > 0 && *field == nullptr) {
            // The block could not be allocated.
            markStreamFailed(stream_);
            return false;
        }
        return true;
    }

    // A pointer field holding `count` elements of `width` bytes. An array of
    // 2^32 bytes or more cannot be an entry: refuse it and fail the stream.
    template <class T> bool array(T **field, uint32_t count, uint32_t width) {
        const uint64_t size = uint64_t{count} * width;
        if (size > UINT32_MAX) {
            markStreamFailed(stream_);
            if (reading_) {
                *field = nullptr;
            }
            return false;
        }
        return pointer(field, static_cast<uint32_t>(size));
    }

private:
    bool record(uint32_t n) {
        total_ += n;
        return n != 0;
    }

    ReadWriteStream *stream_;
    bool reading_;
    uint32_t total_ = 0;
};

// Drops the stale argTypes addresses of functions start and up.
void clearArgTypesFrom(CiFuncOutList *funcs, uint32_t start) {
    for (uint32_t j = start; j < funcs->count; ++j) {
        funcs->items[j].argTypes = nullptr;
    }
}

bool walkFuncs(Walk &walk, CiFuncOutList *funcs) {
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
        bool ok = walk.array(&func->argTypes, func->argCount, sizeof(uint64_t));
        for (uint32_t k = 0; ok && k < func->argCount; ++k) {
            ok = walk.value(&func->argTypes[k], sizeof(uint64_t));
        }
        if (!ok) {
            if (walk.reading()) {
                clearArgTypesFrom(funcs, j + 1);
            }
            return false;
        }
    }
    return true;
}

bool walkCompileOut(Walk &walk, CiCompileOut **slot, void *userData) {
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
    out->userData = userData;
    return true;
}

bool walkList(Walk &walk, void *userData, CiCompileOutList *list) {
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

// Every block of a rebuilt list comes from calloc, and after a failed walk
// every pointer in it is null or one of those blocks.
void releaseRebuilt(CiCompileOutList *list) {
    if (list->items != nullptr) {
        for (uint32_t i = 0; i < list->count; ++i) {
            CiCompileOut *out = list->items[i];
            if (out == nullptr) {
                continue;
            }
            CiFuncOutList *funcs = out->funcs;
            if (funcs != nullptr) {
                if (funcs->items != nullptr) {
                    for (uint32_t j = 0; j < funcs->count; ++j) {
                        std::free(funcs->items[j].argTypes);
                    }
                }
                std::free(funcs->items);
                std::free(funcs);
            }
            std::free(out);
        }
        std::free(list->items);
    }
    list->items = nullptr;
    list->count = 0;
}

} // namespace

} // namespace ci_compiler

uint32_t ciSerializeCompileOutList(CiReadWriteStream *stream, void *userData,
                                   CiCompileOutList *list) {
    using namespace ci_compiler;
    if (stream == nullptr || list == nullptr) {
        return 0;
    }
    Walk walk(stream);
    if (!walkList(walk, userData, list)) {
        if (walk.reading()) {
            releaseRebuilt(list);
        }
        return 0;
    }
    return walk.total();
}
