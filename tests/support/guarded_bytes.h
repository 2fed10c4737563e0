// A read-only copy of some bytes set against an inaccessible page, so that
// a read of even one byte outside them faults in any build, sanitizer or
// not. One placement shows reads before the first byte, the other reads
// past the last; a test of hostile input runs both.
#ifndef CI_TEST_GUARDED_BYTES_H
#define CI_TEST_GUARDED_BYTES_H

#include <cstddef>
#include <cstdint>

namespace ci_test {

enum class GuardedAt : uint8_t {
    Start, // the first byte directly after an inaccessible page
    End,   // the last byte directly before one
};
inline constexpr GuardedAt kGuardedPlacements[] = {GuardedAt::Start, GuardedAt::End};
const char *guardedAtName(GuardedAt where);

class GuardedBytes {
public:
    // Copies [bytes, bytes + size); aborts the test process when the
    // pages cannot be had. An empty copy still has an address, the guard
    // page's edge.
    GuardedBytes(const void *bytes, size_t size, GuardedAt where);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;
    const uint8_t *data() const { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t *map_ = nullptr;
    size_t mapSize_ = 0;
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

} // namespace ci_test

#endif
