// Lazily opened, counted binding to the device ELF service library.
#include "elf/service_binding.h"

#include <dlfcn.h>

#include <atomic>

#include "elf/service_binding_state.h"

extern "C" int __cxa_atexit(void (*fn)(void *), void *arg, void *dso);
extern "C" void *__dso_handle __attribute__((visibility("hidden")));

namespace ci_compiler {

ServiceBinding gBinding = {
#if defined(PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP)
    PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP,
#else
    PTHREAD_RECURSIVE_MUTEX_INITIALIZER,
#endif
    0,
    nullptr,
    {}};

namespace {

const char *const kSlotNames[4] = {TARN_ELF_LOAD_NAME, TARN_ELF_FREE_NAME,
                                   TARN_ELF_GET_SECTION_NAME, TARN_ELF_GET_SECTION_SIZE_NAME};

class Lock {
public:
    Lock() { pthread_mutex_lock(&gBinding.mutex); }
    ~Lock() { pthread_mutex_unlock(&gBinding.mutex); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
};

// Keeps the unload hook from closing the library while a call is inside it.
class InUse {
public:
    InUse() {
        Lock lock;
        ++gBinding.inUse;
    }
    ~InUse() {
        Lock lock;
        --gBinding.inUse;
    }
    InUse(const InUse &) = delete;
    InUse &operator=(const InUse &) = delete;
};

// An empty slot: open the service if no handle is stored yet, resolve the
// slot if it is still empty (both under the mutex), and answer the slot, or
// null when the service or the name cannot be reached. Failures are not
// remembered, so the next call tries again. Kept out of line, so that the
// resolved path of every call is a load and a test.
__attribute__((noinline, cold)) void *openAndResolve(ServiceSlot slot) {
    std::atomic<void *> &entry = gBinding.slots[slot];
    void *library = gBinding.library.load(std::memory_order_acquire);
    if (library == nullptr) {
        Lock lock;
        library = gBinding.library.load(std::memory_order_acquire);
        if (library == nullptr) {
            library = dlopen(TARN_ELF_SERVICE_FILE, RTLD_LAZY);
            gBinding.library.store(library, std::memory_order_release);
        }
        if (library == nullptr) {
            return nullptr;
        }
    }
    {
        Lock lock;
        if (entry.load(std::memory_order_acquire) == nullptr) {
            void *resolved =
                dlsym(gBinding.library.load(std::memory_order_acquire), kSlotNames[slot]);
            entry.store(resolved, std::memory_order_release);
        }
    }
    return entry.load(std::memory_order_acquire);
}

// The entry point of a forwarding call.
inline void *entryPoint(ServiceSlot slot) {
    void *fn = gBinding.slots[slot].load(std::memory_order_acquire);
    return fn != nullptr ? fn : openAndResolve(slot);
}

void unloadThunk(void *) {
    _ciUnload();
}

// Fork: the child has only the forking thread, so a mutex that another
// thread held would stay held for good, and the counter would count calls
// that never leave. Holding the mutex across the fork means no other thread
// is inside a locked step; the child then makes it anew, because a recursive
// mutex's owner is a thread id that the child no longer has (unlocking it
// there fails), and counts no call in progress.
void lockBeforeFork() {
    pthread_mutex_lock(&gBinding.mutex);
}

void unlockInParent() {
    pthread_mutex_unlock(&gBinding.mutex);
}

void resetInChild() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&gBinding.mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    Lock lock;
    gBinding.inUse = 0;
}

} // namespace

TARNELF *tarnELFLoad(const void *image, uint32_t size) {
    InUse guard;
    auto fn = reinterpret_cast<TarnELFLoadFn>(entryPoint(kLoad));
    return fn != nullptr ? fn(image, size) : nullptr;
}

void tarnELFFree(TARNELF *elf) {
    InUse guard;
    auto fn = reinterpret_cast<TarnELFFreeFn>(entryPoint(kFree));
    if (fn != nullptr) {
        fn(elf);
    }
}

TarnELFSection tarnELFGetSection(TARNELF *elf, const char *name) {
    InUse guard;
    auto fn = reinterpret_cast<TarnELFGetSectionFn>(entryPoint(kGetSection));
    if (fn == nullptr) {
        return TarnELFSection{nullptr, 0};
    }
    return fn(elf, name);
}

uint64_t tarnELFGetSectionSize(TARNELF *elf, const char *name) {
    InUse guard;
    auto fn = reinterpret_cast<TarnELFGetSectionSizeFn>(entryPoint(kGetSectionSize));
    return fn != nullptr ? fn(elf, name) : 0;
}

__attribute__((constructor)) void _ciRegister() {
    __cxa_atexit(unloadThunk, nullptr, &__dso_handle);
    // Tied to this library's handle like the unload hook: the C library
    // drops the handlers when the library is unloaded.
    pthread_atfork(lockBeforeFork, unlockInParent, resetInChild);
}

void _ciUnload() {
    if (gBinding.library.load(std::memory_order_acquire) == nullptr) {
        return;
    }
    Lock lock;
    void *library = gBinding.library.load(std::memory_order_acquire);
    if (library != nullptr && gBinding.inUse == 0 && dlclose(library) == 0) {
        gBinding.library.store(nullptr, std::memory_order_release);
        gBinding.inUse = 0;
        for (auto &slot : gBinding.slots) {
            slot.store(nullptr, std::memory_order_release);
        }
    }
}

} // namespace ci_compiler
