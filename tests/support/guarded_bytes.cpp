/*
 * Places a copy of the caller's bytes in an anonymous mapping of its own, between two pages
 * without access. The constructor reserves the whole range inaccessible, opens the middle just
 * long enough to copy, then leaves it read-only; the destructor unmaps the range, so data() must
 * not be used after it.
 */
#include "support/guarded_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ci_test {

const char *guardedAtName(GuardedAt where) {
    return where == GuardedAt::Start ? "against the start" : "against the end";
}

GuardedBytes::GuardedBytes(const void *bytes, size_t size, GuardedAt where) : size_(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t span = (size + page - 1) / page * page;
    mapSize_ = span + 2 * page;
    void *map = mmap(nullptr, mapSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        std::perror("GuardedBytes: mmap");
        std::abort();
    }
    map_ = static_cast<uint8_t *>(map);
    uint8_t *inner = map_ + page;
    // With 4096-byte pages and size 10, span is 4096: End gives inner + 4086, so data[10] is the
    // first byte of the trailing guard page.
    uint8_t *data = where == GuardedAt::Start ? inner : inner + span - size;
    if (span != 0) {
        if (mprotect(inner, span, PROT_READ | PROT_WRITE) != 0) {
            std::perror("GuardedBytes: mprotect");
            std::abort();
        }
        if (size != 0) {
            std::memcpy(data, bytes, size);
        }
        // Read-only from here: whatever reads these bytes must not write them.
        if (mprotect(inner, span, PROT_READ) != 0) {
            std::perror("GuardedBytes: mprotect");
            std::abort();
        }
    }
    data_ = data;
}

GuardedBytes::~GuardedBytes() {
    munmap(map_, mapSize_);
}

} // namespace ci_test
