// Kernel creation keeps only the blocks its records hold (the four copies
// and a few hundred bytes of records and argument words), and the attribute
// walk allocates nothing, however large the input.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "decode/attribute_tags.h"
#include "decode/elf_attributes.h"
#include "fixtures/elf_builder.h"
#include "support/alloc_injector.h"
#include "tarn_ci_compiler.h"

namespace {

using ci_test::Bytes;
using ci_test::pattern;

constexpr uint32_t kShtRiscvAttributes = 0x70000003;
// Records and argument words on one side, the service handle on the other.
constexpr uint64_t kRecordSlack = 1024;

// Every section creation reads, sized from `budget`: .text half of it,
// .rodata a fifth, the local-data pieces a tenth and less (odd sizes, so
// the local image has gaps), and a section nothing reads.
Bytes kernelImage(uint64_t budget) {
    return ci_test::ElfBuilder()
        .section(".tarn.stack.rv", std::string("1024\n"))
        .section(".tarn.stack.vcu", std::string("512\n"))
        .section(".tarn.stack.vpu", std::string("256\n"))
        .section(".tarn.kernel.info", std::string("u32,f32p,s16,u64p,j64,s8,h32,u8p,f32,s32p\n"))
        .nobits(".bss", 4096)
        .nobits(".heap", 8192)
        .typed(".riscv.attributes", kShtRiscvAttributes, Bytes{116, 1, 122, 0x42, 123, 0})
        .section(".text", pattern(budget / 2, 1))
        .section(".rodata", pattern(budget / 5, 2))
        .section(".data", pattern(budget / 10 + 5, 3))
        .section(".tarn.map.data", pattern(budget / 20 + 3, 4))
        .section(".tarn.map.rodata", pattern(budget / 40, 5))
        .section(".unread", pattern(budget / 10, 6))
        .build();
}

struct Blocks {
    uint64_t allocatedBytes = 0;
    uint64_t heldBytes = 0;
    long held = 0;
};

// What the armed injector saw: every block, and those not given back.
Blocks blocksOf(const ci_test::AllocInjector &injector) {
    Blocks b;
    size_t nEvents = 0;
    size_t nReleases = 0;
    const ci_test::AllocEvent *events = injector.events(&nEvents);
    const ci_test::ReleaseEvent *releases = injector.releases(&nReleases);
    ci_test::AllocPause pause;
    std::set<const void *> released;
    for (size_t i = 0; i < nReleases; ++i) {
        released.insert(releases[i].block);
    }
    for (size_t i = 0; i < nEvents; ++i) {
        b.allocatedBytes += events[i].size;
        if (released.count(injector.block(i)) == 0) {
            b.heldBytes += events[i].size;
            ++b.held;
        }
    }
    return b;
}

class CreationMemory : public testing::TestWithParam<uint64_t> {};

TEST_P(CreationMemory, KeepsOnlyTheCopiesAndItsRecords) {
    const Bytes image = kernelImage(GetParam());
    // Open the service and resolve its entry points outside the count.
    CiLinkOut *warm = nullptr;
    ASSERT_EQ(_ciCreateKernelWithBinary(image.data(), image.size(), &warm), 1);
    ciFreeLinkOut(&warm);

    CiLinkOut *out = nullptr;
    int32_t result = 0;
    long allocations = 0;
    Blocks b;
    {
        ci_test::AllocInjector injector;
        result = _ciCreateKernelWithBinary(image.data(), image.size(), &out);
        allocations = injector.count();
        b = blocksOf(injector);
    }
    ASSERT_EQ(result, 1);
    ASSERT_LE(allocations, 4096) << "every block recorded";
    const CiBuffer text = ciGetLinkOutInstrBuf(out);
    const CiBuffer rodata = ciGetLinkOutConstPool(out);
    const CiBuffer local = ciGetLinkOutLocal(out);
    EXPECT_EQ(ciGetLinkOutELFSize(out), image.size());
    EXPECT_EQ(text.size, GetParam() / 2);
    EXPECT_EQ(rodata.size, GetParam() / 5);
    const uint64_t copies = uint64_t{image.size()} + text.size + rodata.size + local.size;

    // The records and the four copies: no second copy of anything.
    EXPECT_EQ(b.held, 12) << "of " << allocations << " allocations";
    EXPECT_GE(b.heldBytes, copies);
    EXPECT_LE(b.heldBytes, copies + kRecordSlack);
    // Given back inside the call: the service handle only.
    EXPECT_LE(b.allocatedBytes - b.heldBytes, kRecordSlack);
    ciFreeLinkOut(&out);
}

// Images of about 16 KiB and 16 MiB.
INSTANTIATE_TEST_SUITE_P(Sizes, CreationMemory,
                         testing::Values(uint64_t{16} << 10, uint64_t{16} << 20),
                         [](const testing::TestParamInfo<uint64_t> &info) {
                             return info.param < (uint64_t{1} << 20) ? std::string("16KiB")
                                                                     : std::string("16MiB");
                         });

// Whichever allocation fails, the creation gives back every block it took
// (records, copies, argument words and the service's handle); an accepted
// one gives them back at its release.
TEST(CreationMemory, EveryAllocationFailureGivesBackEverything) {
    const Bytes image = kernelImage(uint64_t{1} << 10);
    CiLinkOut *warm = nullptr;
    ASSERT_EQ(_ciCreateKernelWithBinary(image.data(), image.size(), &warm), 1);
    ciFreeLinkOut(&warm);

    long failures = 0;
    for (long failAt = 0;; ++failAt) {
        SCOPED_TRACE(testing::Message() << "allocation " << failAt << " fails");
        CiLinkOut *out = nullptr;
        int32_t result = 0;
        bool reached = false;
        long unreleased = 0;
        {
            ci_test::AllocInjector injector(failAt);
            result = _ciCreateKernelWithBinary(image.data(), image.size(), &out);
            reached = injector.failed();
            ciFreeLinkOut(&out);
            unreleased = injector.unreleased();
        }
        EXPECT_EQ(result, reached ? 0 : 1);
        EXPECT_EQ(unreleased, 0);
        if (!reached || HasFailure()) {
            break;
        }
        ++failures;
    }
    EXPECT_GE(failures, 12) << "each of the records and copies failed once";
}

// Every kept tag of the rows, each a one-byte ULEB128 (below 128).
std::vector<uint8_t> keptTags() {
    static_assert(ci_compiler::attribute_tags_detail::kRuledTagLimit <= 128,
                  "a kept tag may take more than one ULEB128 byte");
    std::vector<uint8_t> tags;
    for (const ci_compiler::AttributeTagRow &row : ci_compiler::kAttributeTags) {
        if (row.follows == ci_compiler::AttributeEntryKind::Kept) {
            tags.push_back(static_cast<uint8_t>(row.tag));
        }
    }
    return tags;
}

TEST(AttributeWalkMemory, AllocatesNothingForAnySize) {
    for (size_t pairs : {size_t{8}, size_t{64} * 1024}) {
        SCOPED_TRACE(testing::Message() << pairs << " tag/value pairs");
        const std::vector<uint8_t> kept = keptTags();
        ASSERT_FALSE(kept.empty());
        Bytes section;
        for (size_t i = 0; i < pairs; ++i) {
            section.push_back(kept[i % kept.size()]);
            section.push_back(static_cast<uint8_t>(i & 0x7f));
        }
        long allocations = -1;
        bool empty = true;
        {
            ci_test::AllocInjector injector;
            const ci_compiler::AttributeMap map =
                ci_compiler::parseAttributeSection(section.data(), section.size());
            allocations = injector.count();
            empty = map.empty();
        }
        EXPECT_FALSE(empty);
        EXPECT_EQ(allocations, 0);
    }
}

} // namespace
