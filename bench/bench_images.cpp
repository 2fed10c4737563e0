#include "bench_images.h"

#include <cstdlib>
#include <cstring>

#include "decode/kernel_sections.h"

namespace ci_bench {
namespace {

using ci_test::pattern;

constexpr uint32_t kShtRiscvAttributes = 0x70000003;

// Build attributes as the walk reads them: ULEB128 tag/value pairs of the
// kept tags (the execution-info tags 122 and 123 with the async-copy bit).
Bytes attributes() {
    return Bytes{8, 16, 9, 4, 116, 1, 122, 0x03, 123, 0x00};
}

uint64_t roundUp8(uint64_t v) {
    return (v + 7) & ~uint64_t{7};
}

// Room kept for the headers and the longest signature, so that images of one
// size copy the same bytes whatever their signature.
uint64_t sectionBudget(uint64_t size) {
    const uint64_t reserve = signature(1000).size() + 2048;
    return size > reserve ? size - reserve : 0;
}

ci_test::ElfBuilder builderFor(uint64_t size, size_t tokens, uint64_t filler, CopiedBytes *copied) {
    const uint64_t budget = sectionBudget(size);
    const uint64_t text = budget / 2;
    const uint64_t rodata = budget / 5;
    const uint64_t data = budget / 10 + 5; // odd sizes, so the image has gaps
    const uint64_t mapData = budget / 20 + 3;
    const uint64_t mapRodata = budget / 40;
    copied->text = text;
    copied->rodata = rodata;
    copied->local = roundUp8(data) + roundUp8(mapData) + mapRodata;
    // Every section the library reads, named as it names them.
    auto name = [](ci_compiler::KernelSection section) {
        return ci_compiler::kernelSectionName(section);
    };
    using S = ci_compiler::KernelSection;
    ci_test::ElfBuilder b;
    b.section(name(S::StackRv), std::string("1024\n"))
        .section(name(S::StackVcu), std::string("512\n"))
        .section(name(S::StackVpu), std::string("256\n"))
        .section(name(S::KernelInfo), signature(tokens) + "\n")
        .nobits(name(S::Bss), 4096)
        .nobits(name(S::Heap), 8192)
        .typed(name(S::Attributes), kShtRiscvAttributes, attributes())
        .section(name(S::Text), pattern(text, 1))
        .section(name(S::Rodata), pattern(rodata, 2))
        .section(name(S::Data), pattern(data, 3))
        .section(name(S::MapData), pattern(mapData, 4))
        .section(name(S::MapRodata), pattern(mapRodata, 5))
        .section(".unread", pattern(filler, 6));
    return b;
}

} // namespace

std::string signature(size_t tokens) {
    static const char *const kTokens[] = {"u32", "f32p", "s16", "u64p", "j64",
                                          "s8",  "h32",  "u8p", "f32",  "s32p"};
    std::string text;
    for (size_t i = 0; i < tokens; ++i) {
        if (i != 0) {
            text += ',';
        }
        text += kTokens[i % (sizeof kTokens / sizeof kTokens[0])];
    }
    return text;
}

KernelImage kernelImage(uint64_t size, size_t signatureTokens) {
    // (sizes below the reserve give an image of headers and texts only)
    KernelImage image;
    // The section sizes are fixed by `size`; the unread section takes up
    // whatever the headers and alignment leave, so the image is exact.
    const uint64_t withoutFiller =
        builderFor(size, signatureTokens, 0, &image.copied).build().size();
    const uint64_t filler = size > withoutFiller ? size - withoutFiller : 0;
    image.bytes = builderFor(size, signatureTokens, filler, &image.copied).build();
    if (image.bytes.size() != size && filler > 0) {
        // Alignment of the header table may move by a few bytes: adjust the
        // filler once more.
        const int64_t delta = static_cast<int64_t>(image.bytes.size()) - static_cast<int64_t>(size);
        const int64_t adjusted = static_cast<int64_t>(filler) - delta;
        if (adjusted >= 0) {
            image.bytes =
                builderFor(size, signatureTokens, static_cast<uint64_t>(adjusted), &image.copied)
                    .build();
        }
    }
    return image;
}

bool wordsEqual(const std::vector<uint64_t> &a, const uint64_t *b, uint32_t count) {
    return a.size() == count &&
           (count == 0 || std::memcmp(a.data(), b, count * sizeof(uint64_t)) == 0);
}

OwnedList::OwnedList(uint32_t compileOuts, uint32_t funcs, uint32_t args)
    : words_(static_cast<size_t>(compileOuts) * funcs * args),
      funcs_(static_cast<size_t>(compileOuts) * funcs), funcLists_(compileOuts),
      compileOuts_(compileOuts), items_(compileOuts), list_{}, funcsPer_(funcs), args_(args) {
    for (size_t i = 0; i < words_.size(); ++i) {
        words_[i] = (i & 1) ? 0x821 : 0x480;
    }
    for (size_t f = 0; f < funcs_.size(); ++f) {
        funcs_[f].argCount = args;
        funcs_[f].argTypes = args ? &words_[f * args] : nullptr;
    }
    for (uint32_t c = 0; c < compileOuts; ++c) {
        funcLists_[c].count = funcs;
        funcLists_[c].items = funcs ? &funcs_[static_cast<size_t>(c) * funcs] : nullptr;
        compileOuts_[c].userData = nullptr;
        compileOuts_[c].funcs = &funcLists_[c];
        items_[c] = &compileOuts_[c];
    }
    list_.count = compileOuts;
    list_.items = compileOuts ? items_.data() : nullptr;
}

uint64_t OwnedList::serializedSize() const {
    const uint64_t n = list_.count;
    const uint64_t perFunc = 9 + (args_ ? 5 + 8 * uint64_t{args_} : 1) + 13 * uint64_t{args_};
    const uint64_t perCompileOut =
        21 + 21 + 9 + (funcsPer_ ? 5 + 16 * uint64_t{funcsPer_} : 1) + funcsPer_ * perFunc;
    return 9 + (n ? 5 + 8 * n : 1) + n * perCompileOut;
}

bool smokeRun() {
    const char *smoke = std::getenv("CI_BENCH_SMOKE");
    return smoke != nullptr && smoke[0] != '\0' && std::strcmp(smoke, "0") != 0;
}

} // namespace ci_bench
