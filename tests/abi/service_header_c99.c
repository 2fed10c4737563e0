/* The service header must compile as strict C99, beside the public header in
 * either order, and its prototypes must have exactly the function-pointer
 * types the binding calls through (a mismatch is a constraint violation, an
 * error under -pedantic-errors). Links the stand-in and calls it from C. */
/* The service header first, the public header after it. */
#include "tarn_elf_service.h"

#include "tarn_ci_compiler.h"

#include <string.h>

int main(void) {
    TarnELFLoadFn load = tarnELFLoad;
    TarnELFFreeFn release = tarnELFFree;
    TarnELFGetSectionFn section = tarnELFGetSection;
    TarnELFGetSectionSizeFn sectionSize = tarnELFGetSectionSize;
    const unsigned char notElf[16] = {0};
    TarnELFSection none;

    if (strcmp(TARN_ELF_SERVICE_FILE, "libtarn_rul_30_tarn_elf.zud.so") != 0) {
        return 1;
    }
    /* A section record comes back by value across the C and C++ boundary. */
    none = section(NULL, ".text");
    if (none.data != NULL || none.size != 0 || sectionSize(NULL, ".text") != 0) {
        return 2;
    }
    if (load(notElf, sizeof notElf) != NULL) {
        return 3;
    }
    release(NULL);
    return 0;
}
