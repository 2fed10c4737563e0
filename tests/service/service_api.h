// Helpers for tests that link the stand-in service and call its entry points
// (declared by the service header) directly.
#ifndef CI_TEST_SERVICE_API_H
#define CI_TEST_SERVICE_API_H

#include "fixtures/elf_builder.h"
#include "support/guarded_bytes.h"
#include "tarn_elf_service.h"

namespace ci_test {

// A read-only copy of an image set against an inaccessible page (at its
// start or its end), so that a read of one byte outside it faults in any
// build.
class GuardedImage {
public:
    GuardedImage(const Bytes &bytes, size_t length, GuardedAt where = GuardedAt::End)
        : bytes_(bytes.data(), length, where) {}
    explicit GuardedImage(const Bytes &bytes, GuardedAt where = GuardedAt::End)
        : GuardedImage(bytes, bytes.size(), where) {}
    const uint8_t *data() const { return bytes_.data(); }
    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

private:
    GuardedBytes bytes_;
};

// Owns a service handle for the length of a test.
class Loaded {
public:
    Loaded(const void *image, uint32_t size) : elf_(tarnELFLoad(image, size)) {}
    explicit Loaded(const GuardedImage &image) : Loaded(image.data(), image.size()) {}
    ~Loaded() { tarnELFFree(elf_); }
    Loaded(const Loaded &) = delete;
    Loaded &operator=(const Loaded &) = delete;
    TARNELF *get() const { return elf_; }

private:
    TARNELF *elf_;
};

} // namespace ci_test

#endif
