// The stand-in on builder images: lookups in ELF32 and ELF64, and damaged
// images, each set against an inaccessible page (GuardedImage) so that a
// read outside the image faults in every build; hostile images are read
// against both the start and the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "service/service_api.h"
#include "support/alloc_injector.h"

namespace ci_test {
namespace {

// Values for a section header's type word, which the tests patch at offset 4 in both classes.
constexpr uint32_t kShtProgbits = 1;
constexpr uint32_t kShtNull = 0;

// Field offsets that differ by class.
struct ClassFields {
    // Holds positions of fields, not their values: f.shnum is where the section count is stored,
    // while l.shnum in a builder layout is the count itself. The name and type words are left out
    // because they sit at offsets 0 and 4 in either class.
    bool elf64;
    uint64_t shoff, shentsize, shnum, shstrndx; // in the ELF header
    unsigned addrWidth;                         // of sh_offset and sh_size
    uint64_t shOffset, shSize, shLink;          // in a section header
};
const ClassFields kElf32 = {false, 32, 46, 48, 50, 4, 16, 20, 24};
const ClassFields kElf64 = {true, 40, 58, 60, 62, 8, 24, 32, 40};

// Eight bytes that include zeros, so tests compare them as Bytes and not as a C string.
const Bytes kText = {0x13, 0x01, 0x01, 0xff, 0x67, 0x80, 0x00, 0x00};

// Sections 1..5 of the sample; 6 is ".shstrtab".
ElfBuilder sample(bool elf64) {
    // The order matters: tests patch section headers by number, such as 2 for the first .text, 3
    // for .bss and 4 for .empty. A section inserted before these would shift the damage onto
    // another one.
    ElfBuilder b(elf64);
    b.section(".tarn.stack.rv", "1000\n")
        .section(".text", kText)
        .nobits(".bss", 0x40)
        .section(".empty", "")
        .section(".text", "second");
    return b;
}

// The parameter is true for ELF64 and false for ELF32, and both the sample image and the field
// offsets follow from it.
class Reader : public ::testing::TestWithParam<bool> {
protected:
    const ClassFields &fields() const { return GetParam() ? kElf64 : kElf32; }
    // Gives the image offset of a section header. With the table at offset 400 in ELF32, header 2
    // starts at 400 + 2 * 40 = 480. It lays out a fresh sample, so it fits images built from
    // sample() with the same class.
    uint64_t header(uint32_t index) const {
        const ElfBuilder::Layout l = sample(GetParam()).layout();
        return l.shoff + uint64_t(index) * l.shentsize;
    }
};

TEST_P(Reader, AnswersByName) {
    const Bytes bytes = sample(GetParam()).build();
    GuardedImage image(bytes);
    Loaded elf(image);
    ASSERT_NE(elf.get(), nullptr);

    const std::vector<uint64_t> offset = sample(GetParam()).layout().sectionOffset;

    const TarnELFSection stack = tarnELFGetSection(elf.get(), ".tarn.stack.rv");
    ASSERT_NE(stack.data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(stack.data), stack.size), "1000\n");
    EXPECT_EQ(stack.data, image.data() + offset[0]);

    // First match wins when two sections share a name.
    const TarnELFSection text = tarnELFGetSection(elf.get(), ".text");
    ASSERT_NE(text.data, nullptr);
    EXPECT_EQ(Bytes(text.data, text.data + text.size), kText);
    EXPECT_EQ(text.data, image.data() + offset[1]);

    const TarnELFSection bss = tarnELFGetSection(elf.get(), ".bss");
    EXPECT_EQ(bss.data, nullptr);
    EXPECT_EQ(bss.size, 0x40u);
    EXPECT_EQ(tarnELFGetSectionSize(elf.get(), ".bss"), 0x40u);

    // Present but empty: a pointer into the image, not "missing".
    const TarnELFSection empty = tarnELFGetSection(elf.get(), ".empty");
    EXPECT_NE(empty.data, nullptr);
    EXPECT_EQ(empty.data, image.data() + offset[3]);
    EXPECT_EQ(empty.size, 0u);

