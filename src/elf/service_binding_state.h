// The binding's static state: the record and the service mutex. The binding
// is the only code in the library that uses them; the header exists so that
// test code outside the shipped objects can read the record under the mutex.
#ifndef CI_SERVICE_BINDING_STATE_H
#define CI_SERVICE_BINDING_STATE_H

#include <pthread.h>
#include <stdint.h>

#include <atomic>

namespace ci_compiler {

// Written only under the mutex; the handle and slots are also read without
// it, hence release stores and acquire loads.
struct ServiceBinding {
    std::atomic<void *> library;
    uint32_t inUse;
    std::atomic<void *> slots[4];
};

enum ServiceSlot { kLoad = 0, kFree = 1, kGetSection = 2, kGetSectionSize = 3 };

extern ServiceBinding gBinding;       // zero-initialised static storage, no initializer runs
extern pthread_mutex_t gServiceMutex; // statically initialised, recursive

} // namespace ci_compiler

#endif
