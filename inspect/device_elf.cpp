#include "device_elf.h"

#include <dlfcn.h>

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

RawSection readSection(const DeviceElfService &service, TARNELF *elf,
                       const ci_compiler::KernelSectionRow &row) {
    RawSection section;
    section.name = row.name;
    if (row.query == ci_compiler::SectionQuery::SizeOnly) {
        section.size = service.sectionSize(elf, row.name);
        section.present = section.size != 0;
        return section;
    }
    TarnELFSection answer = service.section(elf, row.name);
    section.size = answer.size;
    section.hasBytes = answer.data != nullptr;
    section.present = section.hasBytes || answer.size != 0;
    if (answer.data && answer.size)
        section.bytes.assign(answer.data, answer.data + answer.size);
    return section;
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

RawView readRawView(const DeviceElfService &service, TARNELF *elf) {
    RawView view;
    if (!elf)
        return view;
    view.loaded = true;
    for (const ci_compiler::KernelSectionRow &row : ci_compiler::kKernelSections)
        view.sections[static_cast<size_t>(row.section)] = readSection(service, elf, row);
    return view;
}

} // namespace ci_inspect
