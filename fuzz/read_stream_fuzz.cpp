// The read walk over arbitrary bytes. A failed walk must leave an empty
// list; a rebuilt list must survive a write-then-read round trip and is
// released with the interface's release.
#include <stdint.h>
#include <stdlib.h>

#include "fuzz_check.h"
#include "list_compare.h"
#include "tarn_ci_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > UINT32_MAX) {
        return 0;
    }
    CiReadWriteStream *reader = ciCreateReadStream(data, static_cast<uint32_t>(size));
    FUZZ_CHECK(reader != nullptr);
    auto *list = static_cast<CiCompileOutList *>(calloc(1, sizeof(CiCompileOutList)));
    FUZZ_CHECK(list != nullptr);
    int userData = 0;
    const uint32_t consumed = ciSerializeCompileOutList(reader, &userData, list);
    // A failed stream answers 0 from then on.
    if (consumed == 0) {
        FUZZ_CHECK(list->count == 0 && list->items == nullptr);
        FUZZ_CHECK(ciSerializeCompileOutList(reader, &userData, list) == 0);
    } else {
        FUZZ_CHECK(consumed >= 10 && consumed <= size);
        checkRoundTrip(list);
    }
    ciFreeReadWriteStream(reader);
    ciFreeCompileOutList(&list);
    return 0;
}
