// _ciGetExeInfo and _ciGetBinaryVersion through the shared library, on
// built images and on binaries from the LLVM RISC-V toolchain.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "attribute_cases.h"
#include "fixtures/elf_builder.h"
#include "support/guarded_bytes.h"
#include "tarn_ci_compiler.h"

namespace {

using ci_test::Bytes;

constexpr uint64_t kAllOnes = UINT64_MAX;
constexpr uint32_t kShtRiscvAttributes = 0x70000003;

// Each probe reads the image set against an inaccessible page at its start
// and at its end, read-only, so a read outside it or a write to it faults
// in any build; both readings must agree.
template <class Answer>
Answer onBothEdges(const Bytes &image, Answer (*probe)(const void *, uint32_t)) {
    Answer answers[2] = {};
    for (ci_test::GuardedAt where : ci_test::kGuardedPlacements) {
        const ci_test::GuardedBytes bytes(image.data(), image.size(), where);
        answers[where == ci_test::GuardedAt::End] =
            probe(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    EXPECT_EQ(answers[0], answers[1]);
    return answers[1];
}

uint64_t exeInfo(const Bytes &image) {
    return onBothEdges(image, _ciGetExeInfo);
}

int binaryVersion(const Bytes &image) {
    return onBothEdges(image, _ciGetBinaryVersion);
}

ci_test::Bytes imageWith(bool elf64, const Bytes *attributes) {
    ci_test::ElfBuilder builder(elf64);
    builder.section(".text", Bytes{0x67, 0x80, 0x00, 0x00});
    if (attributes != nullptr) {
        builder.typed(".riscv.attributes", kShtRiscvAttributes, *attributes);
    }
    return builder.build();
}

// The shared attribute cases, as the .riscv.attributes of an image.
class Probe : public ::testing::TestWithParam<ci_test::AttributeCase> {};

TEST_P(Probe, FlagWordAndVersion) {
    const ci_test::AttributeCase &c = GetParam();
    for (bool elf64 : {false, true}) {
        SCOPED_TRACE(elf64 ? "ELF64" : "ELF32");
        const Bytes image = imageWith(elf64, &c.bytes);
        EXPECT_EQ(exeInfo(image), c.flags) << std::hex << exeInfo(image);
        EXPECT_EQ(binaryVersion(image), c.version);
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, Probe, ::testing::ValuesIn(ci_test::kAttributeCases),
                         [](const ::testing::TestParamInfo<ci_test::AttributeCase> &info) {
                             return std::string(info.param.name);
                         });

// The attribute section moved onto the image's first bytes and onto its
// last, every size up to 40 bytes: whatever the bytes there say, the walk
// reads none outside the image (the probes fault otherwise), and the
// answers are those of the same bytes inside a larger image.
TEST(ProbeSectionAtTheImageEdges, ReadsNothingOutside) {
    const Bytes attributes = {0x08, 0x01, 0x74, 0x01, 0x05, 'r', 'v', 0x00};
    for (bool elf64 : {false, true}) {
        SCOPED_TRACE(elf64 ? "ELF64" : "ELF32");
        ci_test::ElfBuilder builder(elf64);
        builder.section(".text", Bytes{0x67, 0x80, 0x00, 0x00})
            .typed(".riscv.attributes", kShtRiscvAttributes, attributes);
        const ci_test::ElfBuilder::Layout l = builder.layout();
        const Bytes good = builder.build();
        const uint64_t header = l.shoff + 2ull * l.shentsize;
        const unsigned width = elf64 ? 8 : 4;
        const uint64_t offsetField = header + (elf64 ? 24 : 16);
        const uint64_t sizeField = header + (elf64 ? 32 : 20);
        for (uint64_t size = 0; size <= 40; ++size) {
            for (const uint64_t offset : {uint64_t{0}, good.size() - size}) {
                SCOPED_TRACE(testing::Message() << size << " bytes at " << offset);
                Bytes image = good;
                ci_test::patchLE(image, offsetField, offset, width);
                ci_test::patchLE(image, sizeField, size, width);
                // The same section bytes, copied into the attributes of an
                // otherwise unchanged image.
                const Bytes moved(image.begin() + static_cast<long>(offset),
                                  image.begin() + static_cast<long>(offset + size));
                const Bytes reference = imageWith(elf64, &moved);
                EXPECT_EQ(exeInfo(image), exeInfo(reference));
                EXPECT_EQ(binaryVersion(image), binaryVersion(reference));
            }
        }
    }
}

TEST(ProbeNoSection, AllOnesAndVersion0) {
    for (bool elf64 : {false, true}) {
        SCOPED_TRACE(elf64 ? "ELF64" : "ELF32");
        const Bytes image = imageWith(elf64, nullptr);
        EXPECT_EQ(exeInfo(image), kAllOnes);
        EXPECT_EQ(binaryVersion(image), 0);
    }
}

struct ToolchainCase {
    const char *file;
    uint64_t flags;
    int version;
};

// attr_directives.elf: the assembler wrote, from the .attribute directives
// in directives.s (checked with llvm-readelf -x .riscv.attributes):
//   41 30000000 "riscv\0" 01 26000000 05 "rv32i2p0_m2p0_a2p0_c2p0\0"
//   04 10 06 00 74 01 76 03                                (49 bytes)
// The walk reads, from offset 0:
//   41: tag 65 (value then string), value 0x30, string ""     -> offset 3
//   00: tag 0, value 0, string "riscv"                        -> offset 11
//   01: tag 1, value 0x26, string ""                          -> offset 14
//   00: tag 0, value 0, string "\x05rv32i2p0_..._c2p0" (the arch
//       entry is swallowed up to its NUL)                     -> offset 41
//   04: tag 4 (a string): 10 06 00, so stack_align (16) and
//       unaligned_access (tag 6, value 0) are swallowed       -> offset 45
//   74 01: tag 116, value 1 (kept)                            -> offset 47
//   76 03: tag 118, value 3 (kept)                            -> offset 49, end
// No 122/123: 0x2 | EDMA 0x4 | HSE_WAIT 0x10 = 0x16. No tag 121: version 1.
//
// attr_raw_flags.elf: 116; 6 whose string swallows 117; 119; 4; 121 =
// 0x2001000; 200; 122 alone. 0x2 | 0x4 | 0x20 = 0x26, version 2.
//
// attr_raw_word.elf: 122 = 0x42 and 123 = 1 give 0x100000042 whatever 116 to
// 119 say; 121 = 0x2500000 and 0x2000000: the smaller gives version 1.
//
// attr_none.elf: no attributes section: all ones, version 0.
const ToolchainCase kToolchain[] = {
    {"attr_directives.elf", 0x16, 1},
    {"attr_raw_flags.elf", 0x26, 2},
    {"attr_raw_word.elf", 0x100000042, 1},
    {"attr_none.elf", kAllOnes, 0},
};

TEST(ProbeToolchain, FlagWordAndVersion) {
    for (const ToolchainCase &c : kToolchain) {
        SCOPED_TRACE(c.file);
        const Bytes image = ci_test::readFile(ci_test::fixturePath(c.file));
        ASSERT_FALSE(image.empty());
        EXPECT_EQ(exeInfo(image), c.flags) << std::hex << exeInfo(image);
        EXPECT_EQ(binaryVersion(image), c.version);
    }
}

TEST(ProbeToolchain, ImageIsNotChanged) {
    const Bytes image = ci_test::readFile(ci_test::fixturePath("attr_raw_flags.elf"));
    ASSERT_FALSE(image.empty());
    // The probes read this copy; comparing it afterwards shows they wrote nothing.
    // (The helpers read read-only pages, where a write would fault; this
    // reads writable memory, as a caller's usually is.)
    Bytes copy = image; // NOLINT(performance-unnecessary-copy-initialization): see above
    _ciGetExeInfo(copy.data(), static_cast<uint32_t>(copy.size()));
    _ciGetBinaryVersion(copy.data(), static_cast<uint32_t>(copy.size()));
    EXPECT_EQ(copy, image);
}

TEST(ProbeNotLoaded, AllOnesAndVersion0) {
    const Bytes valid = ci_test::readFile(ci_test::fixturePath("attr_raw_word.elf"));
    ASSERT_GT(valid.size(), 64u);
    const struct {
        const char *name;
        Bytes image;
    } cases[] = {
        {"empty", {}},
        {"not_elf", Bytes(256, 0xA5)},
        {"truncated_header", Bytes(valid.begin(), valid.begin() + 20)},
        {"truncated_sections", Bytes(valid.begin(), valid.end() - 8)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exeInfo(c.image), kAllOnes);
        EXPECT_EQ(binaryVersion(c.image), 0);
    }
    EXPECT_EQ(_ciGetExeInfo(nullptr, 0), kAllOnes);
    EXPECT_EQ(_ciGetBinaryVersion(nullptr, 0), 0);
}

} // namespace
