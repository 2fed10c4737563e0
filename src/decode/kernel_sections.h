// The sections of a kernel binary that the library reads, in the order that
// kernel creation first asks for them, what the plan of reading a kernel
// does with each, and the texts of its stack-size message. Every reader of
// these names and texts (kernel creation, the attribute probes, the
// inspector) takes them from here.
#ifndef CI_KERNEL_SECTIONS_H
#define CI_KERNEL_SECTIONS_H

#include <stddef.h>

namespace ci_compiler {

// One per row of kKernelSections; the row's place in the table, not the
// enumerator's value, is the asking order.
enum class KernelSection : unsigned char {
    StackRv,
    StackVcu,
    StackVpu,
    KernelInfo,
    Bss,
    Heap,
    Attributes,
    Text,
    Rodata,
    Data,
    MapData,
    MapRodata,
};
constexpr size_t kKernelSectionKinds = static_cast<size_t>(KernelSection::MapRodata) + 1;

// Which service call asks for a section.
enum class SectionQuery : unsigned char {
    Bytes,   // tarnELFGetSection: the bytes and their size
    SizeOnly // tarnELFGetSectionSize: the size alone
};

// What the plan does with a section, and so which check its group gets.
enum class SectionUse : unsigned char {
    StackText,       // a stack-size text (kStackSizes): it must have bytes and be a decimal
                     // integer; the texts are read in table order, the first bad one named
    Signature,       // the kernel-info text: the argument tokens
    SizeOfLocal,     // its size (low 32 bits) adds to the local size
    Attributes,      // the build attributes, folded into the flag word
    Copied,          // copied whole into the link image
    LocalImagePiece, // one piece of the local-data image, in image order
};

// The rows the plan checks together: a group's check runs when its last row
// is answered, over all its rows, and then the caller does the group's step
// (make the function, parse the signature, copy the section, build the
// local-data image). The rows of a group stand together and share one use.
enum class SectionGroup : unsigned char {
    StackTexts,
    KernelInfo,
    LocalSizes,
    Attributes,
    Code,
    ConstPool,
    LocalImage,
};

// Where a copied section's bytes go in the link image. Each copied row
// names its own, so no code picks a block by a row's place.
enum class CopyDestination : unsigned char {
    None,      // not copied
    Code,      // the image's text and textSize
    ConstPool, // the image's rodata and rodataSize
};
constexpr size_t kCopyDestinations = static_cast<size_t>(CopyDestination::ConstPool) + 1;

struct KernelSectionRow {
    const char *name;
    KernelSection section;
    SectionQuery query;
    SectionUse use;
    SectionGroup group;
    CopyDestination destination; // None for every row that is not copied
};

// Their oracle is KernelSectionOracle
// (tests/kernel/kernel_section_oracle_test.cpp): each row's service call and
// where its bytes or size land, in asking order.
inline constexpr KernelSectionRow kKernelSections[] = {
    // name, section, service call, use, group, destination of a copy
    {".tarn.stack.rv", KernelSection::StackRv, SectionQuery::Bytes, SectionUse::StackText,
     SectionGroup::StackTexts, CopyDestination::None},
    {".tarn.stack.vcu", KernelSection::StackVcu, SectionQuery::Bytes, SectionUse::StackText,
     SectionGroup::StackTexts, CopyDestination::None},
    {".tarn.stack.vpu", KernelSection::StackVpu, SectionQuery::Bytes, SectionUse::StackText,
     SectionGroup::StackTexts, CopyDestination::None},
    {".tarn.kernel.info", KernelSection::KernelInfo, SectionQuery::Bytes, SectionUse::Signature,
     SectionGroup::KernelInfo, CopyDestination::None},
    {".bss", KernelSection::Bss, SectionQuery::SizeOnly, SectionUse::SizeOfLocal,
     SectionGroup::LocalSizes, CopyDestination::None},
    {".heap", KernelSection::Heap, SectionQuery::SizeOnly, SectionUse::SizeOfLocal,
     SectionGroup::LocalSizes, CopyDestination::None},
    {".riscv.attributes", KernelSection::Attributes, SectionQuery::Bytes, SectionUse::Attributes,
     SectionGroup::Attributes, CopyDestination::None},
    {".text", KernelSection::Text, SectionQuery::Bytes, SectionUse::Copied, SectionGroup::Code,
     CopyDestination::Code},
    {".rodata", KernelSection::Rodata, SectionQuery::Bytes, SectionUse::Copied,
     SectionGroup::ConstPool, CopyDestination::ConstPool},
    {".data", KernelSection::Data, SectionQuery::Bytes, SectionUse::LocalImagePiece,
     SectionGroup::LocalImage, CopyDestination::None},
    {".tarn.map.data", KernelSection::MapData, SectionQuery::Bytes, SectionUse::LocalImagePiece,
     SectionGroup::LocalImage, CopyDestination::None},
    {".tarn.map.rodata", KernelSection::MapRodata, SectionQuery::Bytes, SectionUse::LocalImagePiece,
     SectionGroup::LocalImage, CopyDestination::None},
};
constexpr size_t kKernelSectionCount = sizeof kKernelSections / sizeof kKernelSections[0];

namespace kernel_sections_detail {
template <size_t N> constexpr size_t firstOfGroup(const KernelSectionRow (&rows)[N], size_t row) {
    while (row > 0 && rows[row - 1].group == rows[row].group) {
        --row;
    }
    return row;
}
template <size_t N> constexpr bool lastOfGroup(const KernelSectionRow (&rows)[N], size_t row) {
    return row + 1 == N || rows[row + 1].group != rows[row].group;
}
template <size_t N> constexpr size_t countOfUse(const KernelSectionRow (&rows)[N], SectionUse use) {
    size_t count = 0;
    for (const KernelSectionRow &row : rows) {
        count += row.use == use ? 1 : 0;
    }
    return count;
}
template <size_t N>
constexpr size_t groupsOfUse(const KernelSectionRow (&rows)[N], SectionUse use) {
    size_t groups = 0;
    for (size_t i = 0; i < N; ++i) {
        groups += rows[i].use == use && lastOfGroup(rows, i) ? 1 : 0;
    }
    return groups;
}
} // namespace kernel_sections_detail

namespace kernel_sections_detail {
struct RowIndex {
    size_t of[kKernelSectionKinds];
    constexpr RowIndex() : of() {
        for (size_t i = 0; i < kKernelSectionCount; ++i) {
            of[static_cast<size_t>(kKernelSections[i].section)] = i;
        }
    }
};
inline constexpr RowIndex kRowIndex{};
} // namespace kernel_sections_detail

// The index in kKernelSections of the row of `section`.
constexpr size_t kernelSectionRowIndex(KernelSection section) {
    return kernel_sections_detail::kRowIndex.of[static_cast<size_t>(section)];
}
constexpr const KernelSectionRow &kernelSectionRow(KernelSection section) {
    return kKernelSections[kernelSectionRowIndex(section)];
}
constexpr const char *kernelSectionName(KernelSection section) {
    return kernelSectionRow(section).name;
}

// The rows of a group: [first, last] in kKernelSections.
constexpr bool closesGroup(size_t row) {
    return kernel_sections_detail::lastOfGroup(kKernelSections, row);
}
constexpr size_t groupFirstRow(size_t row) {
    return kernel_sections_detail::firstOfGroup(kKernelSections, row);
}

// Rows of one use, and the first of them.
constexpr size_t rowsOfUse(SectionUse use) {
    return kernel_sections_detail::countOfUse(kKernelSections, use);
}
constexpr size_t firstRowOfUse(SectionUse use) {
    size_t row = 0;
    while (row < kKernelSectionCount && kKernelSections[row].use != use) {
        ++row;
    }
    return row;
}
constexpr size_t kLocalImagePieceCount = rowsOfUse(SectionUse::LocalImagePiece);
// The section copied to `destination` (Code or ConstPool).
constexpr KernelSection sectionCopiedTo(CopyDestination destination) {
    size_t row = 0;
    while (row + 1 < kKernelSectionCount && kKernelSections[row].destination != destination) {
        ++row;
    }
    return kKernelSections[row].section;
}

// The stack-size texts, with the core each sizes and the prefix of the
// message a bad text gets: the prefix, the text (less its line ending),
// then kBadStackSizeSuffix, on stderr. The order here is the order in
// which the sizes are reported (stackValue, the margins); the texts are
// read in table order. Their oracle is StackMarginOracle
// (tests/kernel/stack_margin_oracle_test.cpp).
struct StackSizeRow {
    KernelSection section;
    const char *core;
    const char *messagePrefix;
};
inline constexpr StackSizeRow kStackSizes[] = {
    {KernelSection::StackRv, "SPU", "[C+I Error] SPU stack size : "},
    {KernelSection::StackVcu, "VCU", "[C+I Error] VCU stack size : "},
    {KernelSection::StackVpu, "VPU", "[C+I Error] VPU stack size : "},
};
constexpr size_t kStackSizeCount = sizeof kStackSizes / sizeof kStackSizes[0];
inline constexpr char kBadStackSizeSuffix[] = " is not a decimal integer\n";
// The suffix less its line feed: what the message says of the text.
constexpr size_t kBadStackSizeWordsSize = sizeof kBadStackSizeSuffix - 2;

// The index in kStackSizes of `section`, or kStackSizeCount for a section
// that is no stack-size text.
constexpr size_t stackSizeIndex(KernelSection section) {
    size_t i = 0;
    while (i < kStackSizeCount && kStackSizes[i].section != section) {
        ++i;
    }
    return i;
}
// The stack-size row of `section`, or null for a section that is no
// stack-size text.
constexpr const StackSizeRow *stackSizeRow(KernelSection section) {
    return stackSizeIndex(section) < kStackSizeCount ? &kStackSizes[stackSizeIndex(section)]
                                                     : nullptr;
}

// The rules the plan needs of a table like kKernelSections; each holds of
// kKernelSections (static_asserts below), and a table that breaks one does
// not compile.
enum class SectionTableFault : unsigned char {
    None,
    SectionNotOnce,         // a section has no row, or more than one
    GroupSplit,             // the rows of a group do not stand together
    GroupMixesUses,         // the rows of a group differ in use
    SingleRowUseGathered,   // a signature, attributes or copied row shares its group
    WrongQuery,             // a size-only row that is no local size, or the reverse
    UseNotOneGroup,         // the stack texts or the local-data pieces are not one group, or the
                            // signature or the attributes not one row
    StackRowsDiffer,        // the stack-text rows are not the sections of kStackSizes
    SignatureBeforeStacks,  // the signature is read before the function is made
    CopyWithoutDestination, // a copied row without a destination, or another row with one
    DestinationTwice,       // two copied rows with one destination
};

template <size_t N>
constexpr SectionTableFault sectionTableFault(const KernelSectionRow (&rows)[N]) {
    using namespace kernel_sections_detail;
    size_t seen[kKernelSectionKinds] = {};
    for (const KernelSectionRow &row : rows) {
        ++seen[static_cast<size_t>(row.section)];
    }
    for (size_t count : seen) {
        if (count != 1) {
            return SectionTableFault::SectionNotOnce;
        }
    }
    for (size_t i = 0; i < N; ++i) {
        for (size_t j = i + 2; j < N; ++j) {
            if (rows[j].group == rows[i].group && rows[j - 1].group != rows[i].group) {
                return SectionTableFault::GroupSplit;
            }
        }
    }
    bool stacksRead = false;
    for (size_t i = 0; i < N; ++i) {
        const KernelSectionRow &row = rows[i];
        const size_t first = firstOfGroup(rows, i);
        if (rows[first].use != row.use) {
            return SectionTableFault::GroupMixesUses;
        }
        const bool gathered =
            row.use == SectionUse::StackText || row.use == SectionUse::LocalImagePiece;
        const bool sizeOnly = row.use == SectionUse::SizeOfLocal;
        if (!gathered && !sizeOnly && !(first == i && lastOfGroup(rows, i))) {
            return SectionTableFault::SingleRowUseGathered;
        }
        if ((row.query == SectionQuery::SizeOnly) != sizeOnly) {
            return SectionTableFault::WrongQuery;
        }
        if (row.use == SectionUse::Signature && !stacksRead) {
            return SectionTableFault::SignatureBeforeStacks;
        }
        stacksRead = stacksRead || (row.use == SectionUse::StackText && lastOfGroup(rows, i));
    }
    if (groupsOfUse(rows, SectionUse::StackText) != 1 ||
        groupsOfUse(rows, SectionUse::LocalImagePiece) != 1 ||
        countOfUse(rows, SectionUse::Signature) != 1 ||
        countOfUse(rows, SectionUse::Attributes) != 1) {
        return SectionTableFault::UseNotOneGroup;
    }
    if (countOfUse(rows, SectionUse::StackText) != kStackSizeCount) {
        return SectionTableFault::StackRowsDiffer;
    }
    for (const KernelSectionRow &row : rows) {
        if ((row.use == SectionUse::StackText) != (stackSizeRow(row.section) != nullptr)) {
            return SectionTableFault::StackRowsDiffer;
        }
    }
    size_t copiesTo[kCopyDestinations] = {};
    for (const KernelSectionRow &row : rows) {
        if ((row.use == SectionUse::Copied) != (row.destination != CopyDestination::None)) {
            return SectionTableFault::CopyWithoutDestination;
        }
        if (row.destination != CopyDestination::None &&
            ++copiesTo[static_cast<size_t>(row.destination)] > 1) {
            return SectionTableFault::DestinationTwice;
        }
    }
    return SectionTableFault::None;
}

namespace kernel_sections_detail {
constexpr SectionTableFault kTableFault = sectionTableFault(kKernelSections);
static_assert(kTableFault != SectionTableFault::SectionNotOnce,
              "a kernel section has no row, or more than one");
static_assert(kTableFault != SectionTableFault::GroupSplit,
              "the rows of a kernel section group do not stand together");
static_assert(kTableFault != SectionTableFault::GroupMixesUses,
              "the rows of a kernel section group differ in use");
static_assert(kTableFault != SectionTableFault::SingleRowUseGathered,
              "a signature, attributes or copied row shares its group");
static_assert(kTableFault != SectionTableFault::WrongQuery,
              "a kernel section is asked for with the wrong service call");
static_assert(kTableFault != SectionTableFault::UseNotOneGroup,
              "the stack texts, the local-data pieces, the signature or the attributes are not "
              "one group");
static_assert(kTableFault != SectionTableFault::StackRowsDiffer,
              "the stack-text rows and kStackSizes differ");
static_assert(kTableFault != SectionTableFault::SignatureBeforeStacks,
              "the signature is read before the function is made");
static_assert(kTableFault != SectionTableFault::CopyWithoutDestination,
              "a copied kernel section names no destination, or another section names one");
static_assert(kTableFault != SectionTableFault::DestinationTwice,
              "two copied kernel sections land in one block of the link image");
static_assert(kTableFault == SectionTableFault::None, "kKernelSections breaks a rule of the plan");
} // namespace kernel_sections_detail

} // namespace ci_compiler

#endif
