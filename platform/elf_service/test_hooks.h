// Extra entry points of the probe build of the stand-in service
// (test_hooks.cpp, built only into service-variants/probe/). Tests reach them
// with dlopen(TARN_ELF_SERVICE_FILE, RTLD_NOLOAD) and dlsym, never by linking.
#ifndef TARN_ELF_TEST_HOOKS_H
#define TARN_ELF_TEST_HOOKS_H

#include <stddef.h>
#include <stdint.h>

// Each time the probe library is loaded into a process its constructor adds
// 1 to this environment variable (a decimal count), so loads are counted
// across dlclose and dlopen.
#define TARN_ELF_TEST_LOADS_ENV "TARN_ELF_TEST_LIBRARY_LOADS"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t (*TarnTestLoadCountFn)(void);
// Number of tarnELFLoad calls since the library was loaded.
uint32_t tarnTestLoadCount(void);
// Number of tarnELFFree calls since the library was loaded.
uint32_t tarnTestFreeCount(void);

// The calls made since the last clear, one line each, in order:
// "load <size>", "section <name>", "size <name>", "free". Copies at most
// capacity - 1 bytes plus a NUL; returns the full length.
typedef size_t (*TarnTestCallLogFn)(char *buffer, size_t capacity);
size_t tarnTestCallLog(char *buffer, size_t capacity);
void tarnTestClearLog(void);

// The image each live handle was loaded from is watched: a free, section or
// size call on a handle whose image bytes differ from what they were at its
// load (a copy released or overwritten while the handle lives), or on a
// handle the service did not give or has already freed, is an image fault.
// Returns the faults since the library was loaded; when buffer is given,
// the last fault's text goes there as for tarnTestCallLog. Allocates nothing.
typedef uint32_t (*TarnTestImageFaultsFn)(char *buffer, size_t capacity);
uint32_t tarnTestImageFaults(char *buffer, size_t capacity);
// The image and size the last tarnELFLoad call was given.
typedef const void *(*TarnTestLastLoadFn)(uint32_t *size);
const void *tarnTestLastLoad(uint32_t *size);

// While blocking is on, every entry point call waits inside the service
// until tarnTestRelease() is called (which releases every waiting call and
// turns blocking off).
void tarnTestSetBlocking(int on);
void tarnTestRelease(void);
// Number of calls waiting inside the service right now.
uint32_t tarnTestBlockedCalls(void);

#ifdef __cplusplus
}
#endif

#endif
