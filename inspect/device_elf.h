// The device ELF service, opened by its bare file name (the name the
// compiler library opens, so both share one loaded copy), and the raw
// sections the inspection library shows and lints. Tests that reach the
// service's entry points open it the same way.
#ifndef CI_INSPECT_DEVICE_ELF_H
#define CI_INSPECT_DEVICE_ELF_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "decode/kernel_sections.h"
#include "tarn_ci_compiler.h"
#include "tarn_elf_service.h"

namespace ci_inspect {

// Why the service could not be opened.
enum class ServiceOpenFault { None, NotOpened, MissingEntry };

// The service's entry points, as its header declares them.
class DeviceElfService {
public:
    static constexpr const char *kFileName = TARN_ELF_SERVICE_FILE;

    // dlopen(kFileName, RTLD_LAZY | extraFlags) and resolve the four entry
    // points; the handle is kept (the service stays loaded). On failure
    // returns false with the reason in *error and its kind in *fault (may be
    // null). RTLD_NOLOAD takes only a copy that is already loaded.
    bool open(std::string *error, ServiceOpenFault *fault = nullptr, int extraFlags = 0);

    // Another entry point of the opened copy (a test build's hooks), or null.
    void *entry(const char *name) const;

    TARNELF *load(const void *image, uint32_t size) const { return load_(image, size); }
    void release(TARNELF *elf) const { free_(elf); }
    TarnELFFreeFn releaseFn() const { return free_; }
    TarnELFSection section(TARNELF *elf, const char *name) const { return section_(elf, name); }
    uint64_t sectionSize(TARNELF *elf, const char *name) const { return sectionSize_(elf, name); }

private:
    void *handle_ = nullptr;
    TarnELFLoadFn load_ = nullptr;
    TarnELFFreeFn free_ = nullptr;
    TarnELFGetSectionFn section_ = nullptr;
    TarnELFGetSectionSizeFn sectionSize_ = nullptr;
};

// A section's bytes: a view, into the block its RawView holds (readRawView)
// or into the service's answer on an image the inspection keeps
// (readRawViewInPlace).
class SectionBytes {
public:
    SectionBytes() = default;
    SectionBytes(const uint8_t *data, size_t size) : data_(size ? data : nullptr), size_(size) {}
    const uint8_t *data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const uint8_t *begin() const { return data_; }
    const uint8_t *end() const { return data_ + size_; }

private:
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

// One section as the service answered it.
struct RawSection {
    const char *name = ""; // its row's name in kKernelSections
    bool present = false;  // the service gave bytes or a size
    bool hasBytes = false; // the service gave a pointer
    uint64_t size = 0;
    SectionBytes bytes; // empty unless hasBytes

    // The bytes as a text, in place.
    std::string_view text() const {
        return std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    }
};

// Everything the tool reads from a binary itself: every section kernel
// creation reads, asked for with the same service call, one per row of
// kKernelSections. Moved, never copied: the sections' bytes may live in its
// block.
struct RawView {
    RawView() = default;
    RawView(const RawView &) = delete;
    RawView &operator=(const RawView &) = delete;
    RawView(RawView &&) = default;
    RawView &operator=(RawView &&) = default;

    bool loaded = false;                                   // the service loaded the image
    RawSection sections[ci_compiler::kKernelSectionKinds]; // by KernelSection
    std::unique_ptr<uint8_t[]> block; // every section's bytes, in row order (not zeroed first)

    const RawSection &operator[](ci_compiler::KernelSection section) const {
        return sections[static_cast<size_t>(section)];
    }
    // The service's answer again, pointing into the copied bytes: what the
    // kernel plan takes ({nullptr, size} for a size-only section).
    TarnELFSection answer(ci_compiler::KernelSection section) const;
};
// Reads the view from a loaded handle (null: an empty, unloaded view),
// copying each section's bytes into the view's block.
RawView readRawView(const DeviceElfService &service, TARNELF *elf);
// The same without the copies: the sections' bytes point into the service's
// answers, which stay readable while the handle and the image it was loaded
// from live. For an image the inspection keeps.
RawView readRawViewInPlace(const DeviceElfService &service, TARNELF *elf);

// A service handle released through the service that gave it.
struct ReleaseElf {
    const DeviceElfService *service;
    void operator()(TARNELF *elf) const { service->release(elf); }
};
using OwnedElf = std::unique_ptr<TARNELF, ReleaseElf>;

} // namespace ci_inspect

#endif
