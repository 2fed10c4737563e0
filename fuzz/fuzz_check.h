// A check that stays on in every build of a fuzz target: a broken invariant
// aborts, so libFuzzer records the input as a crash.
#ifndef CI_FUZZ_CHECK_H
#define CI_FUZZ_CHECK_H

#include <stdio.h>
#include <stdlib.h>

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);               \
            abort();                                                                               \
        }                                                                                          \
    } while (0)

// Reads every byte of a block, so that a wrong size shows as an
// out-of-bounds read under AddressSanitizer.
inline unsigned touchBytes(const void *data, size_t size) {
    const volatile unsigned char *p = static_cast<const volatile unsigned char *>(data);
    unsigned sum = 0;
    for (size_t i = 0; i < size; ++i) {
        sum += p[i];
    }
    return sum;
}

#endif
