/*
 * Lets tests observe gBinding, either as a copy of its fields or by holding its lock.
 */
#include "binding/binding_snapshot.h"

#include "elf/service_binding_state.h"

namespace ci_compiler {

BindingSnapshot bindingSnapshot() {
    // The mutex is recursive, so a test already holding it can still take a snapshot.
    pthread_mutex_lock(&gBinding.mutex);
    // inUse is read without an atomic load and relies on the lock.
    const BindingSnapshot snapshot{gBinding.library.load(std::memory_order_acquire),
                                   gBinding.inUse,
                                   gBinding.slots[kLoad].load(std::memory_order_acquire),
                                   gBinding.slots[kFree].load(std::memory_order_acquire),
                                   gBinding.slots[kGetSection].load(std::memory_order_acquire),
                                   gBinding.slots[kGetSectionSize].load(std::memory_order_acquire)};
    pthread_mutex_unlock(&gBinding.mutex);
    return snapshot;
}

// While a caller holds this, bindingSnapshot waits on other threads.
pthread_mutex_t &serviceMutex() {
    return gBinding.mutex;
}

} // namespace ci_compiler
