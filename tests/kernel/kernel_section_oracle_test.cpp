// The sections kernel creation reads, as the format states them, written
// here by hand and compared with what kernel creation does with each: the
// service call that asks for it, and where its bytes or its size land in
// the link output. Any edit of a row of kKernelSections fails one of these
// tests, and a new row fails until this oracle gains it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decode/kernel_sections.h"
#include "fixtures/elf_builder.h"
#include "kernel/kernel_creation.h"
#include "tarn_ci_compiler.h"

namespace {

using ci_test::Bytes;
using ci_test::ElfBuilder;

enum class Lands {
    StackText,  // a stack-size text
    Signature,  // the argument words
    LocalSize,  // its size adds to localSize
    Attributes, // the flag word, so asyncCopySize
    Code,       // the image's text (and the link output's)
    ConstPool,  // the image's rodata
    LocalImage, // a piece of the local-data image, in this table's order
};

struct SectionOracle {
    const char *name;
    bool sizeOnly; // asked for with tarnELFGetSectionSize
    Lands lands;
};

// In the order kernel creation first asks for them.
const SectionOracle kSectionOracle[] = {
    {".tarn.stack.rv", false, Lands::StackText},
    {".tarn.stack.vcu", false, Lands::StackText},
    {".tarn.stack.vpu", false, Lands::StackText},
    {".tarn.kernel.info", false, Lands::Signature},
    {".bss", true, Lands::LocalSize},
    {".heap", true, Lands::LocalSize},
    {".riscv.attributes", false, Lands::Attributes},
    {".text", false, Lands::Code},
    {".rodata", false, Lands::ConstPool},
    {".data", false, Lands::LocalImage},
    {".tarn.map.data", false, Lands::LocalImage},
    {".tarn.map.rodata", false, Lands::LocalImage},
};

Lands landsOf(const ci_compiler::KernelSectionRow &row) {
    using ci_compiler::CopyDestination;
    using ci_compiler::SectionUse;
    switch (row.use) {
    case SectionUse::StackText:
        return Lands::StackText;
    case SectionUse::Signature:
        return Lands::Signature;
    case SectionUse::SizeOfLocal:
        return Lands::LocalSize;
    case SectionUse::Attributes:
        return Lands::Attributes;
    case SectionUse::Copied:
        return row.destination == CopyDestination::Code ? Lands::Code : Lands::ConstPool;
    case SectionUse::LocalImagePiece:
        return Lands::LocalImage;
    }
    return Lands::StackText;
}

TEST(KernelSectionOracle, ShippedTableHasExactlyTheOracleRowsInAskingOrder) {
    ASSERT_EQ(ci_compiler::kKernelSectionCount, sizeof kSectionOracle / sizeof kSectionOracle[0]);
    for (size_t i = 0; i < ci_compiler::kKernelSectionCount; ++i) {
        const ci_compiler::KernelSectionRow &row = ci_compiler::kKernelSections[i];
        const SectionOracle &oracle = kSectionOracle[i];
        EXPECT_STREQ(row.name, oracle.name) << "row " << i;
        EXPECT_EQ(row.query == ci_compiler::SectionQuery::SizeOnly, oracle.sizeOnly) << oracle.name;
        EXPECT_EQ(landsOf(row), oracle.lands) << oracle.name;
    }
}

// A kernel of valid stack texts and the given sections.
struct Kernel {
    CiLinkOut *out = nullptr;
    int32_t result = 0;
    explicit Kernel(const std::vector<const SectionOracle *> &sections) {
        ElfBuilder b;
        for (const SectionOracle &row : kSectionOracle) {
            if (row.lands == Lands::StackText) {
                b.section(row.name, std::string("0"));
            }
        }
        for (const SectionOracle *row : sections) {
            if (row->sizeOnly) {
                b.nobits(row->name, 16);
            } else if (row->lands == Lands::Attributes) {
                // Tags 122 and 123 of 0: a flag word without
                // CI_EXFB_HAS_ASYNC_COPY, which no missing section gives.
                b.typed(row->name, 0x70000003, Bytes{122, 0, 123, 0});
            } else if (row->lands == Lands::Signature) {
                b.section(row->name, std::string("u32,s8"));
            } else {
                b.section(row->name, contentOf(*row));
            }
        }
        const Bytes image = b.build();
        result = _ciCreateKernelWithBinary(image.data(), image.size(), &out);
    }
    ~Kernel() {
        if (result == 1) {
            ciFreeLinkOut(&out);
        }
    }
    Kernel(const Kernel &) = delete;
    Kernel &operator=(const Kernel &) = delete;

