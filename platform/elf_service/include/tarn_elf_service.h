/*
 * tarn_elf_service.h - contract of the device ELF service,
 * libtarn_rul_30_tarn_elf.zud.so
 *
 * The device ELF service reads device binaries (ELF images in memory) and
 * hands out their sections by name. The C+I compiler library
 * (libtarn_dov_ci_compiler_30.zud.so) never parses ELF itself and never
 * links the service: on first need it calls
 * dlopen(TARN_ELF_SERVICE_FILE, RTLD_LAZY), resolves each entry point below
 * by its name with dlsym, and calls it through the function-pointer types
 * declared here.
 *
 * This header is for anyone who implements the service for a platform, and
 * for a program that releases the handles ciGetLinkOutELF() hands out. The
 * stand-in service built with the compiler library implements it for
 * little-endian ELF32 and ELF64 images; where a rule below names the
 * stand-in, the choice is the stand-in's and the compiler library does not
 * depend on it.
 *
 * General rules
 * - The service is a shared library with the file name
 *   TARN_ELF_SERVICE_FILE, found by the dynamic loader's search rules (the
 *   name has no directory). It exports the four entry points with C
 *   linkage, under the names TARN_ELF_*_NAME, with exactly the prototypes
 *   below. An entry point that does not resolve is treated as missing: the
 *   compiler library answers as if the section or handle did not exist.
 * - Images are untrusted input. An implementation checks an image before
 *   it hands out anything from it, never reads outside
 *   [image, image + size), and answers a null handle for an image it cannot
 *   read safely. Images may have any alignment.
 * - Ownership. A handle belongs to whoever loaded it until it is passed to
 *   tarnELFFree(). The image stays the caller's: the caller keeps it valid
 *   and unchanged while the handle lives, and the service may point into it
 *   instead of copying. Section bytes belong to the handle and stay readable
 *   until it is freed; callers copy what they keep.
 * - Threads. The compiler library calls the entry points from several
 *   threads at once and holds no lock while it does: calls on different
 *   handles must be safe together. A handle may be freed on another thread
 *   than the one that loaded it. The compiler library never uses one handle
 *   from two threads at once; the stand-in's lookups only read, so they may
 *   share a handle, but tarnELFFree() must not race any other call on its
 *   handle.
 * - The compiler library runs dlopen() and dlclose() of the service with its
 *   own binding lock held, and closes the service only when it is unloaded
 *   and no call is inside it. The service's load-time and unload-time code
 *   must not call into the compiler library or wait for a thread that does.
 * - A program that opens the service with dlopen(), as the compiler library
 *   does, may define TARN_ELF_NO_PROTOTYPES before including this header:
 *   it then gets the types and names only, so no call can bind to the
 *   service at link time.
 *
 * This header is valid C99 and C++.
 */
#ifndef TARN_ELF_SERVICE_H
#define TARN_ELF_SERVICE_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define TARN_ELF_API __attribute__((visibility("default")))
#else
#define TARN_ELF_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================
 * The service library and its entry-point names
 * ====================================================================== */

/* The file name the compiler library passes to dlopen(). */
#define TARN_ELF_SERVICE_FILE "libtarn_rul_30_tarn_elf.zud.so"

/* The names the compiler library passes to dlsym(), one per entry point. */
#define TARN_ELF_LOAD_NAME "tarnELFLoad"
#define TARN_ELF_FREE_NAME "tarnELFFree"
#define TARN_ELF_GET_SECTION_NAME "tarnELFGetSection"
#define TARN_ELF_GET_SECTION_SIZE_NAME "tarnELFGetSectionSize"

/* ======================================================================
 * Types
 * ====================================================================== */

/* A device binary loaded by the service. Opaque: only the service knows its
 * layout; everyone else holds pointers to it. (tarn_ci_compiler.h declares
 * the same type; either header may come first.) */
#ifndef TARN_ELF_TARNELF_DECLARED
#define TARN_ELF_TARNELF_DECLARED
typedef struct TARNELF TARNELF;
#endif

/* A section as tarnELFGetSection() answers it, returned by value: a pointer
 * to its bytes (null when there are none to give), then its size in bytes.
 * The layout is part of the binary interface and is checked below. */
