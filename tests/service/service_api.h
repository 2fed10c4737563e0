// Helpers for tests that link the stand-in service and call its entry points
// (declared by the service header) directly.
#ifndef CI_TEST_SERVICE_API_H
#define CI_TEST_SERVICE_API_H

#include <cstdlib>
#include <cstring>

#include "fixtures/elf_builder.h"
#include "tarn_elf_service.h"

namespace ci_test {

// An exactly sized heap copy of an image, so ASan sees any read past it.
class HeapImage {
public:
    explicit HeapImage(const Bytes &bytes, size_t length)
        : data_(static_cast<uint8_t *>(std::malloc(length != 0 ? length : 1))), size_(length) {
        if (length != 0) {
            std::memcpy(data_, bytes.data(), length);
        }
    }
    explicit HeapImage(const Bytes &bytes) : HeapImage(bytes, bytes.size()) {}
    ~HeapImage() { std::free(data_); }
    HeapImage(const HeapImage &) = delete;
    HeapImage &operator=(const HeapImage &) = delete;
    const uint8_t *data() const { return data_; }
    uint32_t size() const { return static_cast<uint32_t>(size_); }

private:
    uint8_t *data_;
    size_t size_;
};

// Owns a service handle for the length of a test.
class Loaded {
public:
    Loaded(const void *image, uint32_t size) : elf_(tarnELFLoad(image, size)) {}
    explicit Loaded(const HeapImage &image) : Loaded(image.data(), image.size()) {}
    ~Loaded() { tarnELFFree(elf_); }
    Loaded(const Loaded &) = delete;
    Loaded &operator=(const Loaded &) = delete;
    TARNELF *get() const { return elf_; }

private:
    TARNELF *elf_;
};

} // namespace ci_test

#endif
