/*
 * tarn_ci_compiler.h - interface of libtarn_dov_ci_compiler_30.zud.so
 *
 * The C+I compiler interface prepares precompiled device kernels for the
 * SPU, VPU and VCU cores: it turns a device ELF binary in memory into plain
 * records (code, constant pool, local-data image, stack and local sizes,
 * argument type words), answers probes on a binary's build attributes, and
 * moves compile outputs through a byte stream and back.
 *
 * General rules
 * - Every record below belongs to the caller from the moment a function hands
 *   it out until the caller passes it to the matching release function. The
 *   library keeps no pointer to it.
 * - Pointers handed out by queries are borrowed from the record they were read
 *   from and stay valid exactly as long as that record.
 * - Failures are results (0, a null pointer or all ones, as each function
 *   says). Nothing is thrown across this interface.
 * - Functions may be called from several threads at once; one record tree or
 *   one stream must be used by one thread at a time.
 * - Device binaries and serialized streams are untrusted input: the library
 *   checks them and answers a failure result for damaged bytes.
 * - Loader lock. The entry points that reach the device ELF service (kernel
 *   creation, _ciGetExeInfo, _ciGetBinaryVersion, ciGetLinkOutELF) take the
 *   library's service mutex, and may call dlopen or dlsym while they hold
 *   it: the process's first such call (it opens the service), every call
 *   while the service library is missing (each tries to open it again), and
 *   the first call that uses each of the service's functions (kernel
 *   creation uses one that the probes do not). The dynamic loader holds a
 *   lock of its own inside dlopen and dlsym and while it runs loader-run
 *   code: a library's constructors and destructors (ELF init and fini
 *   functions, C++ static constructors, and the static destructors of a
 *   library being unloaded), atexit and __cxa_atexit handlers that a dlclose
 *   runs, and dl_iterate_phdr callbacks. Whatever a caller may not do around
 *   dlopen it may not do around these calls, and more, because the mutex
 *   makes one thread's call wait for another's: while another thread is
 *   inside one of those dlopen or dlsym calls, each of the following hangs
 *   both threads, even in code that may call dlopen itself (a constructor
 *   may):
 *   - calling these entry points from loader-run code;
 *   - holding, around one of these calls, a lock that loader-run code may
 *     take (a plugin constructor that registers itself in a registry);
 *   - loader-run code waiting for a thread that may be inside one of these
 *     calls (a destructor that joins the thread its constructor started).
 *   What works: hand the call to a thread that loader-run code never waits
 *   for (stop and join it from ordinary code before dlclose); move it into
 *   ordinary code (the runtime's first call, a shutdown function called
 *   before dlclose, after the dl_iterate_phdr loop); release a lock that
 *   loader-run code may take before making the call; or, only while the
 *   service is present, make one probe and one kernel creation of a valid
 *   binary from main before any other library loads (with the service
 *   missing, every call opens it again). Do not unload this library with
 *   dlclose while another thread may be making such a call (its unload hook
 *   takes the service mutex under the loader's lock), nor while the process
 *   may be exiting: exit and dlclose may then both reach the unload hook,
 *   which can crash the process.
 * - Fork: a child forked while other threads are inside the library can
 *   call it. Fork handlers that the library registers at load hold the
 *   service mutex across fork and start the child with it free. So fork
 *   takes the mutex like the entry points above and falls under the same
 *   rule; loader-run code that must start a process can use posix_spawn,
 *   which runs no fork handlers in the GNU C library.
 *
 * This header is valid C99 and C++.
 *
 * Macros a consumer may set before including it:
 * - TARN_CI_API: what is put before every declaration (by default the
 *   symbol's default visibility for GCC and clang, nothing otherwise).
 */
#ifndef TARN_CI_COMPILER_H
#define TARN_CI_COMPILER_H

#include <stddef.h>
#include <stdint.h>

