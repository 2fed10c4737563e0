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

// Counts, records and on request fails the allocations of a thread that has an injector armed, and
// forwards the calls to the next definitions found with dlsym. An allocating call takes a ticket
// from account(), fails or forwards under Nested, and hands the block to answer(); a release goes
// through noteRelease(), which pairs it with its allocation. The records live in a State reached
// through the thread-local t_state, which AllocInjector sets and AllocPause puts aside for a
// while. Calls that arrive while dlsym is still looking up the real functions are served from a
// small static buffer.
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
using DeleteFn = void (*)(void *);
using DeleteSizedFn = void (*)(void *, size_t);
using DeleteNothrowFn = void (*)(void *, const std::nothrow_t &);
using DeleteAlignedFn = void (*)(void *, std::align_val_t);
using DeleteSizedAlignedFn = void (*)(void *, size_t, std::align_val_t);
using DeleteAlignedNothrowFn = void (*)(void *, std::align_val_t, const std::nothrow_t &);

// The next definitions in lookup order; resolved on first use.
struct RealAllocator {
    // A null slot means not bound yet. The slots are atomic because one thread may call through
    // them while another is still filling them.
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
    std::atomic<DeleteFn> deletePlain{nullptr};
    std::atomic<DeleteFn> deleteArray{nullptr};
    std::atomic<DeleteSizedFn> deleteSized{nullptr};
    std::atomic<DeleteSizedFn> deleteArraySized{nullptr};
    std::atomic<DeleteNothrowFn> deleteNothrow{nullptr};
    std::atomic<DeleteNothrowFn> deleteArrayNothrow{nullptr};
    std::atomic<DeleteAlignedFn> deleteAligned{nullptr};
    std::atomic<DeleteAlignedFn> deleteArrayAligned{nullptr};
    std::atomic<DeleteSizedAlignedFn> deleteSizedAligned{nullptr};
    std::atomic<DeleteSizedAlignedFn> deleteArraySizedAligned{nullptr};
    std::atomic<DeleteAlignedNothrowFn> deleteAlignedNothrow{nullptr};
    std::atomic<DeleteAlignedNothrowFn> deleteArrayAlignedNothrow{nullptr};
    // Set after the slots are filled, so a thread that sees true also sees every binding.
    std::atomic<bool> resolved{false};
};
// Constant-initialised through the atomics' constexpr constructors, so it is usable by allocations
// that run before the dynamic initialisers.
RealAllocator real;

// Limits what is recorded, not what is counted: count and releaseCount go on past it.
constexpr size_t kMaxEvents = 4096;

// Entry i of events, blocks and released describes the same allocation, while releases is a
// separate log in order of release. The constructor gets this from calloc, so flags, counters and
// blocks start out as zero.
struct State {
    // Zero-based index of the allocation to fail; a negative value matches none.
    long failAt;
    long count;
    bool failed;
    ci_test::AllocEvent events[kMaxEvents];
    void *blocks[kMaxEvents]; // what each allocation answered
    bool released[kMaxEvents];
    size_t releaseCount;
    ci_test::ReleaseEvent releases[kMaxEvents];
};

// Constant-initialised, so access needs no TLS wrapper and never allocates.
thread_local State *t_state = nullptr;
// Above 0 while this thread is inside a forwarded call: nested allocations
// (the real operator new calling malloc) are the outer call's business.
thread_local int t_depth = 0;
// Makes get() answer null instead of entering resolve() again when dlsym itself allocates on this
// thread.
thread_local bool t_resolving = false;

// dlsym may allocate before malloc is resolved; those few blocks come from
// here and are never given back.
alignas(16) unsigned char g_bootstrap[16384];
// Claimed with fetch_add, so threads that bootstrap at the same time get separate ranges.
std::atomic<size_t> g_bootstrapUsed{0};
// Room before each block for its size, which realloc needs later. At 16 bytes it also keeps the
// blocks on the 16-byte alignment of the buffer.
constexpr size_t kHeader = 16;