    EXPECT_EQ(tarnELFGetSectionSize(elf.get(), ".tarn.stack.rv"), 5u);
    EXPECT_EQ(tarnELFGetSectionSize(elf.get(), ".shstrtab"),
              sample(GetParam()).layout().shstrtabSize);
}

TEST_P(Reader, MissingNamesAndNullArguments) {
    const Bytes bytes = sample(GetParam()).build();
    GuardedImage image(bytes);
    Loaded elf(image);
    ASSERT_NE(elf.get(), nullptr);
    // "" is the null section's name; it is never found.
    for (const char *name : {".heap", ".tex", ".text.x", "text", "", ".tarn.stack"}) {
        SCOPED_TRACE(name);
        const TarnELFSection got = tarnELFGetSection(elf.get(), name);
        EXPECT_EQ(got.data, nullptr);
        EXPECT_EQ(got.size, 0u);
        EXPECT_EQ(tarnELFGetSectionSize(elf.get(), name), 0u);
    }
    EXPECT_EQ(tarnELFGetSection(elf.get(), nullptr).data, nullptr);
    EXPECT_EQ(tarnELFGetSectionSize(elf.get(), nullptr), 0u);
    EXPECT_EQ(tarnELFGetSection(nullptr, ".text").data, nullptr);
    EXPECT_EQ(tarnELFGetSection(nullptr, ".text").size, 0u);
    EXPECT_EQ(tarnELFGetSectionSize(nullptr, ".text"), 0u);
    tarnELFFree(nullptr);
}

// A section may have no name (its name offset points at an empty string);
// the empty name still finds nothing, so a caller never gets the bytes of
// whichever unnamed section comes first.
TEST_P(Reader, TheEmptyNameFindsNoUnnamedSection) {
    ElfBuilder b(GetParam());
    b.section("", "unnamed").section(".text", kText);
    const Bytes bytes = b.build();
    GuardedImage image(bytes);
    Loaded elf(image);
    ASSERT_NE(elf.get(), nullptr);
    EXPECT_EQ(tarnELFGetSection(elf.get(), "").data, nullptr);
    EXPECT_EQ(tarnELFGetSection(elf.get(), "").size, 0u);
    EXPECT_EQ(tarnELFGetSectionSize(elf.get(), ""), 0u);
    EXPECT_EQ(tarnELFGetSection(elf.get(), ".text").size, kText.size());
}

// Each argument is bad on its own while the other is good, so neither check can stand in for the
// other.
TEST_P(Reader, RefusesNoImage) {
    const Bytes bytes = sample(GetParam()).build();
    EXPECT_EQ(tarnELFLoad(nullptr, static_cast<uint32_t>(bytes.size())), nullptr);
    EXPECT_EQ(tarnELFLoad(bytes.data(), 0), nullptr);
}

TEST_P(Reader, RefusesEveryTruncation) {
    const Bytes bytes = sample(GetParam()).build();
    for (GuardedAt where : kGuardedPlacements) {
        for (size_t length = 0; length < bytes.size(); ++length) {
            GuardedImage image(bytes, length, where);
            Loaded elf(image);
            EXPECT_EQ(elf.get(), nullptr) << "length " << length << ", " << guardedAtName(where);
        }
    }
}

// A header or section header field set to a value that must be refused.
struct Damage {
    // Also becomes part of the test name, where punctuation turns into underscores, so two labels
    // must still differ after that.
    const char *what;
    // Offset of the field, from the image's start.
    uint64_t (*offset)(const ClassFields &, const ElfBuilder::Layout &);
    unsigned width; // 0: the class's address width
    // Computed from the undamaged layout and image size, which lets a row express limits such as
    // one byte past the end.
    uint64_t (*value)(const ClassFields &, const ElfBuilder::Layout &, uint64_t imageSize);
};

void PrintTo(const Damage &d, std::ostream *os) {
    *os << d.what;
}

uint64_t shdr(const ElfBuilder::Layout &l, uint32_t index) {
    return l.shoff + uint64_t(index) * l.shentsize;
}

// The top bit of an address-width field: above every size of the image.
uint64_t topBit(const ClassFields &f) {
    return f.elf64 ? uint64_t{1} << 63 : uint64_t{1} << 31;
}

#define AT(expr)                                                                                   \
    [](const ClassFields &f, const ElfBuilder::Layout &l) -> uint64_t {                            \
        (void)f;                                                                                   \
        (void)l;                                                                                   \
        return (expr);                                                                             \
    }
#define VALUE(expr)                                                                                \
    [](const ClassFields &f, const ElfBuilder::Layout &l, uint64_t n) -> uint64_t {                \
        (void)f;                                                                                   \
        (void)l;                                                                                   \
        (void)n;                                                                                   \
        return (expr);                                                                             \
    }

const Damage kDamages[] = {
    {"magic 0", AT(0), 1, VALUE(0x7e)},
    {"magic 1", AT(1), 1, VALUE('e')},
    {"magic 3", AT(3), 1, VALUE('G')},
    {"class none", AT(4), 1, VALUE(0)},
    {"class 3", AT(4), 1, VALUE(3)},
    {"other class", AT(4), 1, VALUE(f.elf64 ? 1 : 2)},
    {"big-endian", AT(5), 1, VALUE(2)},
    {"byte order none", AT(5), 1, VALUE(0)},
    {"ident version 0", AT(6), 1, VALUE(0)},
    {"ident version 2", AT(6), 1, VALUE(2)},
    {"e_version 0", AT(20), 4, VALUE(0)},
    {"e_version 2", AT(20), 4, VALUE(2)},
    {"shentsize 0", AT(f.shentsize), 2, VALUE(0)},
    {"shentsize one less", AT(f.shentsize), 2, VALUE(l.shentsize - 1)},
    {"shentsize one more", AT(f.shentsize), 2, VALUE(l.shentsize + 1)},
    {"shentsize of the other class", AT(f.shentsize), 2, VALUE(f.elf64 ? 40 : 64)},
    {"shoff 0", AT(f.shoff), 0, VALUE(0)},
    {"shoff at the end", AT(f.shoff), 0, VALUE(n)},
    {"shoff one on", AT(f.shoff), 0, VALUE(l.shoff + 1)},
    {"shoff all ones", AT(f.shoff), 0, VALUE(f.elf64 ? ~0ull : 0xffffffffull)},
    {"shoff wraps with the table", AT(f.shoff), 0, VALUE((f.elf64 ? ~0ull : 0xffffffffull) - 8)},
    {"shnum one more", AT(f.shnum), 2, VALUE(l.shnum + 1)},
    {"shnum 0xfeff", AT(f.shnum), 2, VALUE(0xfeff)},
    {"shnum 0xffff", AT(f.shnum), 2, VALUE(0xffff)},
    {"shstrndx 0", AT(f.shstrndx), 2, VALUE(0)},
    {"shstrndx shnum", AT(f.shstrndx), 2, VALUE(l.shnum)},
    {"shstrndx reserved 0xff00", AT(f.shstrndx), 2, VALUE(0xff00)},
    {"shstrndx reserved 0xfffe", AT(f.shstrndx), 2, VALUE(0xfffe)},
    {"shstrndx xindex, link 0", AT(f.shstrndx), 2, VALUE(0xffff)},
    {"shstrndx names a PROGBITS section", AT(f.shstrndx), 2, VALUE(1)},
    {"name table type", AT(shdr(l, l.shstrndx) + 4), 4, VALUE(kShtProgbits)},
    {"name table size 0", AT(shdr(l, l.shstrndx) + f.shSize), 0, VALUE(0)},
    {"name table unterminated", AT(shdr(l, l.shstrndx) + f.shSize), 0, VALUE(l.shstrtabSize - 1)},
    {"name table past the end", AT(shdr(l, l.shstrndx) + f.shSize), 0,
     VALUE(n - l.shstrtabOffset + 1)},
    {"name table offset past the end", AT(shdr(l, l.shstrndx) + f.shOffset), 0, VALUE(n)},
    {"name table offset wraps", AT(shdr(l, l.shstrndx) + f.shOffset), 0,
     VALUE((f.elf64 ? ~0ull : 0xffffffffull) - 4)},
    {"name table offset and size wrap", AT(shdr(l, l.shstrndx) + f.shSize), 0,
     VALUE(f.elf64 ? ~0ull : 0xffffffffull)},
    {"name offset at the table's end", AT(shdr(l, 1)), 4, VALUE(l.shstrtabSize)},
    {"name offset far out", AT(shdr(l, 2)), 4, VALUE(0xffffffff)},
    {"section offset past the end", AT(shdr(l, 2) + f.shOffset), 0, VALUE(n + 1)},
    {"section size past the end", AT(shdr(l, 2) + f.shSize), 0, VALUE(n)},
    {"section offset wraps", AT(shdr(l, 2) + f.shOffset), 0,
     VALUE((f.elf64 ? ~0ull : 0xffffffffull) - 3)},
    {"section size wraps", AT(shdr(l, 2) + f.shSize), 0, VALUE(f.elf64 ? ~0ull : 0xffffffffull)},
    {"empty section offset past the end", AT(shdr(l, 4) + f.shOffset), 0, VALUE(n + 1)},
    // Every byte of a field counts: each value below is right in its low
    // bytes and wrong only above them.
    {"e_version with a high byte", AT(20), 4, VALUE(0x01000001)},
    {"e_version with its third byte", AT(20), 4, VALUE(0x00010001)},
    {"shentsize with its high byte", AT(f.shentsize), 2, VALUE(l.shentsize + 0x100)},
    {"shnum with its high byte", AT(f.shnum), 2, VALUE(l.shnum + 0x100)},
    {"shoff with its top bit", AT(f.shoff), 0, VALUE(l.shoff | topBit(f))},
    {"section offset with its top bit", AT(shdr(l, 2) + f.shOffset), 0,
     VALUE(l.sectionOffset[1] | topBit(f))},
    {"section size with its top bit", AT(shdr(l, 2) + f.shSize), 0,
     VALUE(kText.size() | topBit(f))},
    {"name table size with its top bit", AT(shdr(l, l.shstrndx) + f.shSize), 0,
     VALUE(l.shstrtabSize | topBit(f))},
    {"name offset with its top byte", AT(shdr(l, 1)), 4, VALUE(0x01000000)},
};

// Separate from Reader because its parameter is a pair of class and damage, giving each row a test
// in both classes.
class Damaged : public ::testing::TestWithParam<std::tuple<bool, Damage>> {};

TEST_P(Damaged, IsRefused) {
    const bool elf64 = std::get<0>(GetParam());
    const Damage &d = std::get<1>(GetParam());
    const ClassFields &f = elf64 ? kElf64 : kElf32;
    const ElfBuilder builder = sample(elf64);
    const ElfBuilder::Layout l = builder.layout();
    Bytes bytes = builder.build();
    const unsigned width = d.width != 0 ? d.width : f.addrWidth;
    const uint64_t at = d.offset(f, l);
    ASSERT_LE(at + width, bytes.size());
    patchLE(bytes, at, d.value(f, l, bytes.size()), width);
    for (GuardedAt where : kGuardedPlacements) {
        GuardedImage image(bytes, where);
        Loaded elf(image);
        EXPECT_EQ(elf.get(), nullptr) << guardedAtName(where);
    }
}

// Combines both classes with all rows, so a new row in kDamages needs no further registration.
INSTANTIATE_TEST_SUITE_P(Fields, Damaged,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kDamages)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, Damage>> &info) {
                             std::string name =
                                 std::string(std::get<0>(info.param) ? "elf64_" : "elf32_") +
                                 std::get<1>(info.param).what;
                             // GoogleTest does not accept spaces or punctuation in these names:
                             // "shstrndx xindex, link 0" becomes "elf32_shstrndx_xindex__link_0"
                             // for ELF32.
                             for (char &c : name) {
                                 // isalnum is undefined for negative values, which a plain char
                                 // can hold, hence the cast.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

// Damage that leaves a well-formed image: each must be loaded and answered
// correctly.
TEST_P(Reader, OverlapsAreAnsweredInPlace) {
    const ClassFields &f = fields();
    const ElfBuilder::Layout l = sample(GetParam()).layout();
    Bytes bytes = sample(GetParam()).build();
    // .text (2) covers the whole image, .tarn.stack.rv (1) aliases the
    // section header table, .empty (4) sits at the very end.
    patchLE(bytes, header(2) + f.shOffset, 0, f.addrWidth);
    patchLE(bytes, header(2) + f.shSize, bytes.size(), f.addrWidth);
    patchLE(bytes, header(1) + f.shOffset, l.shoff, f.addrWidth);
    patchLE(bytes, header(1) + f.shSize, uint64_t{l.shnum} * l.shentsize, f.addrWidth);
    patchLE(bytes, header(4) + f.shOffset, bytes.size(), f.addrWidth);
    GuardedImage image(bytes);
    Loaded elf(image);
    ASSERT_NE(elf.get(), nullptr);
    const TarnELFSection whole = tarnELFGetSection(elf.get(), ".text");
    EXPECT_EQ(whole.data, image.data());
    EXPECT_EQ(whole.size, bytes.size());
    const TarnELFSection table = tarnELFGetSection(elf.get(), ".tarn.stack.rv");
    EXPECT_EQ(table.data, image.data() + l.shoff);
    EXPECT_EQ(table.size, uint64_t(l.shnum) * l.shentsize);
    const TarnELFSection end = tarnELFGetSection(elf.get(), ".empty");
    EXPECT_EQ(end.data, image.data() + image.size());
    EXPECT_EQ(end.size, 0u);
}

uint64_t peekLE(const Bytes &bytes, uint64_t at, unsigned width) {
    uint64_t v = 0;
    for (unsigned b = width; b-- > 0;) {
        v = (v << 8) | bytes[at + b];
    }
    return v;
}

// Loads `bytes` set against the start and against the end of the pages
// around it; each must load exactly when `loads`, and `answers` checks the
// lookups of a loaded image.
void expectLoadsAgainstBothEdges(
    const Bytes &bytes, bool loads,
    const std::function<void(const GuardedImage &, TARNELF *)> &answers) {
    for (GuardedAt where : kGuardedPlacements) {
        SCOPED_TRACE(guardedAtName(where));
        GuardedImage image(bytes, where);
        Loaded elf(image);
        ASSERT_EQ(elf.get() != nullptr, loads);
        if (elf.get() != nullptr) {
            answers(image, elf.get());
        }
    }
}

// The name table moved to every offset of the image, with sizes that end
// it one byte short of, at and one byte past the image's end: it loads
// exactly when the format allows (bytes inside, last byte NUL, every name
// offset inside), and lookups then read the names there, the image's first
// byte and last byte included.
TEST_P(Reader, NameTableAtEveryOffset) {
    const ClassFields &f = fields();
    const ElfBuilder::Layout l = sample(GetParam()).layout();
    const Bytes good = sample(GetParam()).build();
    const uint64_t n = good.size();
    const uint64_t table = header(l.shstrndx);
    for (uint64_t offset = 0; offset <= n; ++offset) {
        for (uint64_t size : {uint64_t{0}, uint64_t{1}, uint64_t{2}, n - offset, n - offset + 1}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", size " << size);
            Bytes bytes = good;
            patchLE(bytes, table + f.shOffset, offset, f.addrWidth);
            patchLE(bytes, table + f.shSize, size, f.addrWidth);
            bool loads = size != 0 && offset + size <= n && bytes[offset + size - 1] == 0;
            for (uint32_t i = 1; i < l.shnum && loads; ++i) {
                loads = peekLE(bytes, header(i), 4) < size;
            }
            const uint64_t name1 = peekLE(bytes, header(1), 4);
            expectLoadsAgainstBothEdges(bytes, loads, [&](const GuardedImage &image, TARNELF *elf) {
                // Section 1 comes first, so its name finds it, whatever the
                // name now reads.
                const char *name = reinterpret_cast<const char *>(image.data() + offset + name1);
                const TarnELFSection first = tarnELFGetSection(elf, name);
                if (*name != '\0') {
                    EXPECT_EQ(first.data, image.data() + l.sectionOffset[0]);
                    EXPECT_EQ(first.size, 5u);
                } else {
                    EXPECT_EQ(first.data, nullptr);
                }
                EXPECT_EQ(tarnELFGetSection(elf, ".no such section").data, nullptr);
            });
        }
    }
}

// A section's bytes at every offset of the image, ending one byte short of,
// at and one byte past its end: answered in place exactly when inside.
TEST_P(Reader, SectionBytesAtEveryOffset) {
    const ClassFields &f = fields();
    const Bytes good = sample(GetParam()).build();
    const uint64_t n = good.size();
    for (uint64_t offset = 0; offset <= n + 1; ++offset) {
        const uint64_t rest = offset <= n ? n - offset : 0;
        for (uint64_t size : {uint64_t{0}, uint64_t{1}, rest, rest + 1}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", size " << size);
            Bytes bytes = good;
            patchLE(bytes, header(2) + f.shOffset, offset, f.addrWidth);
            patchLE(bytes, header(2) + f.shSize, size, f.addrWidth);
            expectLoadsAgainstBothEdges(
                bytes, offset + size <= n, [&](const GuardedImage &image, TARNELF *elf) {
                    const TarnELFSection text = tarnELFGetSection(elf, ".text");
                    EXPECT_EQ(text.data, image.data() + offset);
                    EXPECT_EQ(text.size, size);
                    EXPECT_EQ(tarnELFGetSectionSize(elf, ".text"), size);
                });
        }
    }
}

