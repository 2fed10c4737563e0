// Queries over the output records. A null record is answered as an empty
// one, and nothing is ever written through a null info pointer. Info
// records are filled field by field: the bytes the interface leaves to the
// caller (alignment gaps, CiLinkOutInfo::reserved4) are not touched.
#include "elf/service_binding.h"
#include "tarn_ci_compiler.h"

namespace {

// One string for every function: callers may compare the pointer.
constexpr char kKernelEntryName[] = "kernel_entry";

const CiLinkImage *imageOf(const CiLinkOut *linkOut) {
    return linkOut != nullptr ? linkOut->image : nullptr;
}

} // namespace

extern "C" {

TARN_CI_API uint32_t ciGetCompileOutCount(const CiCompileOutList *list) {
    return list != nullptr ? list->count : 0;
}

TARN_CI_API CiCompileOut *ciGetCompileOut(const CiCompileOutList *list, uint64_t index) {
    // The count is widened, never the index cut: 2^32 and above are out.
    if (list == nullptr || list->items == nullptr || index >= uint64_t{list->count}) {
        return nullptr;
    }
    return list->items[index];
}

TARN_CI_API void ciSetCompileOut(CiCompileOutList *list, uint64_t index, CiCompileOut *compileOut) {
    if (list == nullptr || list->items == nullptr || index >= uint64_t{list->count}) {
        return;
    }
    list->items[index] = compileOut; // what stood there is not released
}

TARN_CI_API CiCompileOut *ciGetBinaryCompileOut(const CiLinkOut *linkOut) {
    if (linkOut == nullptr || linkOut->compileOuts == nullptr ||
        linkOut->compileOuts->items == nullptr || linkOut->compileOuts->count == 0) {
        return nullptr;
    }
    return linkOut->compileOuts->items[0];
}

TARN_CI_API void ciGetCompileOutInfo(CiCompileOutInfo *info, const CiCompileOut *compileOut) {
    if (info == nullptr) {
        return;
    }
    const CiFuncOutList *funcs = compileOut != nullptr ? compileOut->funcs : nullptr;
    info->funcCount = funcs != nullptr ? funcs->count : 0;
    info->funcs = funcs != nullptr ? funcs->items : nullptr;
    info->reserved0 = 0;
    for (uint64_t &word : info->reserved1) {
        word = 0;
    }
}

TARN_CI_API void ciGetFuncOutInfo(CiFuncOutInfo *info, const CiFuncOut *funcs, uint64_t index) {
    if (info == nullptr) {
        return;
    }
    info->name = kKernelEntryName;
    info->reserved0 = 0;
    info->reserved1 = 0;
    info->argCount = funcs != nullptr ? funcs[index].argCount : 0;
    info->argTypes = funcs != nullptr ? funcs[index].argTypes : nullptr;
}

TARN_CI_API void ciGetArgOutInfo(CiArgOutInfo *info, const uint64_t *argTypes, uint64_t index) {
    if (info == nullptr) {
        return;
    }
    info->reserved0 = 0;
    info->reserved1 = 0;
    info->argType = argTypes != nullptr ? argTypes[index] : 0;
    info->reserved2 = 0;
    info->reserved3 = 0;
}

TARN_CI_API void ciGetLinkOutInfo(CiLinkOutInfo *info, const CiLinkOut *linkOut) {
    if (info == nullptr) {
        return;
    }
    const bool have = linkOut != nullptr;
    info->textSize = have ? linkOut->textSize : 0;
    info->reserved0 = 0;
    info->reserved1 = 0;
    info->reserved2 = 0;
    info->reserved3 = 0;
    // The five sizes in the order in which they stand in CiLinkOut.
    info->vpuStackSize = have ? linkOut->vpuStackSize : 0;
    info->localSize = have ? linkOut->localSize : 0;
    info->vcuStackSize = have ? linkOut->vcuStackSize : 0;
    info->rvStackSize = have ? linkOut->rvStackSize : 0;
    info->asyncCopySize = have ? linkOut->asyncCopySize : 0;
    // reserved4 (bytes 56..63) stays the caller's.
    info->reserved5 = have ? linkOut->reserved : 0;
    info->reserved6 = 0;
    info->reserved7 = 0;
    info->reserved8 = 0;
    info->reserved9 = 0;
    info->reserved10 = 0;
}

TARN_CI_API CiBuffer ciGetLinkOutInstrBuf(const CiLinkOut *linkOut) {
    const CiLinkImage *image = imageOf(linkOut);
    return image != nullptr ? CiBuffer{image->text, image->textSize} : CiBuffer{nullptr, 0};
}

TARN_CI_API CiBuffer ciGetLinkOutConstPool(const CiLinkOut *linkOut) {
    const CiLinkImage *image = imageOf(linkOut);
    return image != nullptr ? CiBuffer{image->rodata, image->rodataSize} : CiBuffer{nullptr, 0};
}

TARN_CI_API CiBuffer ciGetLinkOutLocal(const CiLinkOut *linkOut) {
    const CiLinkImage *image = imageOf(linkOut);
    return image != nullptr ? CiBuffer{image->local, image->localSize} : CiBuffer{nullptr, 0};
}

TARN_CI_API uint32_t ciGetLinkOutELFSize(const CiLinkOut *linkOut) {
    const CiLinkImage *image = imageOf(linkOut);
    return image != nullptr ? image->elfSize : 0;
}

TARN_CI_API TARNELF *ciGetLinkOutELF(const CiLinkOut *linkOut) {
    const CiLinkImage *image = imageOf(linkOut);
    if (image == nullptr || image->elf == nullptr) {
        return nullptr;
    }
    // A new handle over the kept copy on every call; the caller owns it.
    return ci_compiler::tarnELFLoad(image->elf, image->elfSize);
}

} // extern "C"
