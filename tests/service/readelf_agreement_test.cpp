// The stand-in against llvm-readelf on the real device binaries: every
// section readelf lists is found with its size, and its bytes are the file's
// bytes at the listed offset, handed out in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/readelf_sections.h"
#include "service/service_api.h"

namespace ci_test {
namespace {

// One fixture and what is expected of it. `present` is looked up in readelf's listing, `absent`
// through the library itself.
struct FixtureCase {
    const char *fixture;
    uint8_t elfClass;                  // EI_CLASS: 1 for ELF32, 2 for ELF64
    std::vector<const char *> present; // must be listed and found
    std::vector<const char *> absent;  // must be missing
};

// Most absent names are near misses of real ones: ".tarn.stack" is a prefix of ".tarn.stack.rv",
// ".text." is one character longer than ".text", and ".bs" one shorter than ".bss". A lookup that
// compared only part of a name would find them.
const FixtureCase kFixtures[] = {
    {"kernel_basic",
     1,
     {".tarn.stack.rv", ".tarn.stack.vcu", ".tarn.stack.vpu", ".tarn.kernel.info", ".text",
      ".rodata", ".data", ".tarn.map.data", ".tarn.map.rodata", ".bss", ".heap",
      ".riscv.attributes"},
     {".tarn.stack", ".text.", "text", ""}},
    {"kernel_no_attributes",
     1,
     {".tarn.stack.rv", ".tarn.stack.vcu", ".tarn.stack.vpu", ".tarn.kernel.info", ".text", ".data",
      ".bss"},
     {".riscv.attributes", ".rodata", ".tarn.map.data", ".tarn.map.rodata", ".heap"}},
    {"kernel_basic64",
     2,
     {".tarn.stack.rv", ".tarn.stack.vcu", ".tarn.stack.vpu", ".tarn.kernel.info", ".text",
      ".rodata", ".data", ".tarn.map.data", ".tarn.map.rodata", ".bss", ".heap",
      ".riscv.attributes"},
     {".heap2", ".bs"}},
};

// Names the case in test output (GoogleTest would print the raw bytes).
void PrintTo(const FixtureCase &c, std::ostream *os) {
    *os << c.fixture;
}

class ReadelfAgreement : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(ReadelfAgreement, EveryListedSectionAgrees) {
    const FixtureCase &c = GetParam();
    const std::string path = fixturePath(c.fixture);
    const Bytes file = readFile(path);
    // Stops here on a short file, since the class byte at index 4 is read next.
    ASSERT_GT(file.size(), 4u) << path;
    EXPECT_EQ(file[4], c.elfClass);
    const std::vector<ListedSection> listed = readelfSections(path);
    // With an empty listing the loop below would check nothing and still pass.
    ASSERT_FALSE(listed.empty()) << "llvm-readelf listed nothing for " << path;

