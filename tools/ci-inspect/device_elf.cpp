/*
 * Gives the tool its own view of a device binary through a service library opened at run time with
 * dlopen. DeviceElfService::open must succeed before readRawView is called, since it fills the
 * entry-point pointers; readRawView then gathers the sections through readSection.
 */
#include "device_elf.h"

#include <dlfcn.h>

namespace ci_inspect {

bool DeviceElfService::open(std::string *error) {
    void *handle = dlopen(kFileName, RTLD_LAZY);
    if (!handle) {
        const char *why = dlerror();
        *error = why ? why : "cannot be opened";
        return false;
    }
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
    // The first missing name ends the loop, so after a false return some slots may be filled and
    // others not.
    for (const auto &entry : entries) {
        *entry.slot = dlsym(handle, entry.name);
        if (!*entry.slot) {
            *error = std::string(kFileName) + " has no entry point " + entry.name;
            return false;
        }
    }
    return true;
}

namespace {

// Copies the section's bytes, so they do not depend on the service's memory afterwards.
RawSection readSection(const DeviceElfService &service, TARNELF *elf, const char *name) {
    RawSection section;
    section.name = name;
    TarnELFSection answer = service.section(elf, name);
    section.size = answer.size;
    section.hasBytes = answer.data != nullptr;
    // A size without bytes still counts as present, as does an address with size 0; only null with
    // 0 means absent.
    section.present = section.hasBytes || answer.size != 0;
    if (answer.data && answer.size)
        section.bytes.assign(answer.data, answer.data + answer.size);
    return section;
}

} // namespace

// A null elf gives a view with loaded false, which crossCheck tests before it compares attribute
// values.
RawView readRawView(const DeviceElfService &service, TARNELF *elf) {
    RawView view;
    if (!elf)
        return view;
    view.loaded = true;
    view.stackRv = readSection(service, elf, ".tarn.stack.rv");
    view.stackVcu = readSection(service, elf, ".tarn.stack.vcu");
    view.stackVpu = readSection(service, elf, ".tarn.stack.vpu");
    view.kernelInfo = readSection(service, elf, ".tarn.kernel.info");
    view.attributes = readSection(service, elf, ".riscv.attributes");
    for (const char *name : {".text", ".rodata", ".data", ".tarn.map.data", ".tarn.map.rodata"})
        view.copied.push_back(readSection(service, elf, name));
    view.bssSize = service.sectionSize(elf, ".bss");
    view.heapSize = service.sectionSize(elf, ".heap");
    return view;
}

} // namespace ci_inspect