TEST_P(Reader, NobitsOffsetAndSizeAreNotBoundByTheImage) {
    const ClassFields &f = fields();
    Bytes bytes = sample(GetParam()).build();
    const uint64_t huge = GetParam() ? 0xfffffffffffffff0ull : 0xfffffff0ull;
    patchLE(bytes, header(3) + f.shOffset, huge, f.addrWidth);
    patchLE(bytes, header(3) + f.shSize, huge, f.addrWidth);
    GuardedImage image(bytes);
    Loaded elf(image);
    ASSERT_NE(elf.get(), nullptr);
    const TarnELFSection bss = tarnELFGetSection(elf.get(), ".bss");
    EXPECT_EQ(bss.data, nullptr);
    EXPECT_EQ(bss.size, huge);
}

TEST_P(Reader, NullSectionsAreSkippedUnchecked) {
    const ClassFields &f = fields();
    Bytes bytes = sample(GetParam()).build();
    // Turn the first .text into SHT_NULL with garbage: the second .text is found.
    patchLE(bytes, header(2) + 4, kShtNull, 4);
    patchLE(bytes, header(2) + f.shOffset, ~0ull, f.addrWidth);
    GuardedImage image(bytes);
    Loaded elf(image);
    ASSERT_NE(elf.get(), nullptr);
    const TarnELFSection text = tarnELFGetSection(elf.get(), ".text");
    ASSERT_NE(text.data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(text.data), text.size), "second");
}