    // Declared before `elf`, so it is destroyed after it; the section pointers checked below lead
    // into this image.
    GuardedImage image(file);
    Loaded elf(image);
    ASSERT_NE(elf.get(), nullptr);
    for (const ListedSection &s : listed) {
        SCOPED_TRACE(s.name);
        const TarnELFSection got = tarnELFGetSection(elf.get(), s.name.c_str());
        EXPECT_EQ(got.size, s.size);
        EXPECT_EQ(tarnELFGetSectionSize(elf.get(), s.name.c_str()), s.size);
        // A NOBITS section has a size but no bytes in the file, so its data is null and its offset
        // and size need not fit the file. The range and byte checks below would not apply to it.
        if (s.type == "NOBITS") {
            EXPECT_EQ(got.data, nullptr);
            continue;
        }
        // Must hold before the comparison below, which reads `file` from the listed offset on.
        ASSERT_LE(s.offset + s.size, file.size());
        EXPECT_EQ(got.data, image.data() + s.offset) << "not handed out in place";
        ASSERT_NE(got.data, nullptr);
        EXPECT_TRUE(std::equal(got.data, got.data + got.size, file.begin() + s.offset));
    }
    // The loop above checked each listed section against the library, so a name found in the
    // listing has been found there too.
    for (const char *name : c.present) {
        bool found = false;
        for (const ListedSection &s : listed) {
            found = found || s.name == name;
        }
        EXPECT_TRUE(found) << name << " missing from " << c.fixture;
    }
    // Null data alone could also mean a NOBITS section; only together with size 0 does it mean
    // missing.
    for (const char *name : c.absent) {
        const TarnELFSection got = tarnELFGetSection(elf.get(), name);
        EXPECT_EQ(got.data, nullptr) << name;
        EXPECT_EQ(got.size, 0u) << name;
        EXPECT_EQ(tarnELFGetSectionSize(elf.get(), name), 0u) << name;
    }
}

// The section header table is the last thing lld writes, so every proper
// prefix of a real binary cuts it and must be refused.
TEST_P(ReadelfAgreement, EveryTruncationIsRefused) {
    const Bytes file = readFile(fixturePath(GetParam().fixture));
    // The header fields read below end at byte 62 at the latest, so more than 64 bytes keeps those
    // reads inside the file.
    ASSERT_GT(file.size(), 64u);
    // Reads a little-endian field from its highest byte down: bytes 34 12 with width 2 give 0x12,
    // then 0x1234.
    auto le = [&](size_t at, unsigned width) {
        uint64_t v = 0;
        for (unsigned i = width; i-- > 0;) {
            v = (v << 8) | file[at + i];
        }
        return v;
    };
    const bool elf64 = file[4] == 2;
    // e_shoff + e_shnum * e_shentsize, each at its class's offset. A table at 1000 with 13 entries
    // of 40 bytes ends at 1520.
    const uint64_t tableEnd =
        le(elf64 ? 40 : 32, elf64 ? 8 : 4) + le(elf64 ? 60 : 48, 2) * le(elf64 ? 58 : 46, 2);
    // If anything followed the table, a prefix that cut only those bytes would keep the table
    // whole, and the loop below could not expect a refusal.
    ASSERT_EQ(tableEnd, file.size()) << "the section header table no longer ends the file";
    for (GuardedAt where : kGuardedPlacements) {
        // Starts at the empty image and stops one byte short of the whole file, which does load.
        for (size_t length = 0; length < file.size(); ++length) {
            GuardedImage image(file, length, where);
            Loaded elf(image);
            EXPECT_EQ(elf.get(), nullptr) << "length " << length << ", " << guardedAtName(where);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReadelfAgreement, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<FixtureCase> &info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // each name must be unique, so fixture names have to keep to that.
                             return std::string(info.param.fixture);
                         });

// The documented contents of the shared fixtures, which other tests rely on.
struct TextCase {
    const char *fixture;
    const char *section;
    // Ends at its first NUL, so a section containing one can't be written here in full.
    const char *text;
};

const TextCase kTexts[] = {
    {"kernel_basic", ".tarn.stack.rv", "1000\n"},
    {"kernel_basic", ".tarn.stack.vcu", "2000\n"},
    {"kernel_basic", ".tarn.stack.vpu", "300\n"},
    {"kernel_basic", ".tarn.kernel.info", "u32,f32p,j64\n"},
    {"kernel_basic", ".data", "\x01\x02\x03\x04\x05"},
    {"kernel_basic", ".tarn.map.rodata", "MAPRO"}, // and its NUL
    {"kernel_no_attributes", ".tarn.stack.rv", "512\n"},
    {"kernel_no_attributes", ".tarn.stack.vcu", "0\n"},
    {"kernel_no_attributes", ".tarn.stack.vpu", "64"},
    {"kernel_no_attributes", ".tarn.kernel.info", "i32,u8p\n"},
    {"kernel_basic64", ".tarn.stack.rv", "4096\n"},
    {"kernel_basic64", ".tarn.stack.vcu", "128\n"},
    {"kernel_basic64", ".tarn.stack.vpu", "8\n"},
    {"kernel_basic64", ".tarn.kernel.info", "u64p,f64\n"},
};

TEST(FixtureContents, TextSectionsHoldWhatTheirSourcesSay) {
    for (const TextCase &c : kTexts) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.section);
        const Bytes file = readFile(fixturePath(c.fixture));
        // Loads straight from the vector's memory, so `file` has to outlive `elf`.
        Loaded elf(file.data(), static_cast<uint32_t>(file.size()));
        ASSERT_NE(elf.get(), nullptr);
        const TarnELFSection got = tarnELFGetSection(elf.get(), c.section);
        ASSERT_NE(got.data, nullptr);
        std::string want(c.text);
        // The literal's own NUL is lost in `want`, so it is put back: "MAPRO" becomes 6 bytes.
        if (std::string(c.section) == ".tarn.map.rodata") {
            want.push_back('\0');
        }
        // Built with the explicit size, so a wrong length or a stray NUL shows up as a difference.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(got.data), got.size), want);
    }
}

// Compares sizes only, which also suits sections without file bytes, such as .bss.
TEST(FixtureContents, SizesOfTheSizedSections) {
    struct SizeCase {
        const char *fixture;
        const char *section;
        uint64_t size;
    } const cases[] = {
        {"kernel_basic", ".text", 20},          {"kernel_basic", ".rodata", 8},
        {"kernel_basic", ".tarn.map.data", 12}, {"kernel_basic", ".bss", 24},
        {"kernel_basic", ".heap", 256},         {"kernel_no_attributes", ".text", 8},
        {"kernel_no_attributes", ".bss", 16},   {"kernel_basic64", ".text", 20},
        {"kernel_basic64", ".rodata", 16},      {"kernel_basic64", ".bss", 40},
        {"kernel_basic64", ".heap", 64},
    };
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.section);
        const Bytes file = readFile(fixturePath(c.fixture));
        Loaded elf(file.data(), static_cast<uint32_t>(file.size()));
        ASSERT_NE(elf.get(), nullptr);
        EXPECT_EQ(tarnELFGetSectionSize(elf.get(), c.section), c.size);
    }
}

} // namespace
} // namespace ci_test
