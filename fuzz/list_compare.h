// Deep comparison and release of compile-output lists for the stream
// targets.
#ifndef CI_FUZZ_LIST_COMPARE_H
#define CI_FUZZ_LIST_COMPARE_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_check.h"
#include "tarn_ci_compiler.h"

// Same shape and words; every rebuilt entry carries `userData`.
inline void checkSameList(const CiCompileOutList *a, const CiCompileOutList *b, void *userData) {
    FUZZ_CHECK(a->count == b->count);
    for (uint32_t i = 0; i < a->count; ++i) {
        const CiCompileOut *x = a->items[i];
        const CiCompileOut *y = b->items[i];
        // A null entry must sit at the same index in both lists. After this check, testing x alone
        // covers y too.
        FUZZ_CHECK((x == nullptr) == (y == nullptr));
        if (x == nullptr) {
            continue;
        }
        // Only y, the rebuilt side, is tested. The entries of x may carry another pointer, as when
        // the list itself came from an earlier read.
        FUZZ_CHECK(y->userData == userData);
        FUZZ_CHECK((x->funcs == nullptr) == (y->funcs == nullptr));
        if (x->funcs == nullptr) {
            continue;
        }
        FUZZ_CHECK(x->funcs->count == y->funcs->count);
        for (uint32_t j = 0; j < x->funcs->count; ++j) {
            const CiFuncOut &f = x->funcs->items[j];
            const CiFuncOut &g = y->funcs->items[j];
            FUZZ_CHECK(f.argCount == g.argCount);
            // memcmp needs valid pointers even for a length of 0, so functions without arguments
            // skip it.
            if (f.argCount != 0) {
                FUZZ_CHECK(memcmp(f.argTypes, g.argTypes, f.argCount * sizeof(uint64_t)) == 0);
            }
        }
    }
}

// Writes `list` and reads it back; the copy must equal it and take as many
// bytes as the writer said.
inline void checkRoundTrip(CiCompileOutList *list) {
    CiReadWriteStream *writer = ciCreateWriteStream(nullptr);
    FUZZ_CHECK(writer != nullptr);
    const uint32_t written = ciSerializeCompileOutList(writer, nullptr, list);
    // A failed stream answers 0, so this lower bound also catches a failed write.
    FUZZ_CHECK(written >= 10);
    uint32_t size = 0;
    void *bytes = ciFlushWriteStream(writer, &size);
    FUZZ_CHECK(bytes != nullptr && size == written);
    ciFreeReadWriteStream(writer);

    // The flushed bytes are used after the writer is freed, and must stay allocated until the
    // reader is done.
    CiReadWriteStream *reader = ciCreateReadStream(bytes, size);
    FUZZ_CHECK(reader != nullptr);
    auto *copy = static_cast<CiCompileOutList *>(calloc(1, sizeof(CiCompileOutList)));
    FUZZ_CHECK(copy != nullptr);
    // Only the address matters: checkSameList expects it in every non-null entry of the copy.
    int userData = 0;
    // Equality with size means the read used up the whole buffer, with no bytes left over.
    FUZZ_CHECK(ciSerializeCompileOutList(reader, &userData, copy) == size);
    ciFreeReadWriteStream(reader);
    checkSameList(list, copy, &userData);
    ciFreeCompileOutList(&copy);
    free(bytes);
}

#endif