TEST_P(Reader, ExtendedNumbering) {
    const ClassFields &f = fields();
    const ElfBuilder::Layout l = sample(GetParam()).layout();
    const Bytes good = sample(GetParam()).build();
    struct Row {
        const char *what;
        uint64_t shnum, size0, shstrndx, link0;
        bool loads;
    } const rows[] = {
        {"count in section 0", 0, l.shnum, l.shstrndx, 0, true},
        {"name index in section 0", l.shnum, 0, 0xffff, l.shstrndx, true},
        {"both in section 0", 0, l.shnum, 0xffff, l.shstrndx, true},
        {"count 0 in section 0", 0, 0, l.shstrndx, 0, false},
        {"count past the image", 0, 0x7fffffff, l.shstrndx, 0, false},
        {"count past the table", 0, l.shnum + 1, l.shstrndx, 0, false},
        {"name index out of range", l.shnum, 0, 0xffff, l.shnum, false},
        {"name index 0", l.shnum, 0, 0xffff, 0, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Bytes bytes = good;
        patchLE(bytes, f.shnum, r.shnum, 2);
        patchLE(bytes, f.shstrndx, r.shstrndx, 2);
        patchLE(bytes, l.shoff + f.shSize, r.size0, f.addrWidth);
        patchLE(bytes, l.shoff + f.shLink, r.link0, 4);
        for (GuardedAt where : kGuardedPlacements) {
            GuardedImage image(bytes, where);
            Loaded elf(image);
            EXPECT_EQ(elf.get() != nullptr, r.loads) << guardedAtName(where);
            if (elf.get() != nullptr) {
                EXPECT_EQ(tarnELFGetSection(elf.get(), ".tarn.stack.rv").size, 5u);
            }
        }
    }
}

// The sample with its section header table moved to its end and grown to
// `count` entries (extended numbering: e_shnum 0, the count in section 0),
// the added entries SHT_NULL but for entry `namesCopy`, a copy of the name
// table's header; e_shstrndx is `shstrndx`, section 0's sh_link `link0`.
Bytes withLongTable(const ClassFields &f, uint64_t count, uint64_t namesCopy, uint64_t shstrndx,
                    uint64_t link0) {
    const ElfBuilder::Layout l = sample(f.elf64).layout();
    Bytes bytes = sample(f.elf64).build();
    const uint64_t table = bytes.size();
    bytes.resize(table + count * l.shentsize, 0);
    std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(l.shoff), l.shnum * l.shentsize,
                bytes.begin() + static_cast<ptrdiff_t>(table));
    std::copy_n(
        bytes.begin() + static_cast<ptrdiff_t>(l.shoff + uint64_t{l.shstrndx} * l.shentsize),
        l.shentsize, bytes.begin() + static_cast<ptrdiff_t>(table + namesCopy * l.shentsize));
    patchLE(bytes, f.shoff, table, f.addrWidth);
    patchLE(bytes, f.shnum, 0, 2);
    patchLE(bytes, f.shstrndx, shstrndx, 2);
    patchLE(bytes, table + f.shSize, count, f.addrWidth);
    patchLE(bytes, table + f.shLink, link0, 4);
    return bytes;
}

