// The probe build's test hooks (see test_hooks.h): load and free counts, a
// call log, a watch on the image of every live handle, a gate that holds
// calls inside the service, and a count of the times the library was loaded
// into the process.
#include "test_hooks.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "hook_points.h"
#include "tarn_elf_service.h"

namespace ci_compiler {
namespace {

pthread_mutex_t gProbeMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t gProbeCond = PTHREAD_COND_INITIALIZER;
uint32_t gLoads;
uint32_t gFrees;
uint32_t gBlocked;
bool gBlocking;
uint64_t gReleaseGeneration;
char *gLog;
size_t gLogLength;
size_t gLogCapacity;
const void *gLastLoadImage;
uint32_t gLastLoadSize;

// A live handle and a hash of the image it was loaded from. A fixed table:
// the watch allocates nothing, so tests that count or fail allocations see
// only the service's own. Past kWatched live handles the rest go unwatched.
struct Watched {
    const void *handle;
    const uint8_t *image;
    uint32_t size;
    uint64_t hash;
};
constexpr size_t kWatched = 256;
Watched gWatched[kWatched];
bool gUnwatched; // a handle was given that the table could not hold
uint32_t gImageFaults;
char gLastFault[160];

// FNV-1a over the image: a release that reuses or overwrites its bytes
// changes it.
uint64_t hashOf(const uint8_t *bytes, uint32_t size) {
    uint64_t h = 0xcbf29ce484222325u;
    for (uint32_t i = 0; i < size; ++i) {
        h = (h ^ bytes[i]) * 0x100000001b3u;
    }
    return h;
}

Watched *watchedLocked(const void *handle) {
    for (Watched &w : gWatched) {
        if (handle != nullptr && w.handle == handle) {
            return &w;
        }
    }
    return nullptr;
}

void faultLocked(const char *call, const char *why) {
    ++gImageFaults;
    snprintf(gLastFault, sizeof gLastFault, "%s: %s", call, why);
}

// The handle must be live and its image as it was at the load. A null
// handle is answered as none by every entry point: not a fault.
void checkImageLocked(const char *call, const void *handle) {
    if (handle == nullptr) {
        return;
    }
    const Watched *w = watchedLocked(handle);
    if (w == nullptr) {
        if (!gUnwatched) {
            faultLocked(call, "a handle the service did not give, or already freed");
        }
        return;
    }
    if (hashOf(w->image, w->size) != w->hash) {
        faultLocked(call, "the image changed while its handle lives");
    }
}

// Appends "<what>[ <arg>]\n" to the log; a line that cannot be stored is lost.
void logLocked(const char *what, const char *arg) {
    const size_t whatLen = strlen(what);
    const size_t argLen = arg != nullptr ? strlen(arg) + 1 : 0;
    const size_t need = gLogLength + whatLen + argLen + 2;
    if (need > gLogCapacity) {
        size_t capacity = gLogCapacity != 0 ? gLogCapacity : 256;
        while (capacity < need) {
            capacity *= 2;
        }
        char *grown = static_cast<char *>(realloc(gLog, capacity));
        if (grown == nullptr) {
            return;
        }
        gLog = grown;
        gLogCapacity = capacity;
    }
    memcpy(gLog + gLogLength, what, whatLen);
    gLogLength += whatLen;
    if (arg != nullptr) {
        gLog[gLogLength++] = ' ';
        memcpy(gLog + gLogLength, arg, argLen - 1);
        gLogLength += argLen - 1;
    }
    gLog[gLogLength++] = '\n';
    gLog[gLogLength] = '\0';
}

// Logs the call, then waits while blocking is on and no release came.
void probeCall(const char *what, const char *arg, uint32_t *counter) {
    pthread_mutex_lock(&gProbeMutex);
    if (counter != nullptr) {
        ++*counter;
    }
    logLocked(what, arg);
    if (gBlocking) {
        const uint64_t generation = gReleaseGeneration;
        ++gBlocked;
        while (gBlocking && generation == gReleaseGeneration) {
            pthread_cond_wait(&gProbeCond, &gProbeMutex);
        }
        --gBlocked;
    }
    pthread_mutex_unlock(&gProbeMutex);
}

__attribute__((constructor)) void countLibraryLoad() {
    const char *old = getenv(TARN_ELF_TEST_LOADS_ENV);
    unsigned long loads = old != nullptr ? strtoul(old, nullptr, 10) : 0;
    char text[32];
    snprintf(text, sizeof text, "%lu", loads + 1);
    // NOLINTNEXTLINE(concurrency-mt-unsafe): test-only load counter, set while the loader holds its lock
    setenv(TARN_ELF_TEST_LOADS_ENV, text, 1);
}

// Tests dlclose the probe; the log must not outlive it.
__attribute__((destructor)) void releaseLog() {
    free(gLog);
    gLog = nullptr;
    gLogLength = 0;
    gLogCapacity = 0;
}

} // namespace

namespace hooks {

void onLoad(const void *image, uint32_t size) {
    char sizeText[16];
    snprintf(sizeText, sizeof sizeText, "%u", static_cast<unsigned>(size));
    pthread_mutex_lock(&gProbeMutex);
    gLastLoadImage = image;
    gLastLoadSize = size;
    pthread_mutex_unlock(&gProbeMutex);
    probeCall("load", sizeText, &gLoads);
}

void onLoaded(const void *handle, const void *image, uint32_t size) {
    pthread_mutex_lock(&gProbeMutex);
    Watched *w = nullptr;
    for (Watched &slot : gWatched) {
        if (slot.handle == nullptr) {
            w = &slot;
            break;
        }
    }
    if (w != nullptr) {
        const auto *bytes = static_cast<const uint8_t *>(image);
        *w = Watched{handle, bytes, size, hashOf(bytes, size)};
    } else {
        gUnwatched = true;
    }
    pthread_mutex_unlock(&gProbeMutex);
}

void onFree(const void *handle) {
    pthread_mutex_lock(&gProbeMutex);
    checkImageLocked("free", handle);
    if (Watched *w = watchedLocked(handle)) {
        *w = Watched{};
    }
    pthread_mutex_unlock(&gProbeMutex);
    probeCall("free", nullptr, &gFrees);
}

void onGetSection(const void *handle, const char *name) {
    pthread_mutex_lock(&gProbeMutex);
    checkImageLocked("section", handle);
    pthread_mutex_unlock(&gProbeMutex);
    probeCall("section", name != nullptr ? name : "(null)", nullptr);
}

void onGetSectionSize(const void *handle, const char *name) {
    pthread_mutex_lock(&gProbeMutex);
    checkImageLocked("size", handle);
    pthread_mutex_unlock(&gProbeMutex);
    probeCall("size", name != nullptr ? name : "(null)", nullptr);
}

} // namespace hooks
} // namespace ci_compiler

