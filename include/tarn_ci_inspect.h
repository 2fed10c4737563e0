/*
 * tarn_ci_inspect.h - interface of libtarn_ci_inspect.so.1
 *
 * The inspection library explains what the C+I compiler library
 * (tarn_ci_compiler.h) makes of one device binary: whether kernel creation
 * accepts it and, when it does not, a stable reason code, the section and
 * the byte offset where the decoders place the fault and a one-line message;
 * the lint's warnings; the functions, argument words, stack, local and image
 * sizes, the execution-info flags and the binary version; the JSON document
 * of `ci-inspect --json`. The compiler library itself is left exactly as it
 * is: this library calls it through its public interface, and reads the
 * sections itself through the device ELF service with the compiler
 * library's own decoders, so that the two readings can be compared.
 *
 * General rules
 * - An inspection (CiInspection) belongs to the caller until it is passed to
 *   ciInspectFree(). Every pointer an accessor hands out (texts, arrays) is
 *   borrowed from the inspection and stays valid until it is released, but
 *   for the texts that their function says are in static storage (the
 *   reasons' names, the refusal's texts, the service's message): those stay
 *   valid for the life of the process.
 * - An accessor that answers 0 leaves its out-parameters as they were,
 *   except ciInspectSizes, which zeroes *out.
 * - Failures are results, as each function says. Nothing is thrown across
 *   this interface. Running out of memory gives the inspection whose reason
 *   is CI_INSPECT_OUT_OF_MEMORY; it is never a null pointer. A failed
 *   allocation is never reported as a fact about the binary: where the
 *   compiler library or the service answers a failure that a failed
 *   allocation inside them explains and this library's own reading does not
 *   (kernel creation refusing what the decoders accept, a probe failing on
 *   sections that give it an answer, the service not loading what it
 *   loaded, a serialized list that does not read back), the question is
 *   asked once more; an answer that changes means memory ran out, and the
 *   inspection says so. An answer that stays the same is reported as it is
 *   (CI_INSPECT_UNEXPLAINED, or a disagreement): memory that stays short
 *   through both askings looks like a library of another version.
 * - Functions may be called from several threads at once; one inspection
 *   must be used by one thread at a time.
 * - Device binaries are untrusted input: they are checked, never trusted.
 * - The device ELF service is opened by its bare file name, lazily, by the
 *   first call that needs it, the same way the compiler library opens it;
 *   the loader-lock rules of tarn_ci_compiler.h hold for every function
 *   here that reaches the service (ciInspectService, ciInspectBinary).
 * - An inspection runs kernel creation, which writes its own message for
 *   some refusals (a "[C+I Error] ..." line holding the section's bytes) to
 *   standard error; a refusal asked twice (above) writes it twice.
 *
 * This header is valid C99 and C++.
 *
 * Macros a consumer may set before including it:
 * - TARN_CI_INSPECT_API: what is put before every declaration (by default
 *   the symbol's default visibility for GCC and clang, nothing otherwise).
 */
#ifndef TARN_CI_INSPECT_H
#define TARN_CI_INSPECT_H

#include <stddef.h>
#include <stdint.h>

#ifndef TARN_CI_INSPECT_API
#if defined(__GNUC__) || defined(__clang__)
#define TARN_CI_INSPECT_API __attribute__((visibility("default")))
#else
#define TARN_CI_INSPECT_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One binary's inspection; opaque to the caller. */
typedef struct CiInspection CiInspection;

/* ======================================================================
 * Version
 * ====================================================================== */

/* The version of this library as one number that compares:
 * major * 10000 + minor * 100 + patch (10400 for 1.4.0). It is the
 * project's version, the compiler library's too when both come from one
 * build (TARN_CI_VERSION_NUMBER in tarn_ci_compiler.h gives the one a
 * program was compiled with). Any thread. */
TARN_CI_INSPECT_API unsigned ciInspectVersionNumber(void);

/* The same version as text, "<major>.<minor>.<patch>" ("1.4.0"), in static
 * storage. Any thread. */
TARN_CI_INSPECT_API const char *ciInspectVersionString(void);

/* ======================================================================
 * Reasons
 * ====================================================================== */

