// Output records built by hand with exactly the allocation calls the
// library's release functions expect (as kernel creation or a read stream
// makes them), and a log of every block made and how it must come back.
#ifndef CI_TEST_RECORD_BUILDER_H
#define CI_TEST_RECORD_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "support/alloc_injector.h"
#include "tarn_ci_compiler.h"

namespace ci_test {

struct MadeBlock {
    const void *block;
    ReleaseKind kind;
    size_t size; // sized delete: the size the release must name
};

class RecordBuilder {
public:
    // malloc(count * 8); null for no words (as a read stream leaves it).
    uint64_t *argTypes(const std::vector<uint64_t> &words);
    // A function list with one function per entry. The CiFuncOutList block
    // comes from calloc, as a read stream makes it; its items from malloc.
    CiFuncOutList *funcs(const std::vector<std::vector<uint64_t>> &functions);
    // malloc(16).
    CiCompileOut *compileOut(void *userData, CiFuncOutList *funcs);
    // malloc(16) and malloc(count * 8) for the entries.
    CiCompileOutList *list(const std::vector<CiCompileOut *> &entries);
    // Shapes a caller can build by hand but the library never makes: a
    // count with no array behind it (its allocation failed, or the caller set
    // the count first). The function list from calloc, the list from malloc.
    CiFuncOutList *funcsWithoutItems(uint32_t count);
    CiCompileOutList *listWithoutItems(uint32_t count);

    struct LinkShape {
        std::vector<uint8_t> elf, rodata, local, text;
        uint32_t vpuStackSize, localSize, vcuStackSize, rvStackSize, asyncCopySize;
        uint64_t reserved;
    };
    // A link output laid out as kernel creation leaves it: CiLinkOut from
    // malloc(64), the image from operator new(56, nothrow) zeroed, copies
    // from malloc (local from calloc), text shared by both text fields.
    // compileOuts and image may be left out to build partial trees.
    CiLinkOut *linkOut(const LinkShape &shape, CiCompileOutList *compileOuts,
                       bool withImage = true);

    const std::vector<MadeBlock> &made() const { return made_; }
    // Forget blocks that the test releases or takes over itself.
    void forget(const void *block);

private:
    void *note(void *block, ReleaseKind kind, size_t size = 0);
    std::vector<MadeBlock> made_;
};

// A compact description of a release log or a made list for comparisons:
// one entry per block, sorted, so that order does not matter.
struct ReleasedBlock {
    const void *block;
    ReleaseKind kind;
    size_t size;
    bool operator<(const ReleasedBlock &other) const;
    bool operator==(const ReleasedBlock &other) const;
};
void PrintTo(const ReleasedBlock &block, std::ostream *os);
std::vector<ReleasedBlock> sorted(const std::vector<MadeBlock> &made);
std::vector<ReleasedBlock> sorted(const ReleaseEvent *events, size_t count);

} // namespace ci_test

#endif