using namespace ci_compiler;

#define TARN_TEST_EXPORT extern "C" TARN_ELF_API

TARN_TEST_EXPORT uint32_t tarnTestLoadCount(void) {
    pthread_mutex_lock(&gProbeMutex);
    const uint32_t n = gLoads;
    pthread_mutex_unlock(&gProbeMutex);
    return n;
}

TARN_TEST_EXPORT uint32_t tarnTestFreeCount(void) {
    pthread_mutex_lock(&gProbeMutex);
    const uint32_t n = gFrees;
    pthread_mutex_unlock(&gProbeMutex);
    return n;
}

TARN_TEST_EXPORT size_t tarnTestCallLog(char *buffer, size_t capacity) {
    pthread_mutex_lock(&gProbeMutex);
    const size_t length = gLogLength;
    if (buffer != nullptr && capacity > 0) {
        const size_t n = length < capacity - 1 ? length : capacity - 1;
        if (n > 0) {
            memcpy(buffer, gLog, n);
        }
        buffer[n] = '\0';
    }
    pthread_mutex_unlock(&gProbeMutex);
    return length;
}

TARN_TEST_EXPORT void tarnTestClearLog(void) {
    pthread_mutex_lock(&gProbeMutex);
    gLogLength = 0;
    if (gLog != nullptr) {
        gLog[0] = '\0';
    }
    pthread_mutex_unlock(&gProbeMutex);
}

TARN_TEST_EXPORT uint32_t tarnTestImageFaults(char *buffer, size_t capacity) {
    pthread_mutex_lock(&gProbeMutex);
    const uint32_t n = gImageFaults;
    if (buffer != nullptr && capacity > 0) {
        snprintf(buffer, capacity, "%s", gLastFault);
    }
    pthread_mutex_unlock(&gProbeMutex);
    return n;
}

TARN_TEST_EXPORT const void *tarnTestLastLoad(uint32_t *size) {
    pthread_mutex_lock(&gProbeMutex);
    const void *image = gLastLoadImage;
    if (size != nullptr) {
        *size = gLastLoadSize;
    }
    pthread_mutex_unlock(&gProbeMutex);
    return image;
}

TARN_TEST_EXPORT void tarnTestSetBlocking(int on) {
    pthread_mutex_lock(&gProbeMutex);
    gBlocking = on != 0;
    pthread_cond_broadcast(&gProbeCond);
    pthread_mutex_unlock(&gProbeMutex);
}

TARN_TEST_EXPORT void tarnTestRelease(void) {
    pthread_mutex_lock(&gProbeMutex);
    gBlocking = false;
    ++gReleaseGeneration;
    pthread_cond_broadcast(&gProbeCond);
    pthread_mutex_unlock(&gProbeMutex);
}

TARN_TEST_EXPORT uint32_t tarnTestBlockedCalls(void) {
    pthread_mutex_lock(&gProbeMutex);
    const uint32_t n = gBlocked;
    pthread_mutex_unlock(&gProbeMutex);
    return n;
}