// Tells by address which blocks must not reach the real free or realloc, since those never handed
// them out.
bool isBootstrap(const void *p) {
    auto *b = static_cast<const unsigned char *>(p);
    return b >= g_bootstrap && b < g_bootstrap + sizeof(g_bootstrap);
}

void *bootstrapAlloc(size_t size) {
    // Rounds up to a multiple of 16 and adds the header: a size of 20 becomes 32 + 16 = 48.
    size_t need = kHeader + ((size + 15) & ~size_t{15});
    size_t at = g_bootstrapUsed.fetch_add(need);
    // The first test keeps the subtraction from wrapping. With need 48 the last offset that fits
    // is 16384 - 48 = 16336.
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

// RTLD_NEXT starts the search after this executable; a plain lookup would find the definitions
// below and forward them to themselves. A name that is not found stores null, which get() deals
// with on use.
template <class Fn> void bind(std::atomic<Fn> &slot, const char *name) {
    void *sym = dlsym(RTLD_NEXT, name);
    Fn fn;
    static_assert(sizeof(fn) == sizeof(sym), "function and object pointers differ in size");
    // Copies the bits, since a direct cast between object and function pointers is only
    // conditionally supported.
    std::memcpy(&fn, &sym, sizeof(fn));
    slot.store(fn, std::memory_order_release);
}

// Two threads may both run this; they look up the same names and store the same addresses.
void resolve() {
    if (real.resolved.load(std::memory_order_acquire)) {
        return;
    }
    // Must be set before the first dlsym, or an allocation inside it would come back here without
    // end.
    t_resolving = true;
    // Until a slot is stored, a nested call to that function falls back to the bootstrap path;
    // afterwards it goes to the real one.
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
    bind(real.deletePlain, "_ZdlPv");
    bind(real.deleteArray, "_ZdaPv");
    bind(real.deleteSized, "_ZdlPvm");
    bind(real.deleteArraySized, "_ZdaPvm");
    bind(real.deleteNothrow, "_ZdlPvRKSt9nothrow_t");
    bind(real.deleteArrayNothrow, "_ZdaPvRKSt9nothrow_t");
    bind(real.deleteAligned, "_ZdlPvSt11align_val_t");
    bind(real.deleteArrayAligned, "_ZdaPvSt11align_val_t");
    bind(real.deleteSizedAligned, "_ZdlPvmSt11align_val_t");
    bind(real.deleteArraySizedAligned, "_ZdaPvmSt11align_val_t");
    bind(real.deleteAlignedNothrow, "_ZdlPvSt11align_val_tRKSt9nothrow_t");
    bind(real.deleteArrayAlignedNothrow, "_ZdaPvSt11align_val_tRKSt9nothrow_t");
    t_resolving = false;
    real.resolved.store(true, std::memory_order_release);
}

// Gives null only while this thread is resolving, and callers that dlsym can reach have to handle
// that. Otherwise a slot still empty after resolve() is a name that was not found, and the process
// aborts.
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

// One allocation of this thread as the armed injector sees it.
struct Ticket {
    State *state; // null: not counted (disarmed, or nested in the allocator)
    long index;
    bool fail;
};

// Numbers the allocation and decides its fate before anything is forwarded. With failAt 2 the
// third counted allocation fails and the fourth succeeds again, because count moves on either way.
Ticket account(ci_test::AllocKind kind, size_t size) {
    State *s = t_state;
    if (s == nullptr || t_depth > 0) {
        return Ticket{nullptr, -1, false};
    }
    long index = s->count++;
    bool fail = index == s->failAt;
    if (fail) {
        s->failed = true;
    }
    // Failed allocations are logged too, with the fail flag set.
    if (static_cast<unsigned long>(index) < kMaxEvents) {
        s->events[index] = ci_test::AllocEvent{kind, size, fail};
    }
    return Ticket{s, index, fail};
}

// A failed allocation does not come through here, so its block stays null and unreleased() passes
// over it.
void *answer(const Ticket &ticket, void *block) {
    if (ticket.state != nullptr && static_cast<unsigned long>(ticket.index) < kMaxEvents) {
        ticket.state->blocks[ticket.index] = block;
    }
    return block;
}

// Must be called outside Nested, since at a depth above 0 it records nothing. That same test keeps
// the free inside a real operator delete from being logged a second time.
void noteRelease(ci_test::ReleaseKind kind, const void *block, size_t size) {
    State *s = t_state;
    if (s == nullptr || t_depth > 0 || block == nullptr) {
        return;
    }
    if (s->releaseCount < kMaxEvents) {
        s->releases[s->releaseCount] = ci_test::ReleaseEvent{kind, block, size};
    }
    // A block allocated before arming or by another thread is logged as well, but finds no match
    // in the search below.
    ++s->releaseCount;
    // The latest live block at this address (addresses are reused).
    size_t recorded = static_cast<unsigned long>(s->count) < kMaxEvents
                          ? static_cast<size_t>(s->count)
                          : kMaxEvents;
    // Searches from the newest entry down. If allocation 2 was released and allocation 5 got the
    // same address, the next release of it marks 5.
    for (size_t i = recorded; i-- > 0;) {
        if (s->blocks[i] == block && !s->released[i]) {
            s->released[i] = true;
            break;
        }
    }
}

// A counter rather than a flag: when the real operator new calls malloc, depth goes 1, 2 and back
// to 1, so the outer call remains covered. As a scope object it also steps back when the real call
// throws.
struct Nested {
    Nested() { ++t_depth; }
    ~Nested() { --t_depth; }
    Nested(const Nested &) = delete;
    Nested &operator=(const Nested &) = delete;
};

// The exception object the runtime allocates is not the caller's
// allocation: it is neither counted nor failed.
[[noreturn]] void failNew() {
    // Alive while the exception object is allocated; unwinding then lowers the depth again.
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
    // Null only while this thread is in resolve(). Such blocks are neither counted nor failed.
    if (fn == nullptr) {
        return bootstrapAlloc(size);
    }
    Ticket ticket = account(ci_test::AllocKind::Malloc, size);
    if (ticket.fail) {
        return nullptr;
    }
    // Comes after account(), which would otherwise take this very call for a nested one.
    Nested nested;
    return answer(ticket, fn(size));
}

CI_INTERPOSE void *calloc(size_t count, size_t size) {
    CallocFn fn = get(real.calloc);
    size_t total;
    // The product is needed only for the record and the bootstrap path. The real calloc gets both
    // factors and does its own overflow check.
    bool overflow = __builtin_mul_overflow(count, size, &total);
    if (fn == nullptr) {
        // Bootstrap memory is still zero, as calloc promises.
        return overflow ? nullptr : bootstrapAlloc(total);
    }
    Ticket ticket = account(ci_test::AllocKind::Calloc, overflow ? SIZE_MAX : total);
    if (ticket.fail) {
        return nullptr;
    }
    Nested nested;
    return answer(ticket, fn(count, size));
}

CI_INTERPOSE void *realloc(void *block, size_t size) {
    ReallocFn fn = get(real.realloc);
    if (fn == nullptr) {
        return nullptr; // dlsym never reallocates
    }
    Ticket ticket = account(ci_test::AllocKind::Realloc, size);
    if (ticket.fail) {
        return nullptr; // the block stays as it was, as with a real failure
    }
    void *moved;
    {
        Nested nested;
        // A block from the static buffer is unknown to the real realloc, so its contents move to a
        // real block. The old range is simply left behind.
        if (block != nullptr && isBootstrap(block)) {
            moved = get(real.malloc)(size);
            if (moved != nullptr) {
                size_t old = bootstrapSize(block);
                // Copies the smaller size: growing from 24 to 64 bytes copies 24, shrinking to 8
                // copies 8.
                std::memcpy(moved, block, old < size ? old : size);
            }
            return moved;
        }
        moved = fn(block, size);
    }
    // Null for a nonzero size means the old block is still live, so no release is noted. The
    // Nested scope has ended by now, as noteRelease needs.
    if (block != nullptr && (moved != nullptr || size == 0)) {
        // Has to precede answer(). If the block was resized in place, the new entry would hold the
        // same address and the search would mark that one instead of the old.
        noteRelease(ci_test::ReleaseKind::Free, block, 0);
    }
    return answer(ticket, moved);
}

CI_INTERPOSE void free(void *block) {
    // Tested before get(), so freeing a bootstrap block never starts resolving.
    if (block == nullptr || isBootstrap(block)) {
        return;
    }
    FreeFn fn = get(real.free);
    if (fn == nullptr) { // null only while dlsym runs: leaking is safe
        return;
    }
    // Noted before Nested raises the depth, or it would be ignored.
    noteRelease(ci_test::ReleaseKind::Free, block, 0);
    Nested nested;
    fn(block);
}

} // extern "C"