/* Why kernel creation refuses a binary. The values are stable: new codes
 * are only ever added. The first group is the binary's fault, the second
 * is not. */
typedef enum CiInspectReason {
    CI_INSPECT_ACCEPTED = 0,
    CI_INSPECT_EMPTY_BINARY = 1,          /* size 0: refused before it is read */
    CI_INSPECT_NOT_LOADED = 2,            /* the device ELF service gives no handle for it */
    CI_INSPECT_NO_STACK_TEXT = 3,         /* a stack-size section missing, or without bytes */
    CI_INSPECT_BAD_STACK_TEXT = 4,        /* a stack-size text that is not a decimal integer */
    CI_INSPECT_SIZE_WITHOUT_BYTES = 5,    /* a section read or copied has a size but no bytes */
    CI_INSPECT_TOO_LARGE_FOR_HOST = 6,    /* a section larger than this host can hold */
    CI_INSPECT_LOCAL_IMAGE_TOO_LARGE = 7, /* the local-data image's length overflows */
    CI_INSPECT_SERVICE_MISSING = 100,     /* the device ELF service cannot be opened */
    CI_INSPECT_SERVICE_INCOMPLETE = 101,  /* the service lacks one of its entry points */
    CI_INSPECT_OUT_OF_MEMORY = 102,       /* this library ran out of memory */
    CI_INSPECT_UNEXPLAINED = 103          /* the compiler library refuses a binary that its
                                             own decoders accept (a library of another
                                             version, or its memory ran out) */
} CiInspectReason;

/* The reason's stable name ("bad-stack-text"), or null for a value that is
 * no reason. Static storage; any thread. */
TARN_CI_INSPECT_API const char *ciInspectReasonName(CiInspectReason reason);

/* ======================================================================
 * Service
 * ====================================================================== */

/* Opens the device ELF service if it is not open yet: CI_INSPECT_ACCEPTED
 * when it is usable, else CI_INSPECT_SERVICE_MISSING,
 * CI_INSPECT_SERVICE_INCOMPLETE, or CI_INSPECT_OUT_OF_MEMORY when memory ran
 * out opening it (an open the loader refuses is tried once more; one that
 * then works was refused for memory, and the service is open after it).
 * When message is not null, *message is set
 * to a one-line text (no final line feed) that says so, in static storage
 * that stays valid for the life of the process. Once open, the service stays
 * open; while it is missing, every call tries again. */
TARN_CI_INSPECT_API CiInspectReason ciInspectService(const char **message);

/* ======================================================================
 * Inspecting a binary
 * ====================================================================== */

/* What ciInspectBinary does beyond the kernel-creation reading. */
#define CI_INSPECT_LINT 0x1u        /* the lint's warnings */
#define CI_INSPECT_COMPILE_OUT 0x2u /* serialize the compile outputs and read them back */

/* Inspects [binary, binary + size): runs it through kernel creation and the
 * two probes of the compiler library and reads its sections itself. The
 * bytes are read during the call only. A null binary is taken as size 0,
 * and size 0 is CI_INSPECT_EMPTY_BINARY whether the service is there or
 * not: kernel creation refuses it before it opens the service.
 * Never null: a failure is the inspection's reason (ciInspectRefusal).
 * Release the result with ciInspectFree(). */
TARN_CI_INSPECT_API CiInspection *ciInspectBinary(const void *binary, size_t size,
                                                  unsigned options);

/* Releases an inspection and everything borrowed from it; null does
 * nothing. */
TARN_CI_INSPECT_API void ciInspectFree(CiInspection *inspection);

/* ======================================================================
 * Acceptance and refusal
 * ====================================================================== */

/* A refusal. Its texts (name, section, message) are in static storage:
 * they stay valid for the life of the process, after the inspection is
 * released, and never change. section is null where the reason concerns no
 * section. */
typedef struct CiInspectRefusal {
    CiInspectReason reason;
    const char *name;    /* ciInspectReasonName(reason) */
    const char *section; /* the section concerned, or null */
    int hasOffset;       /* offset names a byte of that section */
    uint64_t offset;     /* where the decoders place the fault */
    const char *message; /* one line in plain words, no final line feed */
} CiInspectRefusal;