    // Bytes of its own for each section: its name.
    static std::string contentOf(const SectionOracle &row) { return row.name; }
    static std::string block(const uint8_t *data, uint32_t size) {
        return std::string(reinterpret_cast<const char *>(data), size);
    }
    std::string code() const { return block(out->image->text, out->image->textSize); }
    std::string constPool() const { return block(out->image->rodata, out->image->rodataSize); }
    std::string local() const { return block(out->image->local, out->image->localSize); }
};

// Each section alone in a kernel: it shows in the one place its row names,
// and nowhere else.
TEST(KernelSectionOracle, EachSectionLandsWhereItsRowSays) {
    for (const SectionOracle &row : kSectionOracle) {
        if (row.lands == Lands::StackText) {
            continue; // every kernel has them; their sizes have their own oracle
        }
        const Kernel k({&row});
        ASSERT_EQ(k.result, 1) << row.name;
        const std::string content = Kernel::contentOf(row);
        EXPECT_EQ(k.code(), row.lands == Lands::Code ? content : "") << row.name;
        EXPECT_EQ(k.out->text, k.out->image->text) << row.name;
        EXPECT_EQ(k.out->textSize, k.out->image->textSize) << row.name;
        EXPECT_EQ(k.constPool(), row.lands == Lands::ConstPool ? content : "") << row.name;
        // A piece alone starts the image; the pieces after it, though
        // empty, still start on a multiple of 8.
        std::string local;
        if (row.lands == Lands::LocalImage) {
            local = content;
            if (&row != &kSectionOracle[sizeof kSectionOracle / sizeof kSectionOracle[0] - 1]) {
                local.resize((local.size() + 7) / 8 * 8, '\0');
            }
        }
        EXPECT_EQ(k.local(), local) << row.name;
        const CiFuncOut &f = k.out->compileOuts->items[0]->funcs->items[0];
        const std::vector<uint64_t> words(f.argTypes, f.argTypes + f.argCount);
        const std::vector<uint64_t> signature = {0x821, 0x808};
        EXPECT_EQ(words, row.lands == Lands::Signature ? signature : std::vector<uint64_t>())
            << row.name;
        EXPECT_EQ(k.out->asyncCopySize, row.lands == Lands::Attributes ? 0u : 8u) << row.name;
        // A size of 16, and a piece of at most 16 bytes (rounded up to 16
        // with .bss), each give a local size of 16.
        const bool sized = row.lands == Lands::LocalSize || row.lands == Lands::LocalImage;
        EXPECT_EQ(k.out->localSize, sized ? 16u : 0u) << row.name;
    }
}

// The pieces of the local-data image in the oracle's order, each but the
// last starting on a multiple of 8 after the one before.
TEST(KernelSectionOracle, LocalImagePiecesInOrder) {
    std::vector<const SectionOracle *> pieces;
    std::string expected;
    for (const SectionOracle &row : kSectionOracle) {
        if (row.lands == Lands::LocalImage) {
            pieces.push_back(&row);
            expected.resize((expected.size() + 7) / 8 * 8, '\0');
            expected += Kernel::contentOf(row);
        }
    }
    const Kernel k(pieces);
    ASSERT_EQ(k.result, 1);
    EXPECT_EQ(k.local(), expected);
}

} // namespace
