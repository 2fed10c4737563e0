// Write-then-read round trip of lists shaped by the input, and the stream
// classes driven entry by entry: a read stream over the written bytes must
// give back every entry written, and fail cleanly on a cut copy.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"
#include "list_compare.h"
#include "stream/streams.h"
#include "tarn_ci_compiler.h"

namespace {

// A list made with allocation calls the release functions take: the list
// from ciNewCompileOutList, records and arrays from malloc or calloc, and the
// function list from calloc as a read stream makes it (kernel creation makes
// it by object allocation; the release takes both).
CiCompileOutList *buildList(FuzzedDataProvider &in) {
    const uint32_t count = in.ConsumeIntegralInRange<uint32_t>(0, 6);
    CiCompileOutList *list = ciNewCompileOutList(count);
    FUZZ_CHECK(list != nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        if (in.ConsumeBool()) {
            continue; // a null entry
        }
        auto *out = static_cast<CiCompileOut *>(malloc(sizeof(CiCompileOut)));
        FUZZ_CHECK(out != nullptr);
        out->userData = reinterpret_cast<void *>(in.ConsumeIntegral<uintptr_t>());
        out->funcs = nullptr;
        ciSetCompileOut(list, i, out);
        if (in.ConsumeBool()) {
            continue; // no functions
        }
        auto *funcs = static_cast<CiFuncOutList *>(calloc(1, sizeof(CiFuncOutList)));
        FUZZ_CHECK(funcs != nullptr);
        out->funcs = funcs;
        funcs->count = in.ConsumeIntegralInRange<uint32_t>(0, 4);
        funcs->items = static_cast<CiFuncOut *>(calloc(funcs->count, sizeof(CiFuncOut)));
        FUZZ_CHECK(funcs->items != nullptr || funcs->count == 0);
        for (uint32_t j = 0; j < funcs->count; ++j) {
            CiFuncOut &func = funcs->items[j];
            func.argCount = in.ConsumeIntegralInRange<uint32_t>(0, 8);
            func.argTypes = static_cast<uint64_t *>(malloc(func.argCount * sizeof(uint64_t)));
            FUZZ_CHECK(func.argTypes != nullptr || func.argCount == 0);
            for (uint32_t k = 0; k < func.argCount; ++k) {
                func.argTypes[k] = in.ConsumeIntegral<uint64_t>();
            }
        }
    }
    return list;
}

// Entries of any kind written one by one, then read back in the same order
// from the whole stream and from a copy cut short.
void checkEntries(FuzzedDataProvider &in) {
    struct Entry {
        bool pointer;
        uint32_t size;
        uint8_t bytes[16];
    };
    Entry entries[8];
    const size_t count = in.ConsumeIntegralInRange<size_t>(0, 8);
    ci_compiler::WriteStream writer(nullptr);
    for (size_t i = 0; i < count; ++i) {
        Entry &e = entries[i];
        e.pointer = in.ConsumeBool();
        e.size = in.ConsumeIntegralInRange<uint32_t>(0, 16);
        memset(e.bytes, 0, sizeof e.bytes);
        in.ConsumeData(e.bytes, e.size);
        if (e.pointer) {
            void *payload = e.bytes;
            FUZZ_CHECK(writer.serialize(&payload, e.size, true) ==
                       (e.size ? ci_compiler::kEntryHeaderSize + e.size : 1));
        } else {
            FUZZ_CHECK(writer.serialize(e.bytes, e.size, false) ==
                       (e.size ? ci_compiler::kEntryHeaderSize + e.size : 1));
        }
    }
    uint32_t size = 0;
    void *bytes = writer.flush(&size);
    FUZZ_CHECK((bytes == nullptr) == (count == 0));
    if (bytes == nullptr) {
        return;
    }
    const uint32_t cut = in.ConsumeIntegralInRange<uint32_t>(0, size);
    for (uint32_t limit : {size, cut}) {
        ci_compiler::ReadStream reader(bytes, limit);
        bool failed = false;
        for (size_t i = 0; i < count; ++i) {
            const Entry &e = entries[i];
            uint8_t value[16] = {};
            void *block = nullptr;
            const uint32_t n = e.pointer ? reader.serialize(&block, e.size, true)
                                         : reader.serialize(value, e.size, false);
            if (n == 0) {
                failed = true;
                FUZZ_CHECK(reader.failed() && block == nullptr);
                break;
            }
            FUZZ_CHECK(!failed);
            if (e.pointer && e.size != 0) {
                FUZZ_CHECK(block != nullptr && memcmp(block, e.bytes, e.size) == 0);
            } else if (!e.pointer) {
                FUZZ_CHECK(memcmp(value, e.bytes, e.size) == 0);
            }
            free(block);
        }
        // The whole stream gives back every entry; a cut one must fail.
        FUZZ_CHECK(failed == (limit < size));
        if (!failed) {
            FUZZ_CHECK(reader.readPos() == size);
        }
    }
    free(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    CiCompileOutList *list = buildList(in);
    checkRoundTrip(list);
    ciFreeCompileOutList(&list);
    checkEntries(in);
    return 0;
}
