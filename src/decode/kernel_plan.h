// Reading a kernel binary as one plan: everything kernel creation decides
// about a binary that is not allocation or copying. The plan names each
// section to ask the device ELF service for, in order, takes each answer,
// runs the acceptance checks as soon as their answers are in, and says what
// the caller does next (make the function, parse the signature, copy a
// section, build the local-data image) or that the binary is refused, with
// the section, the byte offset where the decoders know it, and why. At the
// end it holds the sizes the link output records.
//
// Kernel creation executes the plan with the service (the allocations, the
// copies, the message, the releases); the inspector runs the same plan over
// the answers it reads itself (readKernelPlan) to explain an accepted or a
// refused binary. Pure code: no service call, no allocation, no output.
#ifndef CI_KERNEL_PLAN_H
#define CI_KERNEL_PLAN_H

#include <stddef.h>
#include <stdint.h>

#include "decode/attribute_walk.h"
#include "decode/elf_attributes.h"
#include "decode/kernel_sections.h"
#include "decode/link_sizes.h"
#include "decode/signature_tokens.h"
#include "decode/stack_text.h"
#include "tarn_elf_service.h"

namespace ci_compiler {

// Why a binary is refused.
enum class KernelRefusal : uint8_t {
    None,
    NotLoaded,          // the service gives no handle for it
    NoStackText,        // a stack-size section without bytes (missing, or without file bytes)
    BadStackText,       // a stack-size text that is not a decimal integer: see `stackText`
    SizeWithoutBytes,   // .tarn.kernel.info, a copied section or a piece of the local-data
                        // image reported with a size but no bytes
    TooLargeForHost,    // a size the host cannot hold in memory (above SIZE_MAX)
    LocalImageTooLarge, // the local-data image's length overflows, or is above SIZE_MAX
};

struct KernelPlanRefusal {
    KernelRefusal reason;
    // The section it concerns (not for None or NotLoaded); for
    // LocalImageTooLarge the last piece, .tarn.map.rodata.
    KernelSection section;
    // The byte in the section where the decoders place the fault
    // (BadStackText: the check's faultOffset).
    bool hasOffset;
    uint64_t offset;
    // BadStackText: the whole check. Its textSize is the length of the text
    // the message prints.
    StackTextCheck stackText;
};

// What the caller does after an answer.
enum class KernelStep : uint8_t {
    Ask,             // ask for next()
    Refused,         // refusal() says why; nothing more is asked
    MakeFunction,    // the stack texts are read: make the function list and its function
    ParseSignature,  // signatureText() / signatureSize() hold the kernel-info text
    CopySection,     // copy the section just answered (answer(section)) whole
    BuildLocalImage, // make the local-data image from the three pieces at localImage()
};

// The sizes the link output records, each as its field holds it.
struct KernelSizes {
    uint32_t rvStackSize;
    uint32_t vcuStackSize;
    uint32_t vpuStackSize;
    uint32_t localSize;
    uint32_t asyncCopySize;
};

namespace kernel_plan_detail {
// A size the host can hold in memory.
constexpr bool fitsSizeT(uint64_t size) {
    return static_cast<uint64_t>(static_cast<size_t>(size)) == size;
}
// A section with a size but no bytes has nothing to read or copy; a section
// of size 0 without bytes is empty.
constexpr bool hasBytesForSize(const TarnELFSection &section) {
    return section.data != nullptr || section.size == 0;
}
} // namespace kernel_plan_detail

// The sizes of the copies the link image records, each cut to 32 bits.
struct KernelCopySizes {
    uint32_t textSize;
    uint32_t rodataSize;
    uint32_t localImageSize;
};

class KernelPlan {
public:
    KernelPlan()
        : state_(State::Unloaded),
          asked_(0), refusal_{KernelRefusal::None, KernelSection::StackRv, false, 0, {}},
          answers_(), stackValues_(), signatureText_(""), signatureSize_(0),
          exeInfoFlag_(UINT64_MAX), attributeStop_(), localImage_() {}

    // The load's answer: Refused (NotLoaded) without a handle, else Ask.
    KernelStep loaded(bool handle);

    // The section to ask for next; null before loaded(), once everything is
    // read, or once the binary is refused.
    const KernelSectionRow *next() const {
        return state_ == State::Asking ? &kKernelSections[asked_] : nullptr;
    }

    // The answer to next(): the service's answer for SectionQuery::Bytes,
    // {nullptr, size} for SectionQuery::SizeOnly. Inline: kernel creation
    // takes twelve answers per binary.
    KernelStep take(const TarnELFSection &answer) {
        if (state_ != State::Asking) {
            return state_ == State::Refused ? KernelStep::Refused : KernelStep::Ask;
        }
        return takeRow(asked_, answer);
    }

    // take() for a caller that walks kKernelSections itself: `row` is the
    // index of next(). An answer for any other row is not taken (the result
    // is Ask, or Refused once refused). With a constant `row` the compiler
    // keeps only that row's check.
    KernelStep take(size_t row, const TarnELFSection &answer) {
        if (state_ != State::Asking || row != asked_) {
            return state_ == State::Refused ? KernelStep::Refused : KernelStep::Ask;
        }
        return takeRow(row, answer);
    }

