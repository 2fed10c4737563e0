// The interposed allocator behind AllocInjector. The executable's own
// definitions come first in symbol lookup, so every allocation of the
// process passes here, including those of the shared libraries it loads.
#include "support/alloc_injector.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

static_assert(sizeof(size_t) == 8, "the operator new names below are those of a 64-bit size_t");

namespace {

using MallocFn = void *(*)(size_t);
using CallocFn = void *(*)(size_t, size_t);
using ReallocFn = void *(*)(void *, size_t);
using FreeFn = void (*)(void *);
using NewFn = void *(*)(size_t);
using NewNothrowFn = void *(*)(size_t, const std::nothrow_t &);
using NewAlignedFn = void *(*)(size_t, std::align_val_t);
using NewAlignedNothrowFn = void *(*)(size_t, std::align_val_t, const std::nothrow_t &);

// The next definitions in lookup order; resolved on first use.
struct RealAllocator {
    std::atomic<MallocFn> malloc{nullptr};
    std::atomic<CallocFn> calloc{nullptr};
    std::atomic<ReallocFn> realloc{nullptr};
    std::atomic<FreeFn> free{nullptr};
    std::atomic<NewFn> newPlain{nullptr};
    std::atomic<NewFn> newArray{nullptr};
    std::atomic<NewNothrowFn> newNothrow{nullptr};
    std::atomic<NewNothrowFn> newArrayNothrow{nullptr};
    std::atomic<NewAlignedFn> newAligned{nullptr};
    std::atomic<NewAlignedFn> newArrayAligned{nullptr};
    std::atomic<NewAlignedNothrowFn> newAlignedNothrow{nullptr};
    std::atomic<NewAlignedNothrowFn> newArrayAlignedNothrow{nullptr};
    std::atomic<bool> resolved{false};
};
RealAllocator real;

constexpr size_t kMaxEvents = 4096;

struct State {
    long failAt;
    long count;
    bool failed;
    ci_test::AllocEvent events[kMaxEvents];
};

// Constant-initialised, so access needs no TLS wrapper and never allocates.
thread_local State *t_state = nullptr;
// Above 0 while this thread is inside a forwarded call: nested allocations
// (the real operator new calling malloc) are the outer call's business.
thread_local int t_depth = 0;
thread_local bool t_resolving = false;

// dlsym may allocate before malloc is resolved; those few blocks come from
// here and are never given back.
alignas(16) unsigned char g_bootstrap[16384];
std::atomic<size_t> g_bootstrapUsed{0};
constexpr size_t kHeader = 16;

bool isBootstrap(const void *p) {
    auto *b = static_cast<const unsigned char *>(p);
    return b >= g_bootstrap && b < g_bootstrap + sizeof(g_bootstrap);
}

void *bootstrapAlloc(size_t size) {
    size_t need = kHeader + ((size + 15) & ~size_t{15});
    size_t at = g_bootstrapUsed.fetch_add(need);
    if (need > sizeof(g_bootstrap) || at > sizeof(g_bootstrap) - need) {
        return nullptr;
    }
    std::memcpy(g_bootstrap + at, &size, sizeof(size));
    return g_bootstrap + at + kHeader; // zero: static storage, never reused
}

size_t bootstrapSize(const void *p) {
    size_t size;
    std::memcpy(&size, static_cast<const unsigned char *>(p) - kHeader, sizeof(size));
    return size;
}

template <class Fn> void bind(std::atomic<Fn> &slot, const char *name) {
    void *sym = dlsym(RTLD_NEXT, name);
    Fn fn;
    static_assert(sizeof(fn) == sizeof(sym), "function and object pointers differ in size");
    std::memcpy(&fn, &sym, sizeof(fn));
    slot.store(fn, std::memory_order_release);
}

void resolve() {
    if (real.resolved.load(std::memory_order_acquire)) {
        return;
    }
    t_resolving = true;
    bind(real.calloc, "calloc");
    bind(real.malloc, "malloc");
    bind(real.free, "free");
    bind(real.realloc, "realloc");
    bind(real.newPlain, "_Znwm");
    bind(real.newArray, "_Znam");
    bind(real.newNothrow, "_ZnwmRKSt9nothrow_t");
    bind(real.newArrayNothrow, "_ZnamRKSt9nothrow_t");
    bind(real.newAligned, "_ZnwmSt11align_val_t");
    bind(real.newArrayAligned, "_ZnamSt11align_val_t");
    bind(real.newAlignedNothrow, "_ZnwmSt11align_val_tRKSt9nothrow_t");
    bind(real.newArrayAlignedNothrow, "_ZnamSt11align_val_tRKSt9nothrow_t");
    t_resolving = false;
    real.resolved.store(true, std::memory_order_release);
}

template <class Fn> Fn get(std::atomic<Fn> &slot) {
    Fn fn = slot.load(std::memory_order_acquire);
    if (fn == nullptr && !t_resolving) {
        resolve();
        fn = slot.load(std::memory_order_acquire);
    }
    if (fn == nullptr) {
        // A definition that does not resolve leaves the process unable to
        // allocate; there is nothing sound to forward to.
        if (!t_resolving) {
            std::abort();
        }
    }
    return fn;
}

// Counts one allocation of this thread; true when it is the one to fail.
bool account(ci_test::AllocKind kind, size_t size) {
    State *s = t_state;
    if (s == nullptr || t_depth > 0) {
        return false;
    }
    long index = s->count++;
    bool fail = index == s->failAt;
    if (fail) {
        s->failed = true;
    }
    if (static_cast<unsigned long>(index) < kMaxEvents) {
        s->events[index] = ci_test::AllocEvent{kind, size, fail};
    }
    return fail;
}

struct Nested {
    Nested() { ++t_depth; }
    ~Nested() { --t_depth; }
    Nested(const Nested &) = delete;
    Nested &operator=(const Nested &) = delete;
};

// The exception object the runtime allocates is not the caller's
// allocation: it is neither counted nor failed.
[[noreturn]] void failNew() {
    Nested nested;
    throw std::bad_alloc();
}

} // namespace

