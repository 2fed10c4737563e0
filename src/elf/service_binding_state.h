// The binding's static state: the service mutex, the in-use counter, the
// handle and the slots. The binding is the only code in the library that
// uses them; the header exists so that test code outside the shipped objects
// can read the record under the mutex.
#ifndef CI_SERVICE_BINDING_STATE_H
#define CI_SERVICE_BINDING_STATE_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>

namespace ci_compiler {

constexpr size_t kCacheLine = 64;

// Laid out for calls on many threads at once. Every call takes the mutex
// twice and changes the counter under it, so the two share one cache line
// and a locked step touches no other line: a counter on a second line would
// be a miss inside every critical section, since the last thread to count
// wrote it from another core. The handle and the slots, read without the
// mutex by every call and written only when the service is opened, resolved
// or closed, have a line of their own that the counting never takes away
// from the readers.
struct ServiceBinding {
    alignas(kCacheLine) pthread_mutex_t mutex; // recursive
    uint32_t inUse;                            // only under the mutex
    // Written only under the mutex, also read without it: release stores,
    // acquire loads.
    alignas(kCacheLine) std::atomic<void *> library;
    std::atomic<void *> slots[4];
};
static_assert(sizeof(pthread_mutex_t) + sizeof(uint32_t) <= kCacheLine,
              "the mutex and the counter share one cache line");
static_assert(offsetof(ServiceBinding, library) == kCacheLine &&
                  sizeof(ServiceBinding) == 2 * kCacheLine,
              "the handle and the slots sit on the next line, alone");

enum ServiceSlot { kLoad = 0, kFree = 1, kGetSection = 2, kGetSectionSize = 3 };

// Constant-initialised (the mutex with the static recursive initializer, the
// rest zero): no initializer runs at load.
extern ServiceBinding gBinding;

} // namespace ci_compiler

#endif