typedef struct TarnELFSection {
    const uint8_t *data;
    uint64_t size;
} TarnELFSection;

/* The entry points' types, as the compiler library calls them after
 * dlsym(). Each matches the prototype of the same name below. */
typedef TARNELF *(*TarnELFLoadFn)(const void *image, uint32_t size);
typedef void (*TarnELFFreeFn)(TARNELF *elf);
typedef TarnELFSection (*TarnELFGetSectionFn)(TARNELF *elf, const char *name);
typedef uint64_t (*TarnELFGetSectionSizeFn)(TARNELF *elf, const char *name);

/* ======================================================================
 * Entry points
 * ====================================================================== */

#ifndef TARN_ELF_NO_PROTOTYPES

/* Loads the device binary at [image, image + size) and returns a new handle
 * on it; release it with tarnELFFree().
 * Returns null when image is null, when the image is not one the service can
 * read (the stand-in: anything but a well-formed little-endian ELF32 or
 * ELF64 image with a section header table and a section name table), or
 * when memory runs out. Null means failure: callers stop there.
 * The image is untrusted and not copied by the stand-in: keep it valid and
 * unchanged until the handle is freed. Any thread. */
TARN_ELF_API TARNELF *tarnELFLoad(const void *image, uint32_t size);

/* Releases a handle made by tarnELFLoad(). Section bytes handed out from it
 * may no longer be read; the image is not touched. A null handle does
 * nothing (the compiler library never passes one). Call it once per handle,
 * from any thread, when no other call on the handle is running.
 * A handle from ciGetLinkOutELF() is released here: dlopen() of
 * TARN_ELF_SERVICE_FILE finds the copy of the service that the compiler
 * library loaded. */
TARN_ELF_API void tarnELFFree(TARNELF *elf);

/* The section named `name` (NUL-terminated, matched exactly; the stand-in
 * answers the first match in section table order):
 * - a section with bytes in the image: a pointer to them and their size;
 * - a present section of size 0: a non-null pointer and size 0 (an empty
 *   section, not a missing one);
 * - a section without bytes in the image (SHT_NOBITS): a null pointer and
 *   its size;
 * - a section the binary lacks, a null handle or a null name: a null pointer
 *   and size 0.
 * The bytes may have any alignment and stay readable until the handle is
 * freed; they are the image's own bytes in the stand-in. Nothing is
 * allocated. Any thread. */
TARN_ELF_API TarnELFSection tarnELFGetSection(TARNELF *elf, const char *name);

/* The size in bytes of the section named `name`, as tarnELFGetSection()
 * would answer it, bytes or not (.bss and .heap usually have none); 0 for a
 * section the binary lacks, a null handle or a null name. The compiler
 * library keeps the low 32 bits. Nothing is allocated. Any thread. */
TARN_ELF_API uint64_t tarnELFGetSectionSize(TARNELF *elf, const char *name);

#endif /* TARN_ELF_NO_PROTOTYPES */

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ======================================================================
 * Layout checks
 * ====================================================================== */
#if defined(__cplusplus)
#define TARN_ELF_STATIC_ASSERT(cond, name) static_assert(cond, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define TARN_ELF_STATIC_ASSERT(cond, name) _Static_assert(cond, #name)
#else
#define TARN_ELF_STATIC_ASSERT(cond, name)                                                         \
    typedef char tarn_elf_static_assert_##name[(cond) ? 1 : -1]
#endif

TARN_ELF_STATIC_ASSERT(offsetof(TarnELFSection, data) == 0, section_data_first);
/* size is the last field, so what follows its offset is the field itself. */
TARN_ELF_STATIC_ASSERT(sizeof(TarnELFSection) - offsetof(TarnELFSection, size) == 8,
                       section_size_64_bits);
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
TARN_ELF_STATIC_ASSERT(sizeof(TarnELFSection) == 16, section_record_size);
TARN_ELF_STATIC_ASSERT(offsetof(TarnELFSection, size) == 8, section_size_offset);
#endif
#undef TARN_ELF_STATIC_ASSERT

#endif /* TARN_ELF_SERVICE_H */