/* The interface version. The library also defines a symbol version for it,
 * TARN_DOV_CI_COMPILER_ZUD_<major>.<minor>.<patch>, which holds no symbol:
 * every function carries TARN_DOV_CI_COMPILER_ZUD. TARN_CI_VERSION_NUMBER
 * compares as one number: major * 10000 + minor * 100 + patch. */
#define TARN_CI_VERSION_MAJOR 1
#define TARN_CI_VERSION_MINOR 4
#define TARN_CI_VERSION_PATCH 0
#define TARN_CI_VERSION_NUMBER                                                                     \
    (TARN_CI_VERSION_MAJOR * 10000 + TARN_CI_VERSION_MINOR * 100 + TARN_CI_VERSION_PATCH)

#ifndef TARN_CI_API
#if defined(__GNUC__) || defined(__clang__)
#define TARN_CI_API __attribute__((visibility("default")))
#else
#define TARN_CI_API
#endif
#endif

#ifdef __cplusplus
namespace ci_compiler {
class ReadWriteStream;
}
/* A read or write stream; opaque to the caller. */
typedef ci_compiler::ReadWriteStream CiReadWriteStream;
extern "C" {
#else
/* A read or write stream; opaque to the caller. */
typedef struct CiReadWriteStream CiReadWriteStream;
#endif

/* ======================================================================
 * Device binaries as the device ELF service sees them
 * ====================================================================== */

/* A device binary loaded by the device ELF service. Opaque; handles that
 * ciGetLinkOutELF() hands out are released through the service (its
 * contract is tarn_elf_service.h, which declares the same type). */
#ifndef TARN_ELF_TARNELF_DECLARED
#define TARN_ELF_TARNELF_DECLARED
typedef struct TARNELF TARNELF;
#endif

/* ======================================================================
 * Output records
 *
 * Layouts are those of the 64-bit target (natural alignment); the byte
 * offsets are part of the binary interface and are checked below.
 * ====================================================================== */

/* One kernel function. */
typedef struct CiFuncOut {
    uint32_t argCount;  /* number of kernel arguments */
    uint64_t *argTypes; /* argCount argument type words (CI_TY_*), in order */
} CiFuncOut;

/* A counted array of kernel functions. */
typedef struct CiFuncOutList {
    uint32_t count;   /* number of functions (kernel creation: 1) */
    CiFuncOut *items; /* count records, one after another */
} CiFuncOutList;

/* The compile output of one module. */
typedef struct CiCompileOut {
    void *userData;       /* the caller's; never read through or released */
    CiFuncOutList *funcs; /* kernel functions; null means none */
} CiCompileOut;

/* A counted array of compile outputs; an entry may be null. */
typedef struct CiCompileOutList {
    uint32_t count;
    CiCompileOut **items;
} CiCompileOutList;

/* The copies that a link output owns. */
typedef struct CiLinkImage {
    uint8_t *elf;    /* copy of the whole device binary */
    uint8_t *rodata; /* copy of .rodata, the constant pool */
    uint8_t *local;  /* local-data image: .data, .tarn.map.data, .tarn.map.rodata */
    uint8_t *text;   /* copy of .text, the kernel code */
    uint32_t elfSize;
    uint32_t rodataSize;
    uint32_t localSize;
    uint32_t reserved; /* always 0 */
    uint32_t textSize;
} CiLinkImage;

/* The link output of one kernel. */
typedef struct CiLinkOut {
    uint32_t textSize;             /* equals image->textSize */
    uint8_t *text;                 /* the very block image->text holds */
    uint32_t vpuStackSize;         /* stack to reserve on the VPU */
    uint32_t localSize;            /* local memory: data image, .bss and .heap */
    uint32_t vcuStackSize;         /* stack to reserve on the VCU */
    uint32_t rvStackSize;          /* stack to reserve on the SPU (RISC-V core) */
    uint32_t asyncCopySize;        /* 8 when CI_EXFB_HAS_ASYNC_COPY is set, else 0 */
    CiCompileOutList *compileOuts; /* exactly one compile output */
    CiLinkImage *image;            /* the copied images */
    uint64_t reserved;             /* always 0 */
} CiLinkOut;

/* ======================================================================
 * Info records and buffers filled by the queries
 * ====================================================================== */

/* A block returned by value; the data belongs to the link output. */
typedef struct CiBuffer {
    uint8_t *data;
    uint32_t size;
} CiBuffer;

typedef struct CiFuncOutInfo {
    const char *name; /* always the library's constant "kernel_entry" */
    uint64_t reserved0;
    uint32_t reserved1;
    uint32_t argCount;
    uint64_t *argTypes; /* borrowed: the function's own array */
} CiFuncOutInfo;

typedef struct CiArgOutInfo {
    uint64_t reserved0;
    uint64_t reserved1;
    uint64_t argType; /* the argument type word (CI_TY_*) */
    uint64_t reserved2;
    uint64_t reserved3;
} CiArgOutInfo;

typedef struct CiCompileOutInfo {
    uint32_t funcCount;
    CiFuncOut *funcs; /* borrowed: the compile output's function array */
    uint32_t reserved0;
    uint64_t reserved1[6];
} CiCompileOutInfo;

typedef struct CiLinkOutInfo {
    uint32_t textSize;
    uint64_t reserved0;
    uint64_t reserved1;
    uint64_t reserved2;
    uint32_t reserved3;
    uint32_t vpuStackSize;
    uint32_t localSize;
    uint32_t vcuStackSize;
    uint32_t rvStackSize;
    uint32_t asyncCopySize;
    uint64_t reserved4; /* never written: keeps what the caller had there */
    uint64_t reserved5;
    uint64_t reserved6;
    uint32_t reserved7;
    uint64_t reserved8;
    uint64_t reserved9;
    uint64_t reserved10;
} CiLinkOutInfo;

/* Allocation function for ciFlushWriteStream(); the contract of malloc. */
typedef void *(*CiAllocFn)(size_t size);

/* ======================================================================
 * Argument type words (see ciGetTySize)
 * ====================================================================== */
#define CI_TY_UNSIGNED 0x1ULL
#define CI_TY_BIT_2 0x4ULL
#define CI_TY_INT8 0x8ULL
#define CI_TY_INT16 0x10ULL
#define CI_TY_INT32 0x20ULL
#define CI_TY_INT64 0x40ULL
#define CI_TY_FLOAT 0x80ULL
#define CI_TY_BIT_8 0x100ULL
#define CI_TY_POINTER 0x400ULL
#define CI_TY_BY_VALUE 0x800ULL
#define CI_TY_BIT_15 0x8000ULL
#define CI_TY_BIT_16 0x10000ULL
#define CI_TY_BIT_17 0x20000ULL
#define CI_TY_BIT_18 0x40000ULL
#define CI_TY_BIT_22 0x400000ULL
#define CI_TY_BIT_23 0x800000ULL
#define CI_TY_BIT_24 0x1000000ULL
#define CI_TY_BIT_25 0x2000000ULL
#define CI_TY_BIT_26 0x4000000ULL
#define CI_TY_UNKNOWN 0x8000000000ULL
#define CI_TY_H32 0x10000000000ULL
#define CI_TY_J64 0x400000000000ULL

/* ======================================================================
 * Execution-info flag word (see _ciGetExeInfo)
 * ====================================================================== */
#define CI_EXFB_G 0x1ULL
#define CI_EXFB_HAS_ASYNC_COPY 0x2ULL
#define CI_EXFB_HAS_EDMA 0x4ULL
#define CI_EXFB_HAS_HSE_SET_WAIT 0x8ULL
#define CI_EXFB_HAS_HSE_WAIT 0x10ULL
#define CI_EXFB_HAS_HSE_WAKE 0x20ULL
#define CI_EXFB_TARN25 0x40ULL
#define CI_EXFB_USE_OSG_BUFFER 0x80ULL
/* The unknown-info bit. */
#define CI_EXFB_UNKNOWN_INFO 0x8000000000000000ULL

/* ======================================================================
 * Output records: creation and release
 * ====================================================================== */

/* Creates a list of `count` entries. The entries start null; store each with
 * ciSetCompileOut(), after which the list owns it. Returns null when memory
 * runs out (nothing is left allocated). Release with ciFreeCompileOutList(). */
TARN_CI_API CiCompileOutList *ciNewCompileOutList(uint32_t count);

/* Releases *compileOut with its function list and argument arrays, then sets
 * *compileOut to null. userData is not touched. Null *compileOut, or a null
 * compileOut, does nothing. */
TARN_CI_API void ciFreeCompileOut(CiCompileOut **compileOut);

/* Releases *list with every compile output in it (null entries are skipped),
 * then sets *list to null. Null *list, or a null list, does nothing. */
TARN_CI_API void ciFreeCompileOutList(CiCompileOutList **list);

/* Releases *linkOut with its compile outputs and images, then sets *linkOut to
 * null. Handles made by ciGetLinkOutELF() are not released: release them
 * first. Null *linkOut, or a null linkOut, does nothing. */
TARN_CI_API void ciFreeLinkOut(CiLinkOut **linkOut);

/* ======================================================================
 * Queries
 *
 * No query allocates, prints or locks, except ciGetLinkOutELF(). A null
 * record is answered as an empty one: counts and sizes 0, null pointers, and
 * an info record filled with zero counts and null pointers.
 * ====================================================================== */

/* The list's count; 0 for a null list. */
TARN_CI_API uint32_t ciGetCompileOutCount(const CiCompileOutList *list);

/* Entry `index`, or null when index is not below the count. */
TARN_CI_API CiCompileOut *ciGetCompileOut(const CiCompileOutList *list, uint64_t index);

/* Stores compileOut in entry `index` when index is below the count, else does
 * nothing. The compile output replaced is not released. */
TARN_CI_API void ciSetCompileOut(CiCompileOutList *list, uint64_t index, CiCompileOut *compileOut);

/* Entry 0 of the link output's compile-output list; null when linkOut, its
 * compileOuts, that list's items or its only entry is missing. */
TARN_CI_API CiCompileOut *ciGetBinaryCompileOut(const CiLinkOut *linkOut);

/* Fills *info with the compile output's function count and array. Bytes 4-7
 * and 20-23 of *info are not written. */
TARN_CI_API void ciGetCompileOutInfo(CiCompileOutInfo *info, const CiCompileOut *compileOut);

/* Fills *info from funcs[index]. index is not checked: keep it below the
 * funcCount that ciGetCompileOutInfo() gave. name is the same "kernel_entry"
 * pointer for every function, also when funcs is null (argCount 0, argTypes
 * null then). */
TARN_CI_API void ciGetFuncOutInfo(CiFuncOutInfo *info, const CiFuncOut *funcs, uint64_t index);

/* Fills *info from argTypes[index]. index is not checked: keep it below the
 * argCount that ciGetFuncOutInfo() gave. */
TARN_CI_API void ciGetArgOutInfo(CiArgOutInfo *info, const uint64_t *argTypes, uint64_t index);

/* Fills *info with the link output's sizes. Bytes 56-63 (reserved4) and the
 * alignment gaps keep what the caller had there. */
TARN_CI_API void ciGetLinkOutInfo(CiLinkOutInfo *info, const CiLinkOut *linkOut);

/* The kernel code, the constant pool and the local-data image. */
TARN_CI_API CiBuffer ciGetLinkOutInstrBuf(const CiLinkOut *linkOut);
TARN_CI_API CiBuffer ciGetLinkOutConstPool(const CiLinkOut *linkOut);
TARN_CI_API CiBuffer ciGetLinkOutLocal(const CiLinkOut *linkOut);

/* Size of the kept copy of the device binary (low 32 bits). */
TARN_CI_API uint32_t ciGetLinkOutELFSize(const CiLinkOut *linkOut);

/* Loads the kept copy of the device binary anew through the device ELF
 * service. The caller owns the handle and releases it through the service
 * before it releases the link output. Null when the service is missing or
 * rejects the image. */
TARN_CI_API TARNELF *ciGetLinkOutELF(const CiLinkOut *linkOut);

/* ======================================================================
 * Compiler entry points. This library compiles no source: these give fixed
 * answers and read no argument but handleOut. A null handleOut is ignored.
 * ====================================================================== */

/* Writes all ones to *handleOut; returns 1. */
TARN_CI_API int32_t ciParseOptionAndInitializeCompiler(uint64_t *handleOut, const char *options);
/* Writes all ones to *handleOut; returns 1. */
TARN_CI_API int32_t ciInitializeCompiler(uint64_t *handleOut);
/* Writes 0 to *handleOut. */
TARN_CI_API void ciFinalizeCompiler(uint64_t *handleOut);
/* Returns 0. */
TARN_CI_API int32_t ciCompile(uint64_t handle, const char *source, uint64_t sourceSize,
                              const char *options, CiCompileOutList **out);
/* Returns 0. */
TARN_CI_API int32_t ciLink(uint64_t handle, const CiCompileOutList *compileOuts,
                           const char *options, CiLinkOut **out);
/* Returns 0; prints nothing. */
TARN_CI_API int32_t ciPrintInstrBuf(uint64_t handle, const void *buffer, uint32_t size);

/* ======================================================================
 * Device binaries
 * ====================================================================== */

/* Turns the device binary at [binary, binary + size) into a new link output
 * stored in *out (any value there before is overwritten, not released);
 * returns 1. The binary is copied whole and not kept; the copy's elfSize is
 * the low 32 bits of size.
 * Returns 0 when size is 0 or binary or out is null (*out untouched), and 0
 * with *out null, everything released, when the binary is rejected, a stack
 * size or a section is malformed, or memory runs out. A stack-size text that
 * is not a decimal integer up to 2147483647 is reported by one
 * "[C+I Error] " line on stderr; no other failure prints.
 * Safe to call from several threads at once. Release the result with
 * ciFreeLinkOut(). */
TARN_CI_API int32_t _ciCreateKernelWithBinary(const void *binary, uint64_t size, CiLinkOut **out);

/* Size in bytes of an argument of the given type word (CI_TY_*); 0 for a
 * word that gives no size. Bits are taken from bit 0 upward: a size bit sets
 * the size, a multiplier bit scales it, and CI_TY_POINTER, bits 15-18,
 * CI_TY_H32 (4) and CI_TY_J64 (8) answer at once. Bit 47 and above are
 * ignored. No side effects; any thread. */
TARN_CI_API uint32_t ciGetTySize(uint64_t typeWord);

/* The binary's execution-info flag word (CI_EXFB_*); all ones when the binary
 * does not load or has no usable build attributes. */
TARN_CI_API uint64_t _ciGetExeInfo(const void *binary, uint32_t size);

/* Prints the flag word and the names of its bits as "[C+I] " lines on
 * stdout. The stream's formatting is left as it was. Each line is written
 * whole, but the lines of one call are separate writes: with other threads
 * printing to stdout at the same time, their output may come between them. */
TARN_CI_API void _ciPrintExeInfo(uint64_t exeInfoFlag);

/* The binary version from the build attributes: 1 or 2, or 0 when the binary
 * does not load, has no attributes or an unknown version. */
TARN_CI_API int _ciGetBinaryVersion(const void *binary, uint32_t size);

/* ======================================================================
 * Streams and serialization
 * ====================================================================== */

/* A read stream over [bytes, bytes + size). The bytes are neither copied nor
 * owned: keep them valid and unchanged while the stream lives. They are
 * untrusted: nothing is read past bytes + size, and a damaged entry fails
 * the stream for good. Null when memory runs out. */
TARN_CI_API CiReadWriteStream *ciCreateReadStream(const void *bytes, uint32_t size);

/* An empty write stream. allocFn (or malloc when null) makes the block that
 * ciFlushWriteStream() returns. A stream holds less than 2^32 bytes: a write
 * past that, or one that cannot get memory, fails the stream. Null when
 * memory runs out. */
TARN_CI_API CiReadWriteStream *ciCreateWriteStream(CiAllocFn allocFn);

/* Destroys a stream of either kind; null is ignored. Blocks returned by
 * ciFlushWriteStream() stay the caller's. */
TARN_CI_API void ciFreeReadWriteStream(CiReadWriteStream *stream);

/* A copy of every byte written to the write stream, in a new block from its
 * allocFn (or malloc), with its size in *outSize; release it to match that
 * allocator. Flushing does not empty the stream. Null, with *outSize
 * untouched, for an empty or failed stream, a read stream, a null stream, a
 * null outSize, or when the block cannot be had. */
TARN_CI_API void *ciFlushWriteStream(CiReadWriteStream *stream, uint32_t *outSize);

/* On a write stream: appends the list and every record below it, and stamps
 * every compile output's userData with `userData` after writing it. A null
 * entry is written as an empty one. A list with a null array where its count
 * is above 0, or an array of 2^32 bytes or more, fails the stream (its flush
 * then answers null).
 * On a read stream: rebuilds a list into *list with `userData` in every
 * compile output. The stream is untrusted input. count and items are
 * overwritten, not released: pass a zeroed record from the platform
 * allocator, as ciFreeCompileOutList() releases it with free(),
 *     CiCompileOutList *list = calloc(1, sizeof(CiCompileOutList));
 * and release it, after a read that worked or one that failed, with
 * ciFreeCompileOutList(&list). A list from ciNewCompileOutList(0) would leak
 * its zero-byte array.
 * Starts where the stream stands, so lists written one after another are
 * read back by as many calls.
 * Returns the number of bytes written or consumed; 0 on failure (a null
 * stream or list, a damaged or truncated stream, or no memory), after which
 * a read leaves *list with count 0 and null items, and nothing allocated. */
TARN_CI_API uint32_t ciSerializeCompileOutList(CiReadWriteStream *stream, void *userData,
                                               CiCompileOutList *list);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ======================================================================
 * Layout checks (64-bit targets)
 * ====================================================================== */
#if defined(__cplusplus)
#define TARN_CI_STATIC_ASSERT_(cond, name) static_assert(cond, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define TARN_CI_STATIC_ASSERT_(cond, name) _Static_assert(cond, #name)
#else
#define TARN_CI_STATIC_ASSERT_(cond, name)                                                         \
    typedef char tarn_ci_static_assert_##name[(cond) ? 1 : -1]
#endif

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
TARN_CI_STATIC_ASSERT_(sizeof(CiCompileOutList) == 16, compile_out_list_size);
TARN_CI_STATIC_ASSERT_(offsetof(CiCompileOutList, items) == 8, compile_out_list_items);
TARN_CI_STATIC_ASSERT_(sizeof(CiCompileOut) == 16, compile_out_size);
TARN_CI_STATIC_ASSERT_(offsetof(CiCompileOut, funcs) == 8, compile_out_funcs);
TARN_CI_STATIC_ASSERT_(sizeof(CiFuncOutList) == 16, func_out_list_size);
TARN_CI_STATIC_ASSERT_(offsetof(CiFuncOutList, items) == 8, func_out_list_items);
TARN_CI_STATIC_ASSERT_(sizeof(CiFuncOut) == 16, func_out_size);
TARN_CI_STATIC_ASSERT_(offsetof(CiFuncOut, argTypes) == 8, func_out_arg_types);
TARN_CI_STATIC_ASSERT_(sizeof(CiLinkOut) == 64, link_out_size);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOut, text) == 8, link_out_text);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOut, vpuStackSize) == 16, link_out_vpu);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOut, localSize) == 20, link_out_local);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOut, vcuStackSize) == 24, link_out_vcu);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOut, rvStackSize) == 28, link_out_rv);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOut, asyncCopySize) == 32, link_out_async);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOut, compileOuts) == 40, link_out_compile_outs);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOut, image) == 48, link_out_image);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOut, reserved) == 56, link_out_reserved);
TARN_CI_STATIC_ASSERT_(sizeof(CiLinkImage) == 56, link_image_size);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkImage, rodata) == 8, link_image_rodata);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkImage, local) == 16, link_image_local);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkImage, text) == 24, link_image_text);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkImage, elfSize) == 32, link_image_elf_size);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkImage, rodataSize) == 36, link_image_rodata_size);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkImage, localSize) == 40, link_image_local_size);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkImage, reserved) == 44, link_image_reserved);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkImage, textSize) == 48, link_image_text_size);
TARN_CI_STATIC_ASSERT_(sizeof(CiBuffer) == 16, buffer_size);
TARN_CI_STATIC_ASSERT_(offsetof(CiBuffer, size) == 8, buffer_size_field);
TARN_CI_STATIC_ASSERT_(sizeof(CiFuncOutInfo) == 32, func_out_info_size);
TARN_CI_STATIC_ASSERT_(offsetof(CiFuncOutInfo, reserved0) == 8, func_out_info_r0);
TARN_CI_STATIC_ASSERT_(offsetof(CiFuncOutInfo, reserved1) == 16, func_out_info_r1);
TARN_CI_STATIC_ASSERT_(offsetof(CiFuncOutInfo, argCount) == 20, func_out_info_arg_count);
TARN_CI_STATIC_ASSERT_(offsetof(CiFuncOutInfo, argTypes) == 24, func_out_info_arg_types);
TARN_CI_STATIC_ASSERT_(sizeof(CiArgOutInfo) == 40, arg_out_info_size);
TARN_CI_STATIC_ASSERT_(offsetof(CiArgOutInfo, argType) == 16, arg_out_info_arg_type);
TARN_CI_STATIC_ASSERT_(offsetof(CiArgOutInfo, reserved3) == 32, arg_out_info_r3);
TARN_CI_STATIC_ASSERT_(sizeof(CiCompileOutInfo) == 72, compile_out_info_size);
TARN_CI_STATIC_ASSERT_(offsetof(CiCompileOutInfo, funcs) == 8, compile_out_info_funcs);
TARN_CI_STATIC_ASSERT_(offsetof(CiCompileOutInfo, reserved0) == 16, compile_out_info_r0);
TARN_CI_STATIC_ASSERT_(offsetof(CiCompileOutInfo, reserved1) == 24, compile_out_info_r1);
TARN_CI_STATIC_ASSERT_(sizeof(CiLinkOutInfo) == 112, link_out_info_size);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOutInfo, reserved0) == 8, link_out_info_r0);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOutInfo, reserved3) == 32, link_out_info_r3);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOutInfo, vpuStackSize) == 36, link_out_info_vpu);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOutInfo, localSize) == 40, link_out_info_local);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOutInfo, vcuStackSize) == 44, link_out_info_vcu);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOutInfo, rvStackSize) == 48, link_out_info_rv);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOutInfo, asyncCopySize) == 52, link_out_info_async);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOutInfo, reserved4) == 56, link_out_info_r4);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOutInfo, reserved5) == 64, link_out_info_r5);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOutInfo, reserved6) == 72, link_out_info_r6);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOutInfo, reserved7) == 80, link_out_info_r7);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOutInfo, reserved8) == 88, link_out_info_r8);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOutInfo, reserved9) == 96, link_out_info_r9);
TARN_CI_STATIC_ASSERT_(offsetof(CiLinkOutInfo, reserved10) == 104, link_out_info_r10);
#endif
#undef TARN_CI_STATIC_ASSERT_

#endif /* TARN_CI_COMPILER_H */
