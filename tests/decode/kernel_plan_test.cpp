// The plan of reading a kernel binary, over answers made up here: which
// sections it asks for and in what order, what the caller does after each
// answer, which check refuses a binary (section, offset, reason), and the
// sizes of an accepted one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "decode/kernel_plan.h"
#include "support/decode_texts.h"

namespace {

using ci_compiler::KernelPlan;
using ci_compiler::KernelRefusal;
using ci_compiler::KernelSection;
using ci_compiler::KernelSectionRow;
using ci_compiler::KernelStep;
using ci_compiler::SectionQuery;

TarnELFSection text(const char *bytes) {
    return {reinterpret_cast<const uint8_t *>(bytes), strlen(bytes)};
}

const uint8_t kAttributes[] = {0x74, 0x01}; // tag 116, value 1: CI_EXFB_HAS_EDMA
const uint8_t kBytes[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// One answer per section, in asking order: a binary that is accepted.
struct Answers {
    TarnELFSection of[ci_compiler::kKernelSectionCount] = {
        text("1000\n"),     // .tarn.stack.rv
        text("2000"),       // .tarn.stack.vcu
        text("30"),         // .tarn.stack.vpu
        text("u32,f32p\n"), // .tarn.kernel.info
        {nullptr, 5},       // .bss (size only)
        {nullptr, 7},       // .heap (size only)
        {kAttributes, sizeof kAttributes},
        {kBytes, 4},  // .text
        {kBytes, 0},  // .rodata: present, empty
        {kBytes, 5},  // .data
        {kBytes, 12}, // .tarn.map.data
        {kBytes, 3},  // .tarn.map.rodata
    };
    TarnELFSection &operator[](KernelSection section) { return of[static_cast<size_t>(section)]; }
};

// Runs the plan the way the inspector does, recording the names asked for.
KernelPlan run(bool loaded, const Answers &answers, std::vector<std::string> *asked) {
    return ci_compiler::readKernelPlan(loaded, [&](const KernelSectionRow &row) {
        asked->push_back(row.name);
        const TarnELFSection answer = answers.of[static_cast<size_t>(row.section)];
        if (row.query == SectionQuery::SizeOnly) {
            EXPECT_EQ(answer.data, nullptr) << row.name;
        }
        return answer;
    });
}

const std::vector<std::string> kAskingOrder = {
    ".tarn.stack.rv", ".tarn.stack.vcu", ".tarn.stack.vpu",   ".tarn.kernel.info",
    ".bss",           ".heap",           ".riscv.attributes", ".text",
    ".rodata",        ".data",           ".tarn.map.data",    ".tarn.map.rodata",
};

TEST(KernelPlan, AcceptedBinaryStepsAndSizes) {
    Answers answers;
    KernelPlan plan;
    EXPECT_EQ(plan.next(), nullptr); // nothing before the load
    ASSERT_EQ(plan.loaded(true), KernelStep::Ask);
    const KernelStep expected[] = {
        KernelStep::Ask,          KernelStep::Ask,
        KernelStep::MakeFunction, KernelStep::ParseSignature,
        KernelStep::Ask,          KernelStep::Ask,
        KernelStep::Ask,          KernelStep::CopySection,
        KernelStep::CopySection,  KernelStep::Ask,
        KernelStep::Ask,          KernelStep::BuildLocalImage,
    };
    std::vector<std::string> asked;
    for (const KernelStep step : expected) {
        const KernelSectionRow *row = plan.next();
        ASSERT_NE(row, nullptr);
        asked.push_back(row->name);
        EXPECT_EQ(plan.take(answers[row->section]), step) << row->name;
    }
    EXPECT_EQ(asked, kAskingOrder);
    EXPECT_EQ(plan.next(), nullptr);
    EXPECT_TRUE(plan.accepted());
    EXPECT_FALSE(plan.refused());
    EXPECT_EQ(plan.take(answers[KernelSection::Text]), KernelStep::Ask); // nothing more to take

    EXPECT_EQ(std::string(plan.signatureText(), plan.signatureSize()), "u32,f32p");
    EXPECT_EQ(plan.stackValue(0), 1000);
    EXPECT_EQ(plan.stackValue(1), 2000);
    EXPECT_EQ(plan.stackValue(2), 30);
    EXPECT_EQ(plan.exeInfoFlag(), uint64_t{CI_EXFB_HAS_ASYNC_COPY | CI_EXFB_HAS_EDMA});
    EXPECT_TRUE(plan.attributes().has(116));
    EXPECT_EQ(plan.attributeStop().entries, 1u);
    // .data 5 bytes, .tarn.map.data 12: offsets 8 and 24, 27 bytes in all.
    EXPECT_EQ(plan.localImage().offset[0], 0u);
    EXPECT_EQ(plan.localImage().offset[1], 8u);
    EXPECT_EQ(plan.localImage().offset[2], 24u);
    EXPECT_EQ(plan.localImage().size, 27u);
    const ci_compiler::KernelSizes sizes = plan.sizes();
    EXPECT_EQ(sizes.rvStackSize, 5632u);  // ((1000 + 200 + 128) & ~127) + 4352
    EXPECT_EQ(sizes.vcuStackSize, 2432u); // ((2000 + 400) & ~127) + 128
    EXPECT_EQ(sizes.vpuStackSize, 40u);   // ((30 + 6) & ~3) + 4
    EXPECT_EQ(sizes.localSize, 56u);      // 28, then ((28 + 5 + 15) & ~15) + 7, up to 4
    EXPECT_EQ(sizes.asyncCopySize, 8u);
    const ci_compiler::KernelCopySizes copies = plan.copySizes();
    EXPECT_EQ(copies.textSize, 4u);
    EXPECT_EQ(copies.rodataSize, 0u);
    EXPECT_EQ(copies.localImageSize, 27u);
}

// A kernel-info section without bytes and of size 0 is the empty text; a
// missing attribute section gives the all-ones flag word.
TEST(KernelPlan, MissingOptionalSectionsAreNoFault) {
    Answers answers;
    answers[KernelSection::KernelInfo] = {nullptr, 0};
    answers[KernelSection::Attributes] = {nullptr, 0};
    answers[KernelSection::Text] = {nullptr, 0};
    answers[KernelSection::Data] = {nullptr, 0};
    answers[KernelSection::MapData] = {nullptr, 0};
    std::vector<std::string> asked;
    const KernelPlan plan = run(true, answers, &asked);
    EXPECT_TRUE(plan.accepted());
    EXPECT_EQ(plan.signatureSize(), 0u);
    EXPECT_EQ(plan.exeInfoFlag(), UINT64_MAX);
    EXPECT_EQ(plan.sizes().asyncCopySize, 8u);
    EXPECT_EQ(plan.localImage().offset[2], 0u); // only .tarn.map.rodata: at 0
    EXPECT_EQ(plan.localImage().size, 3u);
}

struct RefusalCase {
    const char *name;
    void (*change)(Answers &);
    KernelRefusal reason;
    KernelSection section;
    size_t asked; // sections asked for before the refusal
    bool hasOffset;
    uint64_t offset;
    ci_compiler::StackTextFault stackFault;
    size_t messageTextSize; // BadStackText: what the message prints of the text
};

using Fault = ci_compiler::StackTextFault;
constexpr Fault kNoFault = Fault::None;

const RefusalCase kRefusals[] = {
    // All three stack sections are asked for first: a missing one wins over
    // an earlier bad text, and refuses without a message.
    {"vcu_missing_after_bad_rv",
     [](Answers &a) {
         a[KernelSection::StackRv] = text("+1");
         a[KernelSection::StackVcu] = {nullptr, 0};
     },
     KernelRefusal::NoStackText, KernelSection::StackVcu, 3, false, 0, kNoFault, 0},
    {"vpu_nobits",
     [](Answers &a) {
         a[KernelSection::StackVpu] = {nullptr, 16};
     },
     KernelRefusal::NoStackText, KernelSection::StackVpu, 3, false, 0, kNoFault, 0},
    // The first bad text, SPU then VCU then VPU, refuses with its message.
    {"rv_sign",
     [](Answers &a) {
         a[KernelSection::StackRv] = text("+100");
         a[KernelSection::StackVpu] = text("x");
     },
     KernelRefusal::BadStackText, KernelSection::StackRv, 3, true, 0, Fault::NotADigit, 4},
    {"vpu_crlf", [](Answers &a) { a[KernelSection::StackVpu] = text("12\r\n"); },
     KernelRefusal::BadStackText, KernelSection::StackVpu, 3, true, 2, Fault::NotADigit, 3},
    {"vcu_too_large", [](Answers &a) { a[KernelSection::StackVcu] = text("2147483648\n"); },
     KernelRefusal::BadStackText, KernelSection::StackVcu, 3, true, 9, Fault::TooLarge, 10},
    {"rv_only_line_feed", [](Answers &a) { a[KernelSection::StackRv] = text("\n"); },
     KernelRefusal::BadStackText, KernelSection::StackRv, 3, true, 0, Fault::Empty, 0},
    {"kernel_info_size_without_bytes",
     [](Answers &a) {
         a[KernelSection::KernelInfo] = {nullptr, 9};
     },
     KernelRefusal::SizeWithoutBytes, KernelSection::KernelInfo, 4, false, 0, kNoFault, 0},
    {"text_size_without_bytes",
     [](Answers &a) {
         a[KernelSection::Text] = {nullptr, 4};
     },
     KernelRefusal::SizeWithoutBytes, KernelSection::Text, 8, false, 0, kNoFault, 0},
    {"rodata_size_without_bytes",
     [](Answers &a) {
         a[KernelSection::Rodata] = {nullptr, 1};
     },
     KernelRefusal::SizeWithoutBytes, KernelSection::Rodata, 9, false, 0, kNoFault, 0},
    // The three pieces are all asked for before any is checked.
    {"map_data_size_without_bytes",
     [](Answers &a) {
         a[KernelSection::MapData] = {nullptr, 12};
     },
     KernelRefusal::SizeWithoutBytes, KernelSection::MapData, 12, false, 0, kNoFault, 0},
    {"local_image_overflows",
     [](Answers &a) {
         a[KernelSection::Data] = {kBytes, UINT64_MAX - 3};
     },
     KernelRefusal::LocalImageTooLarge, KernelSection::MapRodata, 12, false, 0, kNoFault, 0},
};

// Names the case in test output instead of dumping its bytes, padding included.
void PrintTo(const RefusalCase &c, std::ostream *os) {
    *os << c.name;
}

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, SectionOffsetAndReason) {
    const RefusalCase &c = GetParam();
    Answers answers;
    c.change(answers);
    std::vector<std::string> asked;
    KernelPlan plan = run(true, answers, &asked);
    EXPECT_TRUE(plan.refused());
    EXPECT_FALSE(plan.accepted());
    EXPECT_EQ(plan.next(), nullptr);
    EXPECT_EQ(asked, std::vector<std::string>(kAskingOrder.begin(),
                                              kAskingOrder.begin() +
                                                  static_cast<std::ptrdiff_t>(c.asked)));
    const ci_compiler::KernelPlanRefusal &refusal = plan.refusal();
    EXPECT_EQ(refusal.reason, c.reason);
    EXPECT_EQ(refusal.section, c.section);
    EXPECT_EQ(refusal.hasOffset, c.hasOffset);
    EXPECT_EQ(refusal.offset, c.offset);
    if (c.reason == KernelRefusal::BadStackText) {
        EXPECT_EQ(refusal.stackText.fault, c.stackFault);
        EXPECT_EQ(refusal.stackText.textSize, c.messageTextSize);
        EXPECT_NE(ci_compiler::stackSizeRow(refusal.section), nullptr);
    }
    // A refused plan takes nothing more.
    EXPECT_EQ(plan.take(answers[KernelSection::Text]), KernelStep::Refused);
    EXPECT_EQ(plan.next(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Binaries, Refusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase> &info) {
                             return std::string(info.param.name);
                         });

// Actions that record every service call and step, and fail the step
// `failAt` (KernelStep::Ask: none).
struct Recorder {
    const Answers &answers;
    KernelStep failAt;
    std::vector<std::string> events;

    TarnELFSection section(const KernelSectionRow &row) {
        events.push_back(std::string("bytes ") + row.name);
        return answers.of[static_cast<size_t>(row.section)];
    }
    uint64_t sectionSize(const KernelSectionRow &row) {
        events.push_back(std::string("size ") + row.name);
        return answers.of[static_cast<size_t>(row.section)].size;
    }
    bool act(KernelStep step, const KernelSectionRow &row, const KernelPlan &) {
        static const char *const kNames[] = {"ask",   "refused", "function",
                                             "parse", "copy",    "local image"};
        events.push_back(std::string(kNames[static_cast<size_t>(step)]) + " after " + row.name);
        return step != failAt;
    }
};

// What kernel creation does, call by call, written from the format: the
// service call of each section in asking order, and each step as soon as
// its sections are in.
const std::vector<std::string> kCreationEvents = {
    "bytes .tarn.stack.rv",
    "bytes .tarn.stack.vcu",
    "bytes .tarn.stack.vpu",
    "function after .tarn.stack.vpu",
    "bytes .tarn.kernel.info",
    "parse after .tarn.kernel.info",
    "size .bss",
    "size .heap",
    "bytes .riscv.attributes",
    "bytes .text",
    "copy after .text",
    "bytes .rodata",
    "copy after .rodata",
    "bytes .data",
    "bytes .tarn.map.data",
    "bytes .tarn.map.rodata",
    "local image after .tarn.map.rodata",
};

TEST(KernelPlanExecutor, CallsAndStepsInOrder) {
    Answers answers;
    Recorder recorder{answers, KernelStep::Ask, {}};
    KernelPlan plan;
    EXPECT_EQ(ci_compiler::executeKernelPlan(plan, true, recorder),
              ci_compiler::KernelPlanEnd::Accepted);
    EXPECT_EQ(recorder.events, kCreationEvents);
    EXPECT_TRUE(plan.accepted());
    EXPECT_EQ(plan.sizes().localSize, 56u);
}

// A failed step ends the run at once: nothing more is asked for or done,
// and the plan refuses nothing (its checks passed; the caller failed).
TEST(KernelPlanExecutor, FailedStepStopsTheRun) {
    const KernelStep steps[] = {KernelStep::MakeFunction, KernelStep::ParseSignature,
                                KernelStep::CopySection, KernelStep::BuildLocalImage};
    for (const KernelStep failAt : steps) {
        Answers answers;
        Recorder recorder{answers, failAt, {}};
        KernelPlan plan;
        EXPECT_EQ(ci_compiler::executeKernelPlan(plan, true, recorder),
                  ci_compiler::KernelPlanEnd::Stopped);
        ASSERT_FALSE(recorder.events.empty());
        const auto end =
            std::find(kCreationEvents.begin(), kCreationEvents.end(), recorder.events.back());
        ASSERT_NE(end, kCreationEvents.end());
        EXPECT_EQ(recorder.events, std::vector<std::string>(kCreationEvents.begin(), end + 1));
        EXPECT_FALSE(plan.refused());
    }
}

TEST(KernelPlanExecutor, RefusedRunDoesNoStepAfterTheRefusal) {
    Answers answers;
    answers[KernelSection::Text] = {nullptr, 4};
    Recorder recorder{answers, KernelStep::Ask, {}};
    KernelPlan plan;
    EXPECT_EQ(ci_compiler::executeKernelPlan(plan, true, recorder),
              ci_compiler::KernelPlanEnd::Refused);
    EXPECT_EQ(recorder.events.back(), "bytes .text");
    EXPECT_EQ(plan.refusal().section, KernelSection::Text);

    Recorder unloaded{answers, KernelStep::Ask, {}};
    KernelPlan none;
    EXPECT_EQ(ci_compiler::executeKernelPlan(none, false, unloaded),
              ci_compiler::KernelPlanEnd::Refused);
    EXPECT_TRUE(unloaded.events.empty());
}

// The rules a table of sections must keep for the plan, each broken by one
// small table.
using ci_compiler::SectionGroup;
using ci_compiler::SectionTableFault;
using ci_compiler::SectionUse;
using Row = KernelSectionRow;
constexpr SectionQuery B = SectionQuery::Bytes;
constexpr SectionQuery S = SectionQuery::SizeOnly;
constexpr SectionGroup kOwnGroup = static_cast<SectionGroup>(100);

// kKernelSections with one change made by `edit`.
struct Table {
    Row rows[ci_compiler::kKernelSectionCount];
};
template <class Edit> constexpr SectionTableFault faultOf(Edit edit) {
    Table table{};
    for (size_t i = 0; i < ci_compiler::kKernelSectionCount; ++i) {
        table.rows[i] = ci_compiler::kKernelSections[i];
    }
    edit(table.rows);
    return ci_compiler::sectionTableFault(table.rows);
}
constexpr void swapRows(Row *rows, size_t a, size_t b) {
    const Row kept = rows[a];
    rows[a] = rows[b];
    rows[b] = kept;
}

static_assert(faultOf([](Row *) {}) == SectionTableFault::None);
// Rows swapped inside a group keep every rule.
static_assert(faultOf([](Row *r) { swapRows(r, 0, 1); }) == SectionTableFault::None);
static_assert(faultOf([](Row *r) { swapRows(r, 9, 10); }) == SectionTableFault::None);
static_assert(faultOf([](Row *r) { swapRows(r, 4, 5); }) == SectionTableFault::None);
// Whole groups may move, as long as the function comes before the signature.
static_assert(faultOf([](Row *r) { swapRows(r, 7, 8); }) == SectionTableFault::None);
static_assert(faultOf([](Row *r) { swapRows(r, 3, 6); }) == SectionTableFault::None);

// kKernelSections with one row more: a copy of row `repeated` at its end.
constexpr SectionTableFault faultWithRowRepeated(size_t repeated) {
    Row rows[ci_compiler::kKernelSectionCount + 1] = {};
    for (size_t i = 0; i < ci_compiler::kKernelSectionCount; ++i) {
        rows[i] = ci_compiler::kKernelSections[i];
    }
    rows[ci_compiler::kKernelSectionCount] = rows[repeated];
    return ci_compiler::sectionTableFault(rows);
}

struct TableCase {
    const char *name;
    SectionTableFault got;
    SectionTableFault want;
};
const TableCase kTables[] = {
    {"stack_group_split", faultOf([](Row *r) { swapRows(r, 2, 3); }),
     SectionTableFault::GroupSplit},
    {"piece_moved_into_copies", faultOf([](Row *r) { swapRows(r, 8, 9); }),
     SectionTableFault::GroupSplit},
    {"signature_first", faultOf([](Row *r) {
         const Row info = r[3];
         r[3] = r[2];
         r[2] = r[1];
         r[1] = r[0];
         r[0] = info;
     }),
     SectionTableFault::SignatureBeforeStacks},
    {"section_twice", faultOf([](Row *r) { r[8].section = KernelSection::Text; }),
     SectionTableFault::SectionNotOnce},
    // Every section still has a row: the last one is there twice.
    {"last_row_repeated", faultWithRowRepeated(ci_compiler::kKernelSectionCount - 1),
     SectionTableFault::SectionNotOnce},
    {"copies_one_group", faultOf([](Row *r) { r[8].group = SectionGroup::Code; }),
     SectionTableFault::SingleRowUseGathered},
    {"group_mixes_uses", faultOf([](Row *r) { r[5].use = SectionUse::Copied; }),
     SectionTableFault::GroupMixesUses},
    {"stack_text_size_only", faultOf([](Row *r) { r[1].query = S; }),
     SectionTableFault::WrongQuery},
    {"local_size_with_bytes", faultOf([](Row *r) { r[4].query = B; }),
     SectionTableFault::WrongQuery},
    // A group of its own for one row.
    {"pieces_two_groups", faultOf([](Row *r) { r[11].group = kOwnGroup; }),
     SectionTableFault::UseNotOneGroup},
    {"stack_texts_two_groups", faultOf([](Row *r) { r[0].group = kOwnGroup; }),
     SectionTableFault::UseNotOneGroup},
    {"vpu_text_copied", faultOf([](Row *r) {
         r[2].use = SectionUse::Copied;
         r[2].group = kOwnGroup;
     }),
     SectionTableFault::StackRowsDiffer},
    {"copy_without_destination",
     faultOf([](Row *r) { r[8].destination = ci_compiler::CopyDestination::None; }),
     SectionTableFault::CopyWithoutDestination},
    {"piece_with_destination",
     faultOf([](Row *r) { r[9].destination = ci_compiler::CopyDestination::ConstPool; }),
     SectionTableFault::CopyWithoutDestination},
    {"copies_one_destination",
     faultOf([](Row *r) { r[8].destination = ci_compiler::CopyDestination::Code; }),
     SectionTableFault::DestinationTwice},
};

TEST(KernelSectionTable, BrokenRulesAreNamed) {
    for (const TableCase &c : kTables) {
        EXPECT_EQ(c.got, c.want) << c.name;
    }
}

// The local size from the .bss and .heap sizes, computed by hand from the
// rule: L = ((R + bss + 15) AND NOT 15) + heap, rounded up to 4, R the
// image's length (27 here) rounded up to 4, each size cut to 32 bits and
// every sum wrapping in 32 bits. .bss is rounded with the image, .heap is
// not, so the two cannot trade places.
TEST(KernelPlan, LocalSizeFromBssAndHeap) {
    constexpr uint64_t k32 = uint64_t{1} << 32;
    const struct {
        uint64_t bss, heap;
        uint32_t localSize;
    } rows[] = {
        {1, 16, 48},            // 29 -> 32, + 16
        {16, 1, 52},            // 44 -> 48, + 1 -> 49 -> 52
        {4, 0, 32},             // 32 exactly
        {5, 0, 48},             // 33 -> 48
        {0, 3, 36},             // 28 -> 32, + 3 -> 35 -> 36
        {k32 + 16, 1, 52},      // .bss cut to 16
        {1, k32 + 16, 48},      // .heap cut to 16
        {0xFFFFFFF0u, 0, 16},   // 28 + 0xFFFFFFF0 wraps to 12 -> 16
        {0, 0xFFFFFFFEu, 0x20}, // 32 + 0xFFFFFFFE wraps to 30 -> 32
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << ".bss " << r.bss << ", .heap " << r.heap);
        Answers answers;
        answers[KernelSection::Bss] = {nullptr, r.bss};
        answers[KernelSection::Heap] = {nullptr, r.heap};
        std::vector<std::string> asked;
        const KernelPlan plan = run(true, answers, &asked);
        ASSERT_TRUE(plan.accepted());
        ASSERT_EQ(plan.copySizes().localImageSize, 27u);
        EXPECT_EQ(plan.sizes().localSize, r.localSize);
    }
}

// The local-data image's layout at the edge of 64 bits, written from the
// rule: each piece but the last starts at the next multiple of 8 after the
// one before it ends, the last is not rounded, and a layout whose length
// does not fit in 64 bits is refused.
TEST(LocalImageLayout, LengthsMetAtTheEdgeOf64Bits) {
    constexpr uint64_t kTop = UINT64_MAX;
    const struct {
        const char *what;
        uint64_t sizes[3]; // .data, .tarn.map.data, .tarn.map.rodata
        bool fits;
        uint64_t offset1, offset2, size;
    } rows[] = {
        {"first piece rounds to the last multiple of 8",
         {kTop - 7, 0, 7},
         true,
         kTop - 7,
         kTop - 7,
         kTop},
        {"first piece rounds past 64 bits", {kTop - 6, 0, 0}, false, 0, 0, 0},
        {"second piece rounds to the last multiple of 8",
         {0, kTop - 7, 7},
         true,
         0,
         kTop - 7,
         kTop},
        {"last piece fills 64 bits unrounded", {8, 0, kTop - 8}, true, 8, 8, kTop},
        {"last piece one byte past", {8, 0, kTop - 7}, false, 0, 0, 0},
        {"two rounded pieces wrap to 0", {kTop - 7, 8, 0}, false, 0, 0, 0},
        {"three pieces wrap past", {16, 16, kTop - 31}, false, 0, 0, 0},
        {"three pieces fill 64 bits", {16, 16, kTop - 32}, true, 16, 32, kTop},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        ci_compiler::LocalImageLayout layout{{1, 1, 1}, 1};
        ASSERT_EQ(ci_compiler::kLocalImagePieceCount, 3u);
        EXPECT_EQ(ci_compiler::localImageLayout(r.sizes, &layout), r.fits);
        if (r.fits) {
            EXPECT_EQ(layout.offset[0], 0u);
            EXPECT_EQ(layout.offset[1], r.offset1);
            EXPECT_EQ(layout.offset[2], r.offset2);
            EXPECT_EQ(layout.size, r.size);
        }
        // Through the plan: accepted, or refused after the last piece.
        Answers answers;
        answers[KernelSection::Data] = {kBytes, r.sizes[0]};
        answers[KernelSection::MapData] = {kBytes, r.sizes[1]};
        answers[KernelSection::MapRodata] = {kBytes, r.sizes[2]};
        std::vector<std::string> asked;
        const KernelPlan plan = run(true, answers, &asked);
        EXPECT_EQ(plan.accepted(), r.fits);
        if (!r.fits) {
            EXPECT_EQ(plan.refusal().reason, KernelRefusal::LocalImageTooLarge);
            EXPECT_EQ(plan.refusal().section, KernelSection::MapRodata);
        }
    }
}

TEST(KernelPlan, NoHandleAsksForNothing) {
    Answers answers;
    std::vector<std::string> asked;
    const KernelPlan plan = run(false, answers, &asked);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(plan.refused());
    EXPECT_EQ(plan.refusal().reason, KernelRefusal::NotLoaded);
}

} // namespace