    bool refused() const { return state_ == State::Refused; }
    // Every section asked for and every check passed.
    bool accepted() const { return state_ == State::Done; }
    const KernelPlanRefusal &refusal() const { return refusal_; }

    // The answer taken for `section`; valid once it was asked for.
    const TarnELFSection &answer(KernelSection section) const {
        return answers_[static_cast<size_t>(section)];
    }
    // The three stack-size values, SPU, VCU, VPU; valid after MakeFunction.
    int32_t stackValue(size_t index) const { return stackValues_[index]; }
    // The kernel-info text: the section's bytes less one final line feed;
    // the empty text when the section has no bytes. Valid after
    // ParseSignature.
    const char *signatureText() const { return signatureText_; }
    size_t signatureSize() const { return signatureSize_; }
    // The build attributes and where their walk stopped; valid once
    // .riscv.attributes was taken.
    const AttributeMap &attributes() const { return attributes_; }
    const AttributeWalkStop &attributeStop() const { return attributeStop_; }
    uint64_t exeInfoFlag() const { return exeInfoFlag_; }
    // The local-data image's layout; valid after BuildLocalImage.
    const LocalImageLayout &localImage() const { return localImage_; }
    // The link output's sizes; valid once accepted().
    KernelSizes sizes() const;
    // The sizes of the copies; valid once accepted().
    KernelCopySizes copySizes() const {
        return {static_cast<uint32_t>(answer(KernelSection::Text).size),
                static_cast<uint32_t>(answer(KernelSection::Rodata).size),
                static_cast<uint32_t>(localImage_.size)};
    }

private:
    enum class State : uint8_t { Unloaded, Asking, Refused, Done };
    KernelStep refuse(KernelRefusal reason, KernelSection section);
    inline KernelStep takeRow(size_t index, const TarnELFSection &answer);
    KernelStep takeStackTexts();
    KernelStep takeAttributes(const TarnELFSection &section);
    KernelStep takeLocalImage();
    // A section to read or copy whole: refused with a size but no bytes, or
    // with a size the host cannot hold.
    KernelStep checkWhole(const TarnELFSection &section, KernelSection which, KernelStep next) {
        if (!kernel_plan_detail::hasBytesForSize(section)) {
            return refuse(KernelRefusal::SizeWithoutBytes, which);
        }
        if (!kernel_plan_detail::fitsSizeT(section.size)) {
            return refuse(KernelRefusal::TooLargeForHost, which);
        }
        return next;
    }

    State state_;
    size_t asked_; // index in kKernelSections of next()
    KernelPlanRefusal refusal_;
    TarnELFSection answers_[kKernelSectionCount];
    int32_t stackValues_[kStackSizeCount];
    const char *signatureText_;
    size_t signatureSize_;
    uint64_t exeInfoFlag_;
    AttributeMap attributes_;
    AttributeWalkStop attributeStop_;
    LocalImageLayout localImage_;
};

inline KernelStep KernelPlan::takeRow(size_t index, const TarnELFSection &section) {
    asked_ = index + 1;
    answers_[index] = section;
    if (asked_ == kKernelSectionCount) {
        state_ = State::Done;
    }
    switch (kKernelSections[index].section) {
    case KernelSection::StackRv:
    case KernelSection::StackVcu:
    case KernelSection::Bss:
    case KernelSection::Heap:
    case KernelSection::Data:
    case KernelSection::MapData:
        return KernelStep::Ask;
    case KernelSection::StackVpu:
        return takeStackTexts();
    case KernelSection::KernelInfo: {
        const KernelStep step =
            checkWhole(section, KernelSection::KernelInfo, KernelStep::ParseSignature);
        if (step == KernelStep::ParseSignature && section.data != nullptr) {
            signatureText_ = reinterpret_cast<const char *>(section.data);
            signatureSize_ = kernelInfoTextSize(signatureText_, static_cast<size_t>(section.size));
        }
        return step;
    }
    case KernelSection::Attributes:
        return takeAttributes(section);
    case KernelSection::Text:
    case KernelSection::Rodata:
        return checkWhole(section, kKernelSections[index].section, KernelStep::CopySection);
    case KernelSection::MapRodata:
        return takeLocalImage();
    }
    return KernelStep::Ask;
}

// The whole plan over answers that `ask(const KernelSectionRow &)` gives
// (a TarnELFSection, {nullptr, size} for SizeOnly), with nothing made or
// copied on the way: what the inspector needs to explain a binary.
template <class Ask> KernelPlan readKernelPlan(bool loaded, Ask &&ask) {
    KernelPlan plan;
    if (plan.loaded(loaded) == KernelStep::Refused) {
        return plan;
    }
    while (const KernelSectionRow *row = plan.next()) {
        if (plan.take(ask(*row)) == KernelStep::Refused) {
            break;
        }
    }
    return plan;
}

} // namespace ci_compiler

#endif