/* 1 when kernel creation accepted the binary, else 0 (also for null). */
TARN_CI_INSPECT_API int ciInspectAccepted(const CiInspection *inspection);

/* The refusal's reason; CI_INSPECT_ACCEPTED for an accepted binary (then
 * *out holds that reason, its name, no section and an empty message). Null
 * inspection: CI_INSPECT_OUT_OF_MEMORY. out may be null. */
TARN_CI_INSPECT_API CiInspectReason ciInspectRefusal(const CiInspection *inspection,
                                                     CiInspectRefusal *out);

/* ======================================================================
 * What the runtime sees (accepted binaries)
 * ====================================================================== */

/* The sizes of the link output; all 0 for a refused binary. */
typedef struct CiInspectSizes {
    uint32_t rvStackSize, vcuStackSize, vpuStackSize;
    uint32_t localSize, asyncCopySize;
    uint32_t codeSize, constPoolSize, localImageSize, binarySize;
} CiInspectSizes;

/* Fills *out; returns 1 for an accepted binary, else 0 with *out zeroed.
 * Null out: returns 0. */
TARN_CI_INSPECT_API int ciInspectSizes(const CiInspection *inspection, CiInspectSizes *out);

/* The kernel functions: their count (0 for a refused binary or null) and
 * the name of function `index` (null past the count). */
TARN_CI_INSPECT_API size_t ciInspectFunctionCount(const CiInspection *inspection);
TARN_CI_INSPECT_API const char *ciInspectFunctionName(const CiInspection *inspection, size_t index);

/* One argument: its type word, ciGetTySize of it, and the kernel-info token
 * it came from (null when the tokens do not match the arguments one to
 * one). */
typedef struct CiInspectArgument {
    uint64_t typeWord;
    uint32_t size;
    const char *token;
} CiInspectArgument;

/* The argument count of function `function` (0 past the count), and
 * argument `index` of it: 1 with *out filled, 0 past either count. */
TARN_CI_INSPECT_API size_t ciInspectArgumentCount(const CiInspection *inspection, size_t function);
TARN_CI_INSPECT_API int ciInspectArgument(const CiInspection *inspection, size_t function,
                                          size_t index, CiInspectArgument *out);

/* ======================================================================
 * Probes
 * ====================================================================== */

/* _ciGetExeInfo on the binary: 1 with the flag word in *flags (may be
 * null), or 0 when the probe failed (its all-ones answer: the binary does
 * not load or has no usable build attributes), *flags untouched. */
TARN_CI_INSPECT_API int ciInspectExeInfo(const CiInspection *inspection, uint64_t *flags);

/* _ciGetBinaryVersion on the binary: 1 with the version (1 or 2) in
 * *version (may be null), or 0 when the probe failed (its answer 0). */
TARN_CI_INSPECT_API int ciInspectBinaryVersion(const CiInspection *inspection, int *version);

/* ======================================================================
 * Sections as read
 * ====================================================================== */

/* A section that kernel creation reads, as the service answered it. */
typedef struct CiInspectSection {
    const char *name;
    int present;         /* the service gave bytes or a size */
    int hasBytes;        /* the service gave a pointer */
    uint64_t size;       /* the size the service gave */
    const uint8_t *data; /* the bytes (size of them) when hasBytes; else null */
} CiInspectSection;

/* The sections in the order kernel creation asks for them: their count (0
 * when the service did not load the binary) and section `index` (1 with *out
 * filled, 0 past the count). */
TARN_CI_INSPECT_API size_t ciInspectSectionCount(const CiInspection *inspection);
TARN_CI_INSPECT_API int ciInspectSection(const CiInspection *inspection, size_t index,
                                         CiInspectSection *out);

/* A stack size: the core, the section it is read from, and the value the
 * decoders read from its text. */
typedef struct CiInspectStack {
    const char *core;    /* "SPU", "VCU", "VPU" */
    const char *section; /* its section's name */
    int hasValue;        /* the text is a valid stack-size text */
    uint32_t value;      /* its value, when hasValue */
} CiInspectStack;

/* The stack sizes in reading order: their count, and stack `index` (1 with
 * *out filled, 0 past the count or when the service did not load the
 * binary). */