// ------------------------------------------------------------ operator new
namespace {

// Args carries the alignment where the form has one. The slot is looked up under Nested, so
// allocations made by a first resolve() are not counted.
template <class Fn, class... Args>
void *newThrowing(std::atomic<Fn> &slot, size_t size, Args... args) {
    Ticket ticket = account(ci_test::AllocKind::New, size);
    if (ticket.fail) {
        failNew();
    }
    Nested nested;
    return answer(ticket, get(slot)(size, args...));
}

// Its callers are noexcept, so an injected failure must come back as null; a throw would end the
// process.
template <class Fn, class... Args>
void *newNothrow(std::atomic<Fn> &slot, size_t size, Args... args) {
    Ticket ticket = account(ci_test::AllocKind::New, size);
    if (ticket.fail) {
        return nullptr;
    }
    Nested nested;
    return answer(ticket, get(slot)(size, args...));
}

// The size parameter is only for the record, 0 where the form carries none. What the real function
// takes after the block travels in args.
template <class Fn, class... Args>
void release(std::atomic<Fn> &slot, size_t size, void *block, Args... args) {
    noteRelease(ci_test::ReleaseKind::Delete, block, size);
    Nested nested;
    get(slot)(block, args...);
}

} // namespace

CI_INTERPOSE void *operator new(size_t size) {
    return newThrowing(real.newPlain, size);
}
CI_INTERPOSE void *operator new[](size_t size) {
    return newThrowing(real.newArray, size);
}
CI_INTERPOSE void *operator new(size_t size, const std::nothrow_t &tag) noexcept {
    return newNothrow(real.newNothrow, size, tag);
}
CI_INTERPOSE void *operator new[](size_t size, const std::nothrow_t &tag) noexcept {
    return newNothrow(real.newArrayNothrow, size, tag);
}
// The aligned forms have slots of their own, so a block is obtained and released through the
// matching pair of real functions.
CI_INTERPOSE void *operator new(size_t size, std::align_val_t align) {
    return newThrowing(real.newAligned, size, align);
}
CI_INTERPOSE void *operator new[](size_t size, std::align_val_t align) {
    return newThrowing(real.newArrayAligned, size, align);
}
CI_INTERPOSE void *operator new(size_t size, std::align_val_t align,
                                const std::nothrow_t &tag) noexcept {
    return newNothrow(real.newAlignedNothrow, size, align, tag);
}
CI_INTERPOSE void *operator new[](size_t size, std::align_val_t align,
                                  const std::nothrow_t &tag) noexcept {
    return newNothrow(real.newArrayAlignedNothrow, size, align, tag);
}

