// _ciCreateKernelWithBinary: a device binary in, one link output out.
#include "kernel/kernel_creation.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "elf/service_binding.h"
#include "interface/object_allocation.h"
#include "interface/output_records.h"
#include "kernel/binary_attributes.h"
#include "kernel/kernel_info.h"
#include "kernel/link_sizes.h"
#include "kernel/signature_tokens.h"
#include "kernel/stack_text.h"
#include "tarn_ci_compiler.h"

namespace ci_compiler {
namespace {

const char kSpuPrefix[] = "[C+I Error] SPU stack size : ";
const char kVcuPrefix[] = "[C+I Error] VCU stack size : ";
const char kVpuPrefix[] = "[C+I Error] VPU stack size : ";
const char kBadStackSuffix[] = " is not a decimal integer\n";

// malloc, then clear. The barrier keeps the two calls apart: compilers fold
// malloc + memset into calloc, and which call makes a block is part of the
// behaviour (callers count and fail them).
template <class T> T *mallocCleared() {
    void *block = malloc(sizeof(T));
    if (block != nullptr) {
        __asm__ volatile("" : : "r"(block) : "memory");
        memset(block, 0, sizeof(T));
    }
    return static_cast<T *>(block);
}

bool fitsSizeT(uint64_t size) {
    return static_cast<uint64_t>(static_cast<size_t>(size)) == size;
}

// A copied section with a size but no bytes has nothing to copy: that fails
// the call rather than leaving a block of unset bytes.
bool hasBytesForSize(const TarnELFSection &section) {
    return section.data != nullptr || section.size == 0;
}

// .text or .rodata: a block of exactly the section's size (zero bytes
// included), the bytes copied.
bool copySection(const TarnELFSection &section, uint8_t **block, uint32_t *blockSize) {
    if (!hasBytesForSize(section) || !fitsSizeT(section.size)) {
        return false;
    }
    auto *copy = static_cast<uint8_t *>(malloc(static_cast<size_t>(section.size)));
    if (copy == nullptr) {
        return false;
    }
    if (section.size > 0) {
        memcpy(copy, section.data, static_cast<size_t>(section.size));
    }
    *block = copy;
    *blockSize = static_cast<uint32_t>(section.size);
    return true;
}

// The local-data image, laid out by localImageLayout.
bool buildLocalImage(const TarnELFSection &data, const TarnELFSection &mapData,
                     const TarnELFSection &mapRodata, uint8_t **block, uint32_t *blockSize) {
    if (!hasBytesForSize(data) || !hasBytesForSize(mapData) || !hasBytesForSize(mapRodata)) {
        return false;
    }
    LocalImageLayout layout;
    if (!localImageLayout(data.size, mapData.size, mapRodata.size, &layout) ||
        !fitsSizeT(layout.size)) {
        return false; // no block of that length can exist
    }
    auto *image = static_cast<uint8_t *>(calloc(1, static_cast<size_t>(layout.size)));
    if (image == nullptr) {
        return false;
    }
    if (data.size > 0) {
        memcpy(image, data.data, static_cast<size_t>(data.size));
    }
    if (mapData.size > 0) {
        memcpy(image + layout.mapDataOffset, mapData.data, static_cast<size_t>(mapData.size));
    }
    if (mapRodata.size > 0) {
        memcpy(image + layout.mapRodataOffset, mapRodata.data, static_cast<size_t>(mapRodata.size));
    }
    *block = image;
    *blockSize = static_cast<uint32_t>(layout.size);
    return true;
}

// Everything a failed call made: the handle first (the service reads the
// kept copy while it lives), then the records.
int32_t fail(CiLinkOut **out, TARNELF *elf) {
    if (elf != nullptr) {
        tarnELFFree(elf);
    }
    freeLinkOut(out);
    *out = nullptr;
    return 0;
}

} // namespace

void reportBadStackSize(const char *prefix, const char *text, size_t size) {
    const size_t prefixSize = strlen(prefix);
    const size_t suffixSize = sizeof kBadStackSuffix - 1;
    char line[256];
    // A text from a damaged binary can be of any length: print it whole, as
    // three writes under the stream's lock rather than allocating.
    flockfile(stderr);
    if (size <= sizeof line - prefixSize - suffixSize) {
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result): written with its length, not as a C string
        memcpy(line, prefix, prefixSize);
        memcpy(line + prefixSize, text, size);
        memcpy(line + prefixSize + size, kBadStackSuffix, suffixSize);
        fwrite(line, 1, prefixSize + size + suffixSize, stderr);
    } else {
        fwrite(prefix, 1, prefixSize, stderr);
        fwrite(text, 1, size, stderr);
        fwrite(kBadStackSuffix, 1, suffixSize, stderr);
    }
    funlockfile(stderr);
}

} // namespace ci_compiler

