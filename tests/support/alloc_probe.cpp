// Allocations made inside a shared library other than the test executable,
// so that the injector's tests show it sees them; also keeps the compiler
// from pairing and removing the test's allocations.
#include <cstdlib>
#include <new>

#define PROBE_API extern "C" __attribute__((visibility("default")))

PROBE_API void *probeMalloc(size_t size) {
    return std::malloc(size);
}
PROBE_API void *probeCalloc(size_t count, size_t size) {
    return std::calloc(count, size);
}
PROBE_API void *probeRealloc(void *block, size_t size) {
    return std::realloc(block, size);
}
PROBE_API void probeFree(void *block) {
    std::free(block);
}
PROBE_API void *probeNew(size_t size) {
    return ::operator new(size);
}
PROBE_API void *probeNewNothrow(size_t size) {
    return ::operator new(size, std::nothrow);
}
PROBE_API void *probeNewArray(size_t size) {
    return ::operator new[](size);
}
PROBE_API void *probeNewAligned(size_t size) {
    return ::operator new (size, std::align_val_t{64});
}
PROBE_API void probeDelete(void *block, size_t size) {
    ::operator delete(block, size);
}
PROBE_API void probeDeleteArray(void *block) {
    ::operator delete[](block);
}
PROBE_API void probeDeleteAligned(void *block) {
    ::operator delete (block, std::align_val_t{64});
}
