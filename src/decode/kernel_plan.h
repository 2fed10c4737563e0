// Reading a kernel binary as one plan: everything kernel creation decides
// about a binary that is not allocation or copying. The plan names each
// section to ask the device ELF service for, in order, takes each answer,
// runs the acceptance checks as soon as their answers are in, and says what
// the caller does next (make the function, parse the signature, copy a
// section, build the local-data image) or that the binary is refused, with
// the section, the byte offset where the decoders know it, and why. At the
// end it holds the sizes the link output records.
//
// What the plan does with each section, and which answers it checks
// together, are the columns of kKernelSections: each group's check runs
// when its last row is answered. One executor (executeKernelPlan) walks the
// rows: kernel creation runs it with the service and actions that allocate
// and copy; the inspector runs it with actions that do nothing
// (readKernelPlan) to explain an accepted or a refused binary. Pure code:
// no service call, no allocation, no output.
#ifndef CI_KERNEL_PLAN_H
#define CI_KERNEL_PLAN_H

#include <stddef.h>
#include <stdint.h>

#include <utility>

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
    // LocalImageTooLarge the last piece of the image.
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

// A size the host can hold in memory.
constexpr bool fitsSizeT(uint64_t size) {
    return static_cast<uint64_t>(static_cast<size_t>(size)) == size;
}

namespace kernel_plan_detail {
// A section with a size but no bytes has nothing to read or copy; a section
// of size 0 without bytes is empty.
constexpr bool hasBytesForSize(const TarnELFSection &section) {
    return section.data != nullptr || section.size == 0;
}
struct Executor;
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
    // {nullptr, size} for SectionQuery::SizeOnly. Once refused the result
    // is Refused, once everything is read Ask, and nothing is taken.
    KernelStep take(const TarnELFSection &answer);

    bool refused() const { return state_ == State::Refused; }
    // Every section asked for and every check passed.
    bool accepted() const { return state_ == State::Done; }
    const KernelPlanRefusal &refusal() const { return refusal_; }

    // The answer taken for `section`; valid once it was asked for.
    const TarnELFSection &answer(KernelSection section) const {
        return answers_[static_cast<size_t>(section)];
    }
    // The three stack-size values, in the order of kStackSizes (SPU, VCU,
    // VPU); valid after MakeFunction.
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
    // The local-data image's layout, and its pieces' answers in image
    // order (index < kLocalImagePieceCount); valid after BuildLocalImage.
    const LocalImageLayout &localImage() const { return localImage_; }
    const TarnELFSection &localImagePiece(size_t index) const {
        return answer(kKernelSections[kLocalImageFirstRow + index].section);
    }
    // The link output's sizes; valid once accepted().
    KernelSizes sizes() const;
    // The sizes of the copies; valid once accepted().
    KernelCopySizes copySizes() const {
        return {static_cast<uint32_t>(answer(sectionCopiedTo(CopyDestination::Code)).size),
                static_cast<uint32_t>(answer(sectionCopiedTo(CopyDestination::ConstPool)).size),
                static_cast<uint32_t>(localImage_.size)};
    }

private:
    friend struct kernel_plan_detail::Executor;
    enum class State : uint8_t { Unloaded, Asking, Refused, Done };
    static constexpr size_t kLocalImageFirstRow = firstRowOfUse(SectionUse::LocalImagePiece);

    KernelStep refuse(KernelRefusal reason, KernelSection section);
    // Takes the answer of row `Row`, which is next(), and runs the check of
    // its group when it is the group's last row.
    template <size_t Row> KernelStep takeRow(const TarnELFSection &answer) {
        constexpr const KernelSectionRow &row = kKernelSections[Row];
        asked_ = Row + 1;
        answers_[static_cast<size_t>(row.section)] = answer;
        if (Row + 1 == kKernelSectionCount) {
            state_ = State::Done;
        }
        if constexpr (closesGroup(Row)) {
            return checkGroup<row.use>(groupFirstRow(Row), Row);
        } else {
            return KernelStep::Ask;
        }
    }
    // The check of a group of rows [first, last] of one use, and the step
    // that follows it: one specialisation per use, below the class.
    template <SectionUse Use> KernelStep checkGroup(size_t first, size_t last);
    KernelStep takeStackTexts(size_t first, size_t last);
    KernelStep takeLocalImage(size_t first, size_t last);
    // A section to read or copy whole: refused with a size but no bytes, or
    // with a size the host cannot hold.
    KernelStep checkWhole(KernelSection which, KernelStep next) {
        const TarnELFSection &section = answer(which);
        if (!kernel_plan_detail::hasBytesForSize(section)) {
            return refuse(KernelRefusal::SizeWithoutBytes, which);
        }
        if (!fitsSizeT(section.size)) {
            return refuse(KernelRefusal::TooLargeForHost, which);
        }
        return next;
    }

    State state_;
    size_t asked_; // index in kKernelSections of next()
    KernelPlanRefusal refusal_;
    TarnELFSection answers_[kKernelSectionKinds]; // by KernelSection
    int32_t stackValues_[kStackSizeCount];        // by kStackSizes
    const char *signatureText_;
    size_t signatureSize_;
    uint64_t exeInfoFlag_;
    AttributeMap attributes_;
    AttributeWalkStop attributeStop_;
    LocalImageLayout localImage_;
};

