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
    for (size_t i = 0; i < kLocalImagePieceCount; ++i) {
        const TarnELFSection &piece = plan.localImagePiece(i);
        if (piece.size > 0) {
            memcpy(image + layout.offset[i], piece.data, static_cast<size_t>(piece.size));
        }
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

// What kernel creation does at each step of the plan: the service calls,
// and the records it makes and fills.
struct CreationActions {
    TARNELF *elf;
    CiCompileOut *compileOut;
    CiLinkImage *image;
    CiFuncOut *func;

    TarnELFSection section(const KernelSectionRow &row) { return tarnELFGetSection(elf, row.name); }
    uint64_t sectionSize(const KernelSectionRow &row) {
        return tarnELFGetSectionSize(elf, row.name);
    }

    bool act(KernelStep step, const KernelSectionRow &row, const KernelPlan &plan) {
        switch (step) {
        case KernelStep::MakeFunction:
            return makeFunction();
        case KernelStep::ParseSignature:
            return parseKernelInfo(plan.signatureText(), plan.signatureSize(), func);
        case KernelStep::CopySection:
            return copyTo(row.destination, plan.answer(row.section));
        case KernelStep::BuildLocalImage:
            return buildLocalImage(plan, &image->local, &image->localSize);
        case KernelStep::Ask:
        case KernelStep::Refused:
            break;
        }
        return true;
    }

    // The image's block and size that a copy lands in, as its row names
    // them.
    bool copyTo(CopyDestination destination, const TarnELFSection &section) {
        switch (destination) {
        case CopyDestination::Code:
            return copySection(section, &image->text, &image->textSize);
        case CopyDestination::ConstPool:
            return copySection(section, &image->rodata, &image->rodataSize);
        case CopyDestination::None:
            break; // the table checker refuses a copied row without a destination
        }
        return false;
    }

    // The one kernel function. The list hangs from the compile output at
    // once, so a failure releases it with the rest.
    bool makeFunction() {
        CiFuncOutList *funcs = newFuncOutList();
        if (funcs == nullptr) {
            return false;
        }
        memset(funcs, 0, sizeof *funcs);
        compileOut->funcs = funcs;
        func = mallocCleared<CiFuncOut>();
        if (func == nullptr) {
            return false;
        }
        funcs->items = func;
        funcs->count = 1;
        return true;
    }
};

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
    CreationActions actions{elf, compileOut, image, nullptr};
    switch (executeKernelPlan(plan, elf != nullptr, actions)) {
    case KernelPlanEnd::Accepted:
        break;
    case KernelPlanEnd::Refused: {
        const KernelPlanRefusal &refusal = plan.refusal();
        if (refusal.reason == KernelRefusal::BadStackText) {
            reportBadStackSize(stackSizeRow(refusal.section)->messagePrefix,
                               reinterpret_cast<const char *>(plan.answer(refusal.section).data),
                               refusal.stackText.textSize);
        }
        return fail(out, elf);
    }
    case KernelPlanEnd::Stopped:
        return fail(out, elf);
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
