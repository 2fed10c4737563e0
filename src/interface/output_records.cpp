// Creation and release of the output records. Every release frees each block
// with the call that matches how that block is made (free for malloc and
// calloc blocks, the object delete that matches the object allocation of
// CiFuncOutList and CiLinkImage),
// whoever built the tree: the library, a read stream or the caller.
#include "interface/output_records.h"

#include <cstdlib>

#include "interface/object_allocation.h"
#include "tarn_ci_compiler.h"

namespace ci_compiler {

void freeCompileOut(CiCompileOut **slot) {
    CiCompileOut *compileOut = *slot;
    if (compileOut == nullptr) {
        return;
    }
    CiFuncOutList *funcs = compileOut->funcs;
    if (funcs != nullptr) {
        if (funcs->items != nullptr) {
            for (uint32_t i = 0; i < funcs->count; ++i) {
                std::free(funcs->items[i].argTypes);
            }
            std::free(funcs->items);
        }
        deleteFuncOutList(funcs);
    }
    std::free(compileOut); // userData is the caller's
    *slot = nullptr;
}

namespace {

void freeCompileOutList(CiCompileOutList **slot) {
    CiCompileOutList *list = *slot;
    if (list == nullptr) {
        return;
    }
    if (list->items != nullptr) {
        for (uint32_t i = 0; i < list->count; ++i) {
            freeCompileOut(&list->items[i]);
        }
        std::free(list->items);
    }
    std::free(list);
    *slot = nullptr;
}

} // namespace

void freeLinkOut(CiLinkOut **slot) {
    CiLinkOut *linkOut = *slot;
    if (linkOut == nullptr) {
        return;
    }
    freeCompileOutList(&linkOut->compileOuts);
    if (CiLinkImage *image = linkOut->image) {
        std::free(image->elf);
        std::free(image->rodata);
        std::free(image->local);
        std::free(image->text);
        deleteLinkImage(image);
        linkOut->image = nullptr;
    }
    // linkOut->text is the image's code block, released above.
    std::free(linkOut);
    *slot = nullptr;
}

} // namespace ci_compiler

extern "C" {

TARN_CI_API CiCompileOutList *ciNewCompileOutList(uint32_t count) {
    auto *list = static_cast<CiCompileOutList *>(std::malloc(sizeof(CiCompileOutList)));
    if (list == nullptr) {
        return nullptr;
    }
    list->count = count;
    // Zero-filled, so that a list released before every entry is set frees
    // nothing it does not own.
    list->items = static_cast<CiCompileOut **>(std::calloc(count, sizeof(CiCompileOut *)));
    if (list->items == nullptr) {
        std::free(list);
        return nullptr;
    }
    return list;
}

TARN_CI_API void ciFreeCompileOut(CiCompileOut **compileOut) {
    if (compileOut != nullptr) {
        ci_compiler::freeCompileOut(compileOut);
    }
}

TARN_CI_API void ciFreeCompileOutList(CiCompileOutList **list) {
    if (list != nullptr) {
        ci_compiler::freeCompileOutList(list);
    }
}

TARN_CI_API void ciFreeLinkOut(CiLinkOut **linkOut) {
    if (linkOut != nullptr) {
        ci_compiler::freeLinkOut(linkOut);
    }
}

} // extern "C"