// e_shstrndx names a section directly only below 0xff00: the reserved
// values are refused even where the table is long enough to hold a name
// table at that index, and the index 0 is refused even when section 0 is a
// copy of the name table's header. Through sh_link of section 0 (0xffff)
// any index in the table may name it, those at and above 0xff00 included.
TEST_P(Reader, ReservedAndZeroNameTableIndexes) {
    const ClassFields &f = fields();
    constexpr uint64_t kReserved = 0xff00;
    const struct {
        const char *what;
        uint64_t count, namesCopy, shstrndx, link0;
        bool loads;
    } rows[] = {
        {"reserved 0xff00 holding a name table", kReserved + 1, kReserved, kReserved, 0, false},
        {"reserved 0xff01 holding a name table", kReserved + 2, kReserved + 1, kReserved + 1, 0,
         false},
        {"0xfeff holding a name table", kReserved, kReserved - 1, kReserved - 1, 0, true},
        {"0xff00 through section 0", kReserved + 1, kReserved, 0xffff, kReserved, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        const Bytes bytes = withLongTable(f, r.count, r.namesCopy, r.shstrndx, r.link0);
        GuardedImage image(bytes);
        Loaded elf(image);
        EXPECT_EQ(elf.get() != nullptr, r.loads);
        if (elf.get() != nullptr) {
            EXPECT_EQ(tarnELFGetSection(elf.get(), ".tarn.stack.rv").size, 5u);
        }
    }
    const ElfBuilder::Layout l = sample(f.elf64).layout();
    for (const uint64_t shstrndx : {uint64_t{0}, uint64_t{l.shstrndx}}) {
        SCOPED_TRACE(testing::Message() << "section 0 a name table, e_shstrndx " << shstrndx);
        Bytes bytes = sample(f.elf64).build();
        std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(header(l.shstrndx)), l.shentsize,
                    bytes.begin() + static_cast<ptrdiff_t>(header(0)));
        patchLE(bytes, f.shstrndx, shstrndx, 2);
        GuardedImage image(bytes);
        Loaded elf(image);
        EXPECT_EQ(elf.get() != nullptr, shstrndx != 0);
    }
}

