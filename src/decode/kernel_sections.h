// The sections of a kernel binary that the library reads, in the order that
// kernel creation first asks for them, and the texts of its stack-size
// message. Every reader of these names and texts (kernel creation, the
// attribute probes, the inspector) takes them from here.
#ifndef CI_KERNEL_SECTIONS_H
#define CI_KERNEL_SECTIONS_H

#include <stddef.h>

namespace ci_compiler {

// In asking order: the enumerator's value is the row's index.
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

// Which service call asks for a section.
enum class SectionQuery : unsigned char {
    Bytes,   // tarnELFGetSection: the bytes and their size
    SizeOnly // tarnELFGetSectionSize: the size alone
};

// What kernel creation does with a section.
enum class SectionUse : unsigned char {
    StackText,       // a stack-size text (kStackSizes)
    Signature,       // the kernel-info text: the argument tokens
    SizeOfLocal,     // its size (low 32 bits) adds to the local size
    Attributes,      // the build attributes, folded into the flag word
    Copied,          // copied whole into the link image
    LocalImagePiece, // one piece of the local-data image
};

struct KernelSectionRow {
    const char *name;
    KernelSection section;
    SectionQuery query;
    SectionUse use;
};

inline constexpr KernelSectionRow kKernelSections[] = {
    {".tarn.stack.rv", KernelSection::StackRv, SectionQuery::Bytes, SectionUse::StackText},
    {".tarn.stack.vcu", KernelSection::StackVcu, SectionQuery::Bytes, SectionUse::StackText},
    {".tarn.stack.vpu", KernelSection::StackVpu, SectionQuery::Bytes, SectionUse::StackText},
    {".tarn.kernel.info", KernelSection::KernelInfo, SectionQuery::Bytes, SectionUse::Signature},
    {".bss", KernelSection::Bss, SectionQuery::SizeOnly, SectionUse::SizeOfLocal},
    {".heap", KernelSection::Heap, SectionQuery::SizeOnly, SectionUse::SizeOfLocal},
    {".riscv.attributes", KernelSection::Attributes, SectionQuery::Bytes, SectionUse::Attributes},
    {".text", KernelSection::Text, SectionQuery::Bytes, SectionUse::Copied},
    {".rodata", KernelSection::Rodata, SectionQuery::Bytes, SectionUse::Copied},
    {".data", KernelSection::Data, SectionQuery::Bytes, SectionUse::LocalImagePiece},
    {".tarn.map.data", KernelSection::MapData, SectionQuery::Bytes, SectionUse::LocalImagePiece},
    {".tarn.map.rodata", KernelSection::MapRodata, SectionQuery::Bytes,
     SectionUse::LocalImagePiece},
};
constexpr size_t kKernelSectionCount = sizeof kKernelSections / sizeof kKernelSections[0];

constexpr const KernelSectionRow &kernelSectionRow(KernelSection section) {
    return kKernelSections[static_cast<size_t>(section)];
}
constexpr const char *kernelSectionName(KernelSection section) {
    return kernelSectionRow(section).name;
}

namespace kernel_sections_detail {
constexpr bool rowsInOrder() {
    for (size_t i = 0; i < kKernelSectionCount; ++i) {
        if (static_cast<size_t>(kKernelSections[i].section) != i) {
            return false;
        }
    }
    return true;
}
static_assert(rowsInOrder(), "a kernel section's row does not stand at its enumerator");
} // namespace kernel_sections_detail

// The stack-size texts, in the order they are read, with the core each
// sizes and the prefix of the message a bad text gets: the prefix, the
// text (less one final line feed), then kBadStackSizeSuffix, on stderr.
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

// The stack-size row of `section`, or null for a section that is no
// stack-size text.
constexpr const StackSizeRow *stackSizeRow(KernelSection section) {
    for (const StackSizeRow &row : kStackSizes) {
        if (row.section == section) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace ci_compiler

#endif
