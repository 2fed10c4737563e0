#include "interface/object_allocation.h"

#include <cstdlib>
#include <new>

namespace ci_compiler {
namespace {

// CiFuncOutList blocks reach the release both from here and from a read
// stream, which makes them with calloc; both must meet the same allocator.
struct FuncOutListBlock : CiFuncOutList {
    static void *operator new(size_t size, const std::nothrow_t &) noexcept {
        return std::malloc(size);
    }
    static void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
    static void operator delete(void *block, size_t) noexcept { std::free(block); }
};
static_assert(sizeof(FuncOutListBlock) == sizeof(CiFuncOutList), "no state of its own");

} // namespace

CiFuncOutList *newFuncOutList() {
    return new (std::nothrow) FuncOutListBlock();
}

void deleteFuncOutList(CiFuncOutList *list) {
    // The record is trivial, so releasing the block is the whole of the
    // delete; calling the release directly also serves blocks that were
    // never a FuncOutListBlock (those from calloc).
    FuncOutListBlock::operator delete(list, sizeof(CiFuncOutList));
}

CiLinkImage *newLinkImage() {
    return new (std::nothrow) CiLinkImage();
}

void deleteLinkImage(CiLinkImage *image) {
    ::operator delete(image, sizeof(CiLinkImage));
}

} // namespace ci_compiler