TEST_P(Reader, NoSectionTableIsRefused) {
    const ClassFields &f = fields();
    Bytes bytes = sample(GetParam()).build();
    patchLE(bytes, f.shoff, 0, f.addrWidth);
    patchLE(bytes, f.shnum, 0, 2);
    patchLE(bytes, f.shstrndx, 0, 2);
    GuardedImage image(bytes);
    Loaded elf(image);
    EXPECT_EQ(elf.get(), nullptr);
}

// An ELF64 image of ".text" and ".shstrtab" written byte by byte, its
// section header table at `shoff` (0 or 64): at 0 the table's entry 0 is
// the ELF header itself, and entries 1 and 2 are the same as at 64.
Bytes handWrittenElf64(uint64_t shoff) {
    const std::string names = std::string("\0.text\0.shstrtab\0", 17);
    const uint64_t table = 64;                         // where entries 1 and 2 start less 64
    const uint64_t namesAt = table + uint64_t{3} * 64; // after a table at 64
    const uint64_t textAt = namesAt + names.size();
    Bytes bytes(textAt + kText.size(), 0);
    const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 2, 1, 1};
    std::copy(std::begin(ident), std::end(ident), bytes.begin());
    patchLE(bytes, 16, 1, 2);     // e_type
    patchLE(bytes, 18, 0xf3, 2);  // e_machine
    patchLE(bytes, 20, 1, 4);     // e_version
    patchLE(bytes, 40, shoff, 8); // e_shoff
    patchLE(bytes, 52, 64, 2);    // e_ehsize
    patchLE(bytes, 58, 64, 2);    // e_shentsize
    patchLE(bytes, 60, 3, 2);     // e_shnum
    patchLE(bytes, 62, 2, 2);     // e_shstrndx
    const uint64_t text = shoff + 64;
    patchLE(bytes, text + 0, 1, 4); // ".text"
    patchLE(bytes, text + 4, kShtProgbits, 4);
    patchLE(bytes, text + 24, textAt, 8);
    patchLE(bytes, text + 32, kText.size(), 8);
    const uint64_t strtab = shoff + 128;
    patchLE(bytes, strtab + 0, 7, 4); // ".shstrtab"
    patchLE(bytes, strtab + 4, 3, 4); // SHT_STRTAB
    patchLE(bytes, strtab + 24, namesAt, 8);
    patchLE(bytes, strtab + 32, names.size(), 8);
    std::copy(names.begin(), names.end(), bytes.begin() + static_cast<ptrdiff_t>(namesAt));
    std::copy(kText.begin(), kText.end(), bytes.begin() + static_cast<ptrdiff_t>(textAt));
    return bytes;
}