// Exported from the executable whatever the visibility preset, so that the
// shared libraries bind to these definitions.
#define CI_INTERPOSE __attribute__((visibility("default")))

// ------------------------------------------------------------ C allocator
extern "C" {

CI_INTERPOSE void *malloc(size_t size) {
    MallocFn fn = get(real.malloc);
    if (fn == nullptr) {
        return bootstrapAlloc(size);
    }
    if (account(ci_test::AllocKind::Malloc, size)) {
        return nullptr;
    }
    Nested nested;
    return fn(size);
}

CI_INTERPOSE void *calloc(size_t count, size_t size) {
    CallocFn fn = get(real.calloc);
    if (fn == nullptr) {
        size_t total;
        return __builtin_mul_overflow(count, size, &total) ? nullptr : bootstrapAlloc(total);
    }
    size_t total;
    if (__builtin_mul_overflow(count, size, &total)) {
        total = SIZE_MAX;
    }
    if (account(ci_test::AllocKind::Calloc, total)) {
        return nullptr;
    }
    Nested nested;
    return fn(count, size);
}

CI_INTERPOSE void *realloc(void *block, size_t size) {
    ReallocFn fn = get(real.realloc);
    if (fn == nullptr) {
        return nullptr; // dlsym never reallocates
    }
    if (account(ci_test::AllocKind::Realloc, size)) {
        return nullptr; // the block stays as it was, as with a real failure
    }
    Nested nested;
    if (block != nullptr && isBootstrap(block)) {
        void *moved = get(real.malloc)(size);
        if (moved != nullptr) {
            size_t old = bootstrapSize(block);
            std::memcpy(moved, block, old < size ? old : size);
        }
        return moved;
    }
    return fn(block, size);
}

CI_INTERPOSE void free(void *block) {
    if (block == nullptr || isBootstrap(block)) {
        return;
    }
    FreeFn fn = get(real.free);
    if (fn != nullptr) { // null only while dlsym runs: leaking is safe
        fn(block);
    }
}

} // extern "C"

// ------------------------------------------------------------ operator new
CI_INTERPOSE void *operator new(size_t size) {
    if (account(ci_test::AllocKind::New, size)) {
        failNew();
    }
    Nested nested;
    return get(real.newPlain)(size);
}

CI_INTERPOSE void *operator new[](size_t size) {
    if (account(ci_test::AllocKind::New, size)) {
        failNew();
    }
    Nested nested;
    return get(real.newArray)(size);
}

CI_INTERPOSE void *operator new(size_t size, const std::nothrow_t &tag) noexcept {
    if (account(ci_test::AllocKind::New, size)) {
        return nullptr;
    }
    Nested nested;
    return get(real.newNothrow)(size, tag);
}

CI_INTERPOSE void *operator new[](size_t size, const std::nothrow_t &tag) noexcept {
    if (account(ci_test::AllocKind::New, size)) {
        return nullptr;
    }
    Nested nested;
    return get(real.newArrayNothrow)(size, tag);
}

CI_INTERPOSE void *operator new(size_t size, std::align_val_t align) {
    if (account(ci_test::AllocKind::New, size)) {
        failNew();
    }
    Nested nested;
    return get(real.newAligned)(size, align);
}

CI_INTERPOSE void *operator new[](size_t size, std::align_val_t align) {
    if (account(ci_test::AllocKind::New, size)) {
        failNew();
    }
    Nested nested;
    return get(real.newArrayAligned)(size, align);
}

CI_INTERPOSE void *operator new(size_t size, std::align_val_t align, const std::nothrow_t &tag) noexcept {
    if (account(ci_test::AllocKind::New, size)) {
        return nullptr;
    }
    Nested nested;
    return get(real.newAlignedNothrow)(size, align, tag);
}

CI_INTERPOSE void *operator new[](size_t size, std::align_val_t align, const std::nothrow_t &tag) noexcept {
    if (account(ci_test::AllocKind::New, size)) {
        return nullptr;
    }
    Nested nested;
    return get(real.newArrayAlignedNothrow)(size, align, tag);
}

// ------------------------------------------------------------ the injector
namespace ci_test {

AllocInjector::AllocInjector(long failAt) {
    // The state comes from the real allocator: arming counts nothing itself.
    auto *s = static_cast<State *>(get(real.calloc)(1, sizeof(State)));
    if (s == nullptr) {
        std::abort();
    }
    s->failAt = failAt;
    state_ = s;
    t_state = s;
}

AllocInjector::~AllocInjector() {
    if (t_state == state_) {
        t_state = nullptr;
    }
    get(real.free)(state_);
}

long AllocInjector::count() const { return static_cast<const State *>(state_)->count; }

bool AllocInjector::failed() const { return static_cast<const State *>(state_)->failed; }

const AllocEvent *AllocInjector::events(size_t *n) const {
    auto *s = static_cast<const State *>(state_);
    if (n != nullptr) {
        *n = static_cast<unsigned long>(s->count) < kMaxEvents ? static_cast<size_t>(s->count)
                                                               : kMaxEvents;
    }
    return s->events;
}

AllocPause::AllocPause() : saved_(t_state) { t_state = nullptr; }

AllocPause::~AllocPause() { t_state = static_cast<State *>(saved_); }

} // namespace ci_test