template <>
inline KernelStep KernelPlan::checkGroup<SectionUse::StackText>(size_t first, size_t last) {
    return takeStackTexts(first, last);
}
template <> inline KernelStep KernelPlan::checkGroup<SectionUse::Signature>(size_t first, size_t) {
    const KernelSection which = kKernelSections[first].section;
    const KernelStep step = checkWhole(which, KernelStep::ParseSignature);
    const TarnELFSection &section = answer(which);
    if (step == KernelStep::ParseSignature && section.data != nullptr) {
        signatureText_ = reinterpret_cast<const char *>(section.data);
        signatureSize_ = kernelInfoTextSize(signatureText_, static_cast<size_t>(section.size));
    }
    return step;
}
template <> inline KernelStep KernelPlan::checkGroup<SectionUse::SizeOfLocal>(size_t, size_t) {
    return KernelStep::Ask;
}
template <> inline KernelStep KernelPlan::checkGroup<SectionUse::Attributes>(size_t first, size_t) {
    const TarnELFSection &section = answer(kKernelSections[first].section);
    attributeStop_ = fillAttributeMap(section.data, section.size, &attributes_);
    exeInfoFlag_ = getCIExeInfo(attributes_);
    return KernelStep::Ask;
}
template <> inline KernelStep KernelPlan::checkGroup<SectionUse::Copied>(size_t first, size_t) {
    return checkWhole(kKernelSections[first].section, KernelStep::CopySection);
}
template <>
inline KernelStep KernelPlan::checkGroup<SectionUse::LocalImagePiece>(size_t first, size_t last) {
    return takeLocalImage(first, last);
}

// How a run of the plan ended.
enum class KernelPlanEnd : uint8_t {
    Accepted, // every section taken and every step done
    Refused,  // the plan refused the binary: refusal() says why
    Stopped,  // an action failed (no memory): the binary is neither
};

namespace kernel_plan_detail {
struct Executor {
    template <size_t Row, class Actions>
    static bool runRow(KernelPlan &plan, Actions &actions, KernelPlanEnd *end) {
        constexpr const KernelSectionRow &row = kKernelSections[Row];
        TarnELFSection answer;
        if constexpr (row.query == SectionQuery::SizeOnly) {
            answer = {nullptr, actions.sectionSize(row)};
        } else {
            answer = actions.section(row);
        }
        const KernelStep step = plan.takeRow<Row>(answer);
        if (step == KernelStep::Ask) {
            return true;
        }
        if (step == KernelStep::Refused) {
            *end = KernelPlanEnd::Refused;
            return false;
        }
        if (!actions.act(step, row, static_cast<const KernelPlan &>(plan))) {
            *end = KernelPlanEnd::Stopped;
            return false;
        }
        return true;
    }
    template <class Actions, size_t... Rows>
    static KernelPlanEnd runRows(KernelPlan &plan, Actions &actions, std::index_sequence<Rows...>) {
        KernelPlanEnd end = KernelPlanEnd::Accepted;
        // Row by row in table order, until one ends the run.
        (void)(runRow<Rows>(plan, actions, &end) && ...);
        return end;
    }
    template <size_t... Rows> static constexpr auto takers(std::index_sequence<Rows...>) {
        using Taker = KernelStep (KernelPlan::*)(const TarnELFSection &);
        struct Takers {
            Taker of[kKernelSectionCount];
        };
        return Takers{{&KernelPlan::takeRow<Rows>...}};
    }
};
} // namespace kernel_plan_detail

inline KernelStep KernelPlan::take(const TarnELFSection &answer) {
    if (state_ != State::Asking) {
        return state_ == State::Refused ? KernelStep::Refused : KernelStep::Ask;
    }
    static constexpr auto kTakers =
        kernel_plan_detail::Executor::takers(std::make_index_sequence<kKernelSectionCount>());
    return (this->*kTakers.of[asked_])(answer);
}

// Runs the plan over a binary the service did (`loaded`) or did not load,
// with the caller's actions:
//   TarnELFSection section(const KernelSectionRow &)  the answer to a Bytes row
//   uint64_t sectionSize(const KernelSectionRow &)    the answer to a SizeOnly row
//   bool act(KernelStep, const KernelSectionRow &, const KernelPlan &)
//       does MakeFunction, ParseSignature, CopySection (of the row) or
//       BuildLocalImage; false stops the run.
// Each row's service call, check and step are fixed at compile time.
template <class Actions>
KernelPlanEnd executeKernelPlan(KernelPlan &plan, bool loaded, Actions &actions) {
    if (plan.loaded(loaded) == KernelStep::Refused) {
        return KernelPlanEnd::Refused;
    }
    return kernel_plan_detail::Executor::runRows(plan, actions,
                                                 std::make_index_sequence<kKernelSectionCount>());
}

// The whole plan over answers that `ask(const KernelSectionRow &)` gives
// (a TarnELFSection, {nullptr, size} for SizeOnly), with nothing made or
// copied on the way: what the inspector needs to explain a binary.
template <class Ask> KernelPlan readKernelPlan(bool loaded, Ask &&ask) {
    struct ReadOnly {
        Ask &ask;
        TarnELFSection section(const KernelSectionRow &row) { return ask(row); }
        uint64_t sectionSize(const KernelSectionRow &row) { return ask(row).size; }
        bool act(KernelStep, const KernelSectionRow &, const KernelPlan &) { return true; }
    } actions{ask};
    KernelPlan plan;
    executeKernelPlan(plan, loaded, actions);
    return plan;
}

} // namespace ci_compiler

#endif
