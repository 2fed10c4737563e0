/*
 * Makes record trees block by block with the C and C++ allocators, and notes each block in made_
 * with the release it needs. Small builders feed larger ones, from argument words up to the link
 * output, each parent just storing the pointers it is given. Nothing here frees a block; that is
 * left to the caller. The two sorted overloads then bring made_ and the injector's release log to
 * one ordered form for comparison.
 */
#include "records/record_builder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <stdexcept>
#include <tuple>

namespace ci_test {
namespace {

// Turns a null from malloc, calloc or nothrow new into bad_alloc, so that the builders can write
// to the block at once.
template <class T> T *checked(void *block) {
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<T *>(block);
}

uint8_t *copyOf(const std::vector<uint8_t> &bytes, bool zeroFilled) {
    size_t n = bytes.size();
    // Empty input still gets a one-byte block: malloc(0) may return null, which checked would take
    // for a failure, and each copy must be a block that a release can give back.
    void *block = zeroFilled ? std::calloc(n != 0 ? n : 1, 1) : std::malloc(n != 0 ? n : 1);
    auto *out = checked<uint8_t>(block);
    if (n != 0) {
        std::memcpy(out, bytes.data(), n);
    }
    return out;
}

} // namespace

// Returns the block so that a call can wrap an allocation. The size stays 0 for blocks that go
// back through free; a sized delete names its own.
void *RecordBuilder::note(void *block, ReleaseKind kind, size_t size) {
    if (block != nullptr) {
        made_.push_back(MadeBlock{block, kind, size});
    }
    return block;
}

void RecordBuilder::forget(const void *block) {
    made_.erase(std::remove_if(made_.begin(), made_.end(),
                               [block](const MadeBlock &m) { return m.block == block; }),
                made_.end());
}

uint64_t *RecordBuilder::argTypes(const std::vector<uint64_t> &words) {
    // No block is made and none noted, so a function without arguments adds nothing to the
    // expected releases.
    if (words.empty()) {
        return nullptr;
    }
    auto *out = checked<uint64_t>(std::malloc(words.size() * sizeof(uint64_t)));
    std::memcpy(out, words.data(), words.size() * sizeof(uint64_t));
    return static_cast<uint64_t *>(note(out, ReleaseKind::Free));
}

CiFuncOutList *RecordBuilder::funcs(const std::vector<std::vector<uint64_t>> &functions) {
    auto *list = checked<CiFuncOutList>(std::calloc(1, sizeof(CiFuncOutList)));
    note(list, ReleaseKind::Free);
    list->count = static_cast<uint32_t>(functions.size());
    if (!functions.empty()) {
        list->items = checked<CiFuncOut>(std::malloc(functions.size() * sizeof(CiFuncOut)));
        note(list->items, ReleaseKind::Free);
        // malloc leaves the entries unset, so the count and the pointer are written for each
        // function. Functions with 2, 0 and 1 words give four blocks in all: the list, its items
        // and two word arrays.
        for (size_t i = 0; i < functions.size(); ++i) {
            list->items[i].argCount = static_cast<uint32_t>(functions[i].size());
            list->items[i].argTypes = argTypes(functions[i]);
        }
    }
    return list;
}

CiCompileOut *RecordBuilder::compileOut(void *userData, CiFuncOutList *funcs) {
    auto *out = checked<CiCompileOut>(std::malloc(sizeof(CiCompileOut)));
    note(out, ReleaseKind::Free);
    out->userData = userData;
    out->funcs = funcs;
    return out;
}

CiCompileOutList *RecordBuilder::list(const std::vector<CiCompileOut *> &entries) {
    auto *out = checked<CiCompileOutList>(std::malloc(sizeof(CiCompileOutList)));
    note(out, ReleaseKind::Free);
    out->count = static_cast<uint32_t>(entries.size());
    // An empty list still gets an array, of one byte, whereas an empty function list has null
    // items.
    out->items = checked<CiCompileOut *>(
        std::malloc(entries.empty() ? 1 : entries.size() * sizeof(CiCompileOut *)));
    note(out->items, ReleaseKind::Free);
    for (size_t i = 0; i < entries.size(); ++i) {
        out->items[i] = entries[i];
    }
    return out;
}

CiFuncOutList *RecordBuilder::funcsWithoutItems(uint32_t count) {
    CiFuncOutList *list = funcs({});
    list->count = count;
    return list;
}

CiCompileOutList *RecordBuilder::listWithoutItems(uint32_t count) {
    auto *out = checked<CiCompileOutList>(std::malloc(sizeof(CiCompileOutList)));
    note(out, ReleaseKind::Free);
    out->count = count;
    out->items = nullptr;
    return out;
}

CiLinkOut *RecordBuilder::linkOut(const LinkShape &shape, CiCompileOutList *compileOuts,
                                  bool withImage) {
    auto *out = checked<CiLinkOut>(std::malloc(sizeof(CiLinkOut)));
    note(out, ReleaseKind::Free);
    // Zeroing first leaves image, text and textSize empty when withImage is false; the stack sizes
    // are set either way.
    std::memset(out, 0, sizeof *out);
    out->vpuStackSize = shape.vpuStackSize;
    out->localSize = shape.localSize;
    out->vcuStackSize = shape.vcuStackSize;
    out->rvStackSize = shape.rvStackSize;
    out->asyncCopySize = shape.asyncCopySize;
    out->reserved = shape.reserved;
    out->compileOuts = compileOuts;
    if (withImage) {
        auto *image = checked<CiLinkImage>(::operator new(sizeof(CiLinkImage), std::nothrow));
        note(image, ReleaseKind::Delete, sizeof(CiLinkImage));
        std::memset(image, 0, sizeof *image);
        image->elf = static_cast<uint8_t *>(note(copyOf(shape.elf, false), ReleaseKind::Free));
        image->rodata =
            static_cast<uint8_t *>(note(copyOf(shape.rodata, false), ReleaseKind::Free));
        image->local = static_cast<uint8_t *>(note(copyOf(shape.local, true), ReleaseKind::Free));
        image->text = static_cast<uint8_t *>(note(copyOf(shape.text, false), ReleaseKind::Free));
        image->elfSize = static_cast<uint32_t>(shape.elf.size());
        image->rodataSize = static_cast<uint32_t>(shape.rodata.size());
        image->localSize = static_cast<uint32_t>(shape.local.size());
        image->textSize = static_cast<uint32_t>(shape.text.size());
        out->image = image;
        // Two pointers to one block, noted once above, so one release is expected for it.
        out->text = image->text;
        out->textSize = image->textSize;
    }
    return out;
}

// Compares the same three fields as ==, so two equal multisets sort into equal sequences.
bool ReleasedBlock::operator<(const ReleasedBlock &other) const {
    return std::make_tuple(block, static_cast<int>(kind), size) <
           std::make_tuple(other.block, static_cast<int>(other.kind), other.size);
}

bool ReleasedBlock::operator==(const ReleasedBlock &other) const {
    return block == other.block && kind == other.kind && size == other.size;
}

// GoogleTest calls this to show a failed comparison; a block prints as free(address) or
// delete(address, 56).
void PrintTo(const ReleasedBlock &block, std::ostream *os) {
    *os << (block.kind == ReleaseKind::Free ? "free(" : "delete(") << block.block;
    if (block.size != 0) {
        *os << ", " << block.size;
    }
    *os << ")";
}

std::vector<ReleasedBlock> sorted(const std::vector<MadeBlock> &made) {
    std::vector<ReleasedBlock> out;
    out.reserve(made.size());
    for (const MadeBlock &m : made) {
        out.push_back(ReleasedBlock{m.block, m.kind, m.size});
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A block released twice stays as two entries, so it cannot pass for one release.
std::vector<ReleasedBlock> sorted(const ReleaseEvent *events, size_t count) {
    std::vector<ReleasedBlock> out;
    for (size_t i = 0; i < count; ++i) {
        out.push_back(ReleasedBlock{events[i].block, events[i].kind, events[i].size});
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace ci_test
