// Test-only interposed malloc, calloc, realloc and operator new: counts the
// allocations of the calling thread while an injector is armed, records
// their kind and size, and fails one chosen allocation.
//
// The test executable that links ci_alloc_injector defines these functions
// itself, so they also see the allocations made inside shared libraries it
// loads (the compiler library included). Each forwards to the next
// definition in lookup order (libc, libstdc++, or the sanitizer runtime), so
// ASan and LSan still check every block. Allocations made by the allocator
// itself (operator new calling malloc, nothrow new calling plain new) count
// once, as the outer call.
//
// Keep gtest assertions outside the armed region, or wrap them in an
// AllocPause: gtest allocates, and an injected failure there would throw.
#ifndef CI_TEST_ALLOC_INJECTOR_H
#define CI_TEST_ALLOC_INJECTOR_H

#include <cstddef>

namespace ci_test {

enum class AllocKind { Malloc, Calloc, Realloc, New };

// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): fields in reading order
struct AllocEvent {
    AllocKind kind;
    size_t size; // for calloc: count * size
    bool failed;
};

// free (and the release half of realloc), or one of the operator delete
// forms.
enum class ReleaseKind { Free, Delete };

struct ReleaseEvent {
    ReleaseKind kind;
    const void *block;
    size_t size; // the size a sized operator delete was given, else 0
};

// Arms counting on this thread for its lifetime. The allocation with index
// failAt (0-based, counted from arming) answers null (operator new: throws
// std::bad_alloc, the nothrow forms answer null); failAt < 0 fails none.
// Only one injector may be armed per thread.
class AllocInjector {
public:
    explicit AllocInjector(long failAt = -1);
    ~AllocInjector();
    AllocInjector(const AllocInjector &) = delete;
    AllocInjector &operator=(const AllocInjector &) = delete;

    long count() const;  // allocations seen so far
    bool failed() const; // the chosen allocation was reached and failed
    // The first min(count(), 4096) events.
    const AllocEvent *events(size_t *n) const;
    // The block allocation `index` answered (null when it failed, or for an
    // index past the recorded events).
    const void *block(size_t index) const;
    // Releases of non-null blocks on this thread while armed, in order (the
    // first 4096). They are not allocations: count() does not include them.
    const ReleaseEvent *releases(size_t *n) const;
    // Blocks allocated while armed and not released while armed: a leak
    // count for an operation that should give back everything it made.
    long unreleased() const;

private:
    void *state_;
};

// Suspends the armed injector of this thread (if any) for its lifetime:
// allocations made meanwhile are neither counted nor failed.
class AllocPause {
public:
    AllocPause();
    ~AllocPause();
    AllocPause(const AllocPause &) = delete;
    AllocPause &operator=(const AllocPause &) = delete;

private:
    void *saved_;
};

// Runs op() once per allocation it makes, failing allocation 0, then 1, and
// so on, until a run reaches no injected failure. `op` receives the index
// that fails. Returns the number of allocations of the undisturbed run.
template <class Op> long forEachAllocationFailure(Op op) {
    for (long failAt = 0;; ++failAt) {
        bool reached;
        long count;
        {
            AllocInjector injector(failAt);
            op(failAt);
            reached = injector.failed();
            count = injector.count();
        }
        if (!reached) {
            return count;
        }
    }
}

} // namespace ci_test

#endif