TARN_CI_INSPECT_API size_t ciInspectStackCount(void);
TARN_CI_INSPECT_API int ciInspectStack(const CiInspection *inspection, size_t index,
                                       CiInspectStack *out);

/* ======================================================================
 * Lint and cross-check
 * ====================================================================== */

/* A lint warning: where the runtime reads the binary differently from what
 * its author probably meant. Its texts are borrowed from the inspection. */
typedef struct CiInspectWarning {
    const char *code;    /* stable identifier: "stack-text", "arg-token", ... */
    const char *section; /* the section's name */
    int located;         /* offset and length name bytes of the section */
    uint64_t offset;
    uint64_t length;
    const char *bytes;   /* hex of those bytes ("31 30 0d 0a"); "" when not located */
    const char *message; /* one line */
} CiInspectWarning;

/* The warnings (none unless CI_INSPECT_LINT was given, and none when the
 * service did not load the binary): their count and warning `index` (1 with
 * *out filled, 0 past the count). */
TARN_CI_INSPECT_API size_t ciInspectWarningCount(const CiInspection *inspection);
TARN_CI_INSPECT_API int ciInspectWarning(const CiInspection *inspection, size_t index,
                                         CiInspectWarning *out);

/* Where the compiler library's answers differ from this library's own
 * reading of the sections: what a library of another version gives. */
typedef struct CiInspectDisagreement {
    const char *what; /* "accepted", "argument", "vpuStackSize", "exeInfo", ... */
    int hasIndex;     /* "argument": index is its index */
    uint64_t index;
    uint64_t library;    /* the compiler library's answer */
    uint64_t reading;    /* this library's reading */
    const char *message; /* one line */
} CiInspectDisagreement;

TARN_CI_INSPECT_API size_t ciInspectDisagreementCount(const CiInspection *inspection);
TARN_CI_INSPECT_API int ciInspectDisagreement(const CiInspection *inspection, size_t index,
                                              CiInspectDisagreement *out);

/* ======================================================================
 * Compile outputs (CI_INSPECT_COMPILE_OUT, accepted binaries)
 * ====================================================================== */

/* The compile-output list serialized and read back: 1 when that was done
 * (*out filled), else 0. */
typedef struct CiInspectCompileOut {
    int readsBack;         /* it read back identical */
    const char *problem;   /* why not; "" when it does */
    const uint8_t *stream; /* the serialized list */
    size_t streamSize;
} CiInspectCompileOut;

TARN_CI_INSPECT_API int ciInspectCompileOut(const CiInspection *inspection,
                                            CiInspectCompileOut *out);

/* Reads the lists of `count` inspections back, in order, from one stream
 * [stream, stream + size) that holds their serialized lists one after
 * another, as a runtime reads its cache. Returns 1 when every list reads
 * back identical and nothing is left over; else 0, with why written to
 * problem (at most problemSize bytes, always terminated when problemSize is
 * not 0; may be null). Every inspection given must have a compile output
 * (ciInspectCompileOut answers 1); one without fails the check. */
TARN_CI_INSPECT_API int ciInspectCheckCompileOuts(const void *stream, size_t size,
                                                  const CiInspection *const *inspections,
                                                  size_t count, char *problem, size_t problemSize);

/* ======================================================================
 * Reports
 * ====================================================================== */

/* The report of `ci-inspect` for the inspection, labelled `label` (the file
 * name; null is taken as ""): text, as lines each ending in a line feed, or
 * one JSON document on one line without a final line feed, valid against
 * ci-inspect.schema.json (installed under <datadir>/ci-inspect). The text is
 * borrowed from the inspection and stays valid until the inspection is
 * released, whatever is asked of it meanwhile: each call with another kind
 * or label makes a text of its own (and keeps it), a call with the same kind
 * and label as an earlier one gives that text again. Null when memory runs
 * out (or for a null inspection). */
TARN_CI_INSPECT_API const char *ciInspectTextReport(CiInspection *inspection, const char *label);
TARN_CI_INSPECT_API const char *ciInspectJsonReport(CiInspection *inspection, const char *label);

#ifdef __cplusplus
}
#endif

#endif
