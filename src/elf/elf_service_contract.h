// The contract of the device ELF service library: the file name the binding
// opens, the names it resolves and the signatures behind them. The stand-in
// service implements exactly this; the binding forwards to it.
#ifndef CI_ELF_SERVICE_CONTRACT_H
#define CI_ELF_SERVICE_CONTRACT_H

#include <stdint.h>

typedef struct TARNELF TARNELF;

// A section as the service answers it: bytes (null when the binary has none
// to give) and the size in bytes.
typedef struct TarnELFSection {
    const uint8_t *data;
    uint64_t size;
} TarnELFSection;

#define TARN_ELF_SERVICE_FILE "libtarn_rul_30_tarn_elf.zud.so"
#define TARN_ELF_LOAD_NAME "tarnELFLoad"
#define TARN_ELF_FREE_NAME "tarnELFFree"
#define TARN_ELF_GET_SECTION_NAME "tarnELFGetSection"
#define TARN_ELF_GET_SECTION_SIZE_NAME "tarnELFGetSectionSize"

// Entry point types. The image must stay valid and unchanged while the
// handle lives; section bytes stay readable until the handle is freed.
typedef TARNELF *(*TarnELFLoadFn)(const void *image, uint32_t size);
typedef void (*TarnELFFreeFn)(TARNELF *elf);
typedef TarnELFSection (*TarnELFGetSectionFn)(TARNELF *elf, const char *name);
typedef uint64_t (*TarnELFGetSectionSizeFn)(TARNELF *elf, const char *name);

#endif