// e_shoff 0 means no section header table, even when the bytes at offset 0
// would read as a well-formed one.
TEST(ReaderHandWritten, SectionTableOffsetZeroIsNoTable) {
    for (const uint64_t shoff : {uint64_t{64}, uint64_t{0}}) {
        SCOPED_TRACE(testing::Message() << "e_shoff " << shoff);
        const Bytes bytes = handWrittenElf64(shoff);
        GuardedImage image(bytes);
        Loaded elf(image);
        ASSERT_EQ(elf.get() != nullptr, shoff != 0);
        if (elf.get() != nullptr) {
            EXPECT_EQ(tarnELFGetSection(elf.get(), ".text").size, kText.size());
        }
    }
}

// The image is built before any failure is injected, so the failures concern the load and not the
// test's own setup.
TEST_P(Reader, HandleAllocationFailureGivesNull) {
    const Bytes bytes = sample(GetParam()).build();
    const long allocations = forEachAllocationFailure([&](long) {
        TARNELF *elf = tarnELFLoad(bytes.data(), static_cast<uint32_t>(bytes.size()));
        // The load may give null or a handle here, so the lookup is guarded, while the free below
        // runs in both cases.
        if (elf != nullptr) {
            EXPECT_NE(tarnELFGetSection(elf, ".text").data, nullptr);
        }
        tarnELFFree(elf);
    });
    // Pins the number of allocations, so a load that began to allocate more than its handle would
    // have to change this figure.
    EXPECT_EQ(allocations, 1);
    AllocInjector fail(0);
    EXPECT_EQ(tarnELFLoad(bytes.data(), static_cast<uint32_t>(bytes.size())), nullptr);
    // Confirms that the injected failure was really reached; otherwise a null from some other
    // cause would pass the check above.
    EXPECT_TRUE(fail.failed());
}

// Runs each Reader test once per class, with the class as the readable end of its name.
INSTANTIATE_TEST_SUITE_P(Classes, Reader, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "elf64" : "elf32");
                         });

} // namespace
} // namespace ci_test