extern "C" TARN_CI_API int32_t _ciCreateKernelWithBinary(const void *binary, uint64_t size,
                                                         CiLinkOut **out) {
    using namespace ci_compiler;
    if (size == 0 || binary == nullptr || out == nullptr) {
        return 0;
    }

    // The records. Each block hangs from the tree as soon as it exists, so
    // one release of the link output takes whatever was made.
    auto *linkOut = mallocCleared<CiLinkOut>();
    *out = linkOut;
    if (linkOut == nullptr) {
        return 0;
    }
    CiLinkImage *image = newLinkImage();
    if (image == nullptr) {
        return fail(out, nullptr);
    }
    linkOut->image = image;
    if (!fitsSizeT(size)) {
        return fail(out, nullptr);
    }
    auto *elfCopy = static_cast<uint8_t *>(malloc(static_cast<size_t>(size)));
    if (elfCopy == nullptr) {
        return fail(out, nullptr);
    }
    image->elf = elfCopy;
    auto *list = mallocCleared<CiCompileOutList>();
    if (list == nullptr) {
        return fail(out, nullptr);
    }
    linkOut->compileOuts = list;
    auto **items = static_cast<CiCompileOut **>(malloc(sizeof(CiCompileOut *)));
    if (items == nullptr) {
        return fail(out, nullptr);
    }
    items[0] = nullptr;
    list->items = items;
    list->count = 1;
    auto *compileOut = mallocCleared<CiCompileOut>();
    if (compileOut == nullptr) {
        return fail(out, nullptr);
    }

    items[0] = compileOut;
    memcpy(elfCopy, binary, static_cast<size_t>(size));
    image->elfSize = static_cast<uint32_t>(size);

    // The service reads our copy, never the caller's buffer.
    TARNELF *elf = tarnELFLoad(image->elf, image->elfSize);
    if (elf == nullptr) {
        return fail(out, nullptr);
    }

    // Stack sizes: all three asked for before any is read, so a missing one
    // fails silently even when an earlier text is bad.
    const TarnELFSection stacks[3] = {tarnELFGetSection(elf, ".tarn.stack.rv"),
                                      tarnELFGetSection(elf, ".tarn.stack.vcu"),
                                      tarnELFGetSection(elf, ".tarn.stack.vpu")};
    const char *const prefixes[3] = {kSpuPrefix, kVcuPrefix, kVpuPrefix};
    int32_t stackValues[3] = {0, 0, 0};
    for (const TarnELFSection &stack : stacks) {
        if (stack.data == nullptr || !fitsSizeT(stack.size)) {
            return fail(out, elf);
        }
    }
    for (int i = 0; i < 3; ++i) {
        const char *text = reinterpret_cast<const char *>(stacks[i].data);
        const StackTextCheck check = checkStackText(text, static_cast<size_t>(stacks[i].size));
        if (check.fault != StackTextFault::None) {
            reportBadStackSize(prefixes[i], text, check.textSize);
            return fail(out, elf);
        }
        stackValues[i] = check.value;
    }

    // The one kernel function and its arguments. The list hangs from the
    // compile output at once, so a failure releases it with the rest.
    CiFuncOutList *funcs = newFuncOutList();
    if (funcs == nullptr) {
        return fail(out, elf);
    }
    memset(funcs, 0, sizeof *funcs);
    compileOut->funcs = funcs;
    auto *func = mallocCleared<CiFuncOut>();
    if (func == nullptr) {
        return fail(out, elf);
    }
    funcs->items = func;
    funcs->count = 1;

    const TarnELFSection info = tarnELFGetSection(elf, ".tarn.kernel.info");
    if (info.data == nullptr && info.size != 0) {
        return fail(out, elf);
    }
    if (!fitsSizeT(info.size)) {
        return fail(out, elf);
    }
    const char *infoText = info.data != nullptr ? reinterpret_cast<const char *>(info.data) : "";
    const size_t infoSize =
        kernelInfoTextSize(infoText, info.data != nullptr ? static_cast<size_t>(info.size) : 0);
    if (!parseKernelInfo(infoText, infoSize, func)) {
        return fail(out, elf);
    }

    // Sizes and the flag word.
    const uint32_t bssSize = static_cast<uint32_t>(tarnELFGetSectionSize(elf, ".bss"));
    const uint32_t heapSize = static_cast<uint32_t>(tarnELFGetSectionSize(elf, ".heap"));
    const AttributeMap attributes = parseELFAttributes(elf);
    const uint64_t exeInfoFlag = getCIExeInfo(attributes);

    // Copies: code, constant pool, local-data image.
    if (!copySection(tarnELFGetSection(elf, ".text"), &image->text, &image->textSize)) {
        return fail(out, elf);
    }
    if (!copySection(tarnELFGetSection(elf, ".rodata"), &image->rodata, &image->rodataSize)) {
        return fail(out, elf);
    }

    const TarnELFSection data = tarnELFGetSection(elf, ".data");
    const TarnELFSection mapData = tarnELFGetSection(elf, ".tarn.map.data");
    const TarnELFSection mapRodata = tarnELFGetSection(elf, ".tarn.map.rodata");
    if (!buildLocalImage(data, mapData, mapRodata, &image->local, &image->localSize)) {
        return fail(out, elf);
    }

    linkOut->textSize = image->textSize;
    linkOut->text = image->text;
    linkOut->vpuStackSize = vpuStackSizeFor(static_cast<uint32_t>(stackValues[2]));
    linkOut->localSize = localSizeFor(image->localSize, bssSize, heapSize);
    linkOut->vcuStackSize = vcuStackSizeFor(static_cast<uint32_t>(stackValues[1]));
    linkOut->rvStackSize = rvStackSizeFor(static_cast<uint32_t>(stackValues[0]));
    linkOut->asyncCopySize = asyncCopySizeFor(exeInfoFlag);
    linkOut->reserved = 0;

    // The attribute map holds no memory of its own; only the handle goes.
    tarnELFFree(elf);
    return 1;
}
