#include "device_elf.h"

#include <dlfcn.h>

#include <cstring>

namespace ci_inspect {

bool DeviceElfService::open(std::string *error, ServiceOpenFault *fault, int extraFlags) {
    ServiceOpenFault ignored = ServiceOpenFault::None;
    if (!fault)
        fault = &ignored;
    void *handle = dlopen(kFileName, RTLD_LAZY | extraFlags);
    if (!handle) {
        const char *why = dlerror();
        *error = why ? why : "cannot be opened";
        *fault = ServiceOpenFault::NotOpened;
        return false;
    }
    handle_ = handle;
    // The service stays loaded for the whole run: the library holds it too.
    const struct {
        const char *name;
        void **slot;
    } entries[] = {
        {TARN_ELF_LOAD_NAME, reinterpret_cast<void **>(&load_)},
        {TARN_ELF_FREE_NAME, reinterpret_cast<void **>(&free_)},
        {TARN_ELF_GET_SECTION_NAME, reinterpret_cast<void **>(&section_)},
        {TARN_ELF_GET_SECTION_SIZE_NAME, reinterpret_cast<void **>(&sectionSize_)},
    };
    for (const auto &entry : entries) {
        *entry.slot = dlsym(handle, entry.name);
        if (!*entry.slot) {
            *error = std::string(kFileName) + " has no entry point " + entry.name;
            *fault = ServiceOpenFault::MissingEntry;
            return false;
        }
    }
    return true;
}

void *DeviceElfService::entry(const char *name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

namespace {

// The service's answer for one row; a size-only row gives no pointer.
TarnELFSection askSection(const DeviceElfService &service, TARNELF *elf,
                          const ci_compiler::KernelSectionRow &row) {
    if (row.query == ci_compiler::SectionQuery::SizeOnly)
        return {nullptr, service.sectionSize(elf, row.name)};
    return service.section(elf, row.name);
}

} // namespace

TarnELFSection RawView::answer(ci_compiler::KernelSection which) const {
    // A present section of size 0 has a pointer but no bytes to copy.
    static const uint8_t kEmpty = 0;
    const RawSection &section = (*this)[which];
    if (!section.hasBytes)
        return {nullptr, section.size};
    return {section.bytes.empty() ? &kEmpty : section.bytes.data(), section.size};
}

namespace {

RawView readView(const DeviceElfService &service, TARNELF *elf, bool copy) {
    RawView view;
    if (!elf)
        return view;
    view.loaded = true;
    // Every answer first, then one block for all the bytes they point to.
    TarnELFSection answers[ci_compiler::kKernelSectionCount];
    size_t total = 0;
    for (size_t i = 0; i < ci_compiler::kKernelSectionCount; ++i) {
        answers[i] = askSection(service, elf, ci_compiler::kKernelSections[i]);
        if (answers[i].data)
            total += answers[i].size;
    }
    if (copy && total)
        view.block.reset(new uint8_t[total]);
    size_t at = 0;
    for (size_t i = 0; i < ci_compiler::kKernelSectionCount; ++i) {
        const ci_compiler::KernelSectionRow &row = ci_compiler::kKernelSections[i];
        const TarnELFSection &answer = answers[i];
        RawSection &section = view.sections[static_cast<size_t>(row.section)];
        section.name = row.name;
        section.size = answer.size;
        section.hasBytes = answer.data != nullptr;
        section.present = section.hasBytes || answer.size != 0;
        if (answer.data && answer.size && !copy) {
            section.bytes = SectionBytes(answer.data, answer.size);
        } else if (answer.data && answer.size) {
            std::memcpy(view.block.get() + at, answer.data, answer.size);
            section.bytes = SectionBytes(view.block.get() + at, answer.size);
            at += answer.size;
        }
    }
    return view;
}

} // namespace

RawView readRawView(const DeviceElfService &service, TARNELF *elf) {
    return readView(service, elf, true);
}

RawView readRawViewInPlace(const DeviceElfService &service, TARNELF *elf) {
    return readView(service, elf, false);
}

} // namespace ci_inspect