// ------------------------------------------------------------ operator delete
CI_INTERPOSE void operator delete(void *block) noexcept {
    release(real.deletePlain, 0, block);
}
CI_INTERPOSE void operator delete[](void *block) noexcept {
    release(real.deleteArray, 0, block);
}
// The size is passed twice: once for the record and once as the real function's argument.
CI_INTERPOSE void operator delete(void *block, size_t size) noexcept {
    release(real.deleteSized, size, block, size);
}
CI_INTERPOSE void operator delete[](void *block, size_t size) noexcept {
    release(real.deleteArraySized, size, block, size);
}
CI_INTERPOSE void operator delete(void *block, const std::nothrow_t &tag) noexcept {
    release(real.deleteNothrow, 0, block, tag);
}
CI_INTERPOSE void operator delete[](void *block, const std::nothrow_t &tag) noexcept {
    release(real.deleteArrayNothrow, 0, block, tag);
}
CI_INTERPOSE void operator delete(void *block, std::align_val_t align) noexcept {
    release(real.deleteAligned, 0, block, align);
}
CI_INTERPOSE void operator delete[](void *block, std::align_val_t align) noexcept {
    release(real.deleteArrayAligned, 0, block, align);
}
CI_INTERPOSE void operator delete(void *block, size_t size, std::align_val_t align) noexcept {
    release(real.deleteSizedAligned, size, block, size, align);
}
CI_INTERPOSE void operator delete[](void *block, size_t size, std::align_val_t align) noexcept {
    release(real.deleteArraySizedAligned, size, block, size, align);
}
CI_INTERPOSE void operator delete(void *block, std::align_val_t align,
                                  const std::nothrow_t &tag) noexcept {
    release(real.deleteAlignedNothrow, 0, block, align, tag);
}
CI_INTERPOSE void operator delete[](void *block, std::align_val_t align,
                                    const std::nothrow_t &tag) noexcept {
    release(real.deleteArrayAlignedNothrow, 0, block, align, tag);
}

