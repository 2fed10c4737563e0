// A CiAllocFn for flush tests: it counts its calls and keeps the size of the
// last request, then allocates with malloc.
#ifndef CI_TEST_COUNTING_ALLOC_H
#define CI_TEST_COUNTING_ALLOC_H

#include <cstddef>
#include <cstdlib>

namespace ci_test {

inline int allocFnCalls = 0;
inline size_t allocFnSize = 0;

inline void *countingAlloc(size_t size) {
    ++allocFnCalls;
    allocFnSize = size;
    return std::malloc(size);
}

} // namespace ci_test

#endif
