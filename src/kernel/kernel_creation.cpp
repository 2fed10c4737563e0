// _ciCreateKernelWithBinary: a device binary in, one link output out.
#include "kernel/kernel_creation.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "decode/kernel_plan.h"
#include "elf/service_binding.h"
#include "interface/object_allocation.h"
#include "interface/output_records.h"
#include "kernel/kernel_info.h"
#include "tarn_ci_compiler.h"

namespace ci_compiler {
namespace {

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

// A block of exactly the section's size (zero bytes included), the bytes
// copied; the plan has checked that the section has them.
bool copySection(const TarnELFSection &section, uint8_t **block, uint32_t *blockSize) {
    auto *copy = static_cast<uint8_t *>(malloc(static_cast<size_t>(section.size)));
    if (copy == nullptr) {
        return false;
    }
    if (section.data != nullptr && section.size > 0) {
        memcpy(copy, section.data, static_cast<size_t>(section.size));
    }
    *block = copy;
    *blockSize = static_cast<uint32_t>(section.size);
    return true;
}

// The local-data image: zero-filled, each piece copied to its offset.
bool buildLocalImage(const KernelPlan &plan, uint8_t **block, uint32_t *blockSize) {
    const LocalImageLayout &layout = plan.localImage();
    auto *image = static_cast<uint8_t *>(calloc(1, static_cast<size_t>(layout.size)));
    if (image == nullptr) {
        return false;
    }
    const TarnELFSection &data = plan.answer(KernelSection::Data);
    const TarnELFSection &mapData = plan.answer(KernelSection::MapData);
    const TarnELFSection &mapRodata = plan.answer(KernelSection::MapRodata);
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
    const size_t suffixSize = sizeof kBadStackSizeSuffix - 1;
    char line[256];
    // A text from a damaged binary can be of any length: print it whole, as
    // three writes under the stream's lock rather than allocating.
    flockfile(stderr);
    if (size <= sizeof line - prefixSize - suffixSize) {
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result): written with its length, not as a C string
        memcpy(line, prefix, prefixSize);
        memcpy(line + prefixSize, text, size);
        memcpy(line + prefixSize + size, kBadStackSizeSuffix, suffixSize);
        fwrite(line, 1, prefixSize + size + suffixSize, stderr);
    } else {
        fwrite(prefix, 1, prefixSize, stderr);
        fwrite(text, 1, size, stderr);
        fwrite(kBadStackSizeSuffix, 1, suffixSize, stderr);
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

    // The service reads our copy, never the caller's buffer. The plan
    // decides what to ask for and whether the binary is accepted; this
    // function makes and copies what it calls for.
    TARNELF *elf = tarnELFLoad(image->elf, image->elfSize);
    KernelPlan plan;
    if (plan.loaded(elf != nullptr) == KernelStep::Refused) {
        return fail(out, nullptr);
    }
    CiFuncOut *func = nullptr;
    // The plan's rows in order, each asked for as its row says; unrolled,
    // so that each row keeps only its own check.
#pragma GCC unroll 16
    for (size_t row = 0; row < kKernelSectionCount; ++row) {
        const KernelSectionRow *ask = &kKernelSections[row];
        const TarnELFSection answer =
            ask->query == SectionQuery::SizeOnly
                ? TarnELFSection{nullptr, tarnELFGetSectionSize(elf, ask->name)}
                : tarnELFGetSection(elf, ask->name);
        switch (plan.take(row, answer)) {
        case KernelStep::Ask:
            break;
        case KernelStep::Refused: {
            const KernelPlanRefusal &refusal = plan.refusal();
            if (refusal.reason == KernelRefusal::BadStackText) {
                reportBadStackSize(
                    stackSizeRow(refusal.section)->messagePrefix,
                    reinterpret_cast<const char *>(plan.answer(refusal.section).data),
                    refusal.stackText.textSize);
            }
            return fail(out, elf);
        }
        case KernelStep::MakeFunction: {
            // The one kernel function. The list hangs from the compile
            // output at once, so a failure releases it with the rest.
            CiFuncOutList *funcs = newFuncOutList();
            if (funcs == nullptr) {
                return fail(out, elf);
            }
            memset(funcs, 0, sizeof *funcs);
            compileOut->funcs = funcs;
            func = mallocCleared<CiFuncOut>();
            if (func == nullptr) {
                return fail(out, elf);
            }
            funcs->items = func;
            funcs->count = 1;
            break;
        }
        case KernelStep::ParseSignature:
            if (!parseKernelInfo(plan.signatureText(), plan.signatureSize(), func)) {
                return fail(out, elf);
            }
            break;
        case KernelStep::CopySection: {
            const bool text = ask->section == KernelSection::Text;
            if (!copySection(answer, text ? &image->text : &image->rodata,
                             text ? &image->textSize : &image->rodataSize)) {
                return fail(out, elf);
            }
            break;
        }
        case KernelStep::BuildLocalImage:
            if (!buildLocalImage(plan, &image->local, &image->localSize)) {
                return fail(out, elf);
            }
            break;
        }
    }

    const KernelSizes sizes = plan.sizes();
    linkOut->textSize = image->textSize;
    linkOut->text = image->text;
    linkOut->vpuStackSize = sizes.vpuStackSize;
    linkOut->localSize = sizes.localSize;
    linkOut->vcuStackSize = sizes.vcuStackSize;
    linkOut->rvStackSize = sizes.rvStackSize;
    linkOut->asyncCopySize = sizes.asyncCopySize;
    linkOut->reserved = 0;

    // The attribute map holds no memory of its own; only the handle goes.
    tarnELFFree(elf);
    return 1;
}