// ------------------------------------------------------------ the injector
namespace ci_test {

// Arms only the constructing thread; other threads go on uncounted.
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
    // The state may no longer be the armed one, for instance during an AllocPause, and then
    // t_state is left alone. Disarming comes before the free, so the thread does not keep a
    // pointer to released memory.
    if (t_state == state_) {
        t_state = nullptr;
    }
    get(real.free)(state_);
}

// Includes the failed allocation and those past the recorded limit.
long AllocInjector::count() const {
    return static_cast<const State *>(state_)->count;
}

bool AllocInjector::failed() const {
    return static_cast<const State *>(state_)->failed;
}

// The array belongs to the injector and goes away with it. The reported length stops at kMaxEvents
// even when count() is higher.
const AllocEvent *AllocInjector::events(size_t *n) const {
    auto *s = static_cast<const State *>(state_);
    if (n != nullptr) {
        *n = static_cast<unsigned long>(s->count) < kMaxEvents ? static_cast<size_t>(s->count)
                                                               : kMaxEvents;
    }
    return s->events;
}

// Null for a failed allocation as well as for an index that was not recorded.
const void *AllocInjector::block(size_t index) const {
    auto *s = static_cast<const State *>(state_);
    if (index >= kMaxEvents || index >= static_cast<unsigned long>(s->count)) {
        return nullptr;
    }
    return s->blocks[index];
}

const ReleaseEvent *AllocInjector::releases(size_t *n) const {
    auto *s = static_cast<const State *>(state_);
    if (n != nullptr) {
        *n = s->releaseCount < kMaxEvents ? s->releaseCount : kMaxEvents;
    }
    return s->releases;
}

// Looks at recorded allocations only. A release made by another thread or during an AllocPause was
// not noted here, so such a block still counts as live.
long AllocInjector::unreleased() const {
    auto *s = static_cast<const State *>(state_);
    size_t recorded = static_cast<unsigned long>(s->count) < kMaxEvents
                          ? static_cast<size_t>(s->count)
                          : kMaxEvents;
    long live = 0;
    for (size_t i = 0; i < recorded; ++i) {
        if (s->blocks[i] != nullptr && !s->released[i]) {
            ++live;
        }
    }
    return live;
}

// Pauses may nest: the inner one saves null and restores null, and the outer one brings the state
// back.
AllocPause::AllocPause() : saved_(t_state) {
    t_state = nullptr;
}

// The injector has to outlive the pause, and both ends must run on one thread, because this writes
// the saved pointer back into the current thread's t_state.
AllocPause::~AllocPause() {
    t_state = static_cast<State *>(saved_);
}

} // namespace ci_test
