// The plan of kernel creation: each answer taken in asking order, each check
// run as soon as its answers are in.
#include "decode/kernel_plan.h"

#include "decode/signature_tokens.h"

namespace ci_compiler {
namespace {

bool fitsSizeT(uint64_t size) {
    return static_cast<uint64_t>(static_cast<size_t>(size)) == size;
}

// A section with a size but no bytes has nothing to read or copy; a
// section of size 0 without bytes is empty.
bool hasBytesForSize(const TarnELFSection &section) {
    return section.data != nullptr || section.size == 0;
}

} // namespace

KernelPlan::KernelPlan()
    : state_(State::Unloaded),
      asked_(0), refusal_{KernelRefusal::None, KernelSection::StackRv, false, 0, {}}, answers_(),
      stackValues_(), signatureText_(""), signatureSize_(0), exeInfoFlag_(UINT64_MAX),
      attributeStop_(), localImage_() {}

KernelStep KernelPlan::loaded(bool handle) {
    if (!handle) {
        state_ = State::Refused;
        refusal_.reason = KernelRefusal::NotLoaded;
        return KernelStep::Refused;
    }
    state_ = State::Asking;
    return KernelStep::Ask;
}

KernelStep KernelPlan::refuse(KernelRefusal reason, KernelSection section) {
    state_ = State::Refused;
    refusal_.reason = reason;
    refusal_.section = section;
    return KernelStep::Refused;
}

// All three stack-size sections are asked for before any is read, so a
// missing one refuses the binary silently even after a bad text; the first
// bad text, SPU then VCU then VPU, refuses it with its message.
KernelStep KernelPlan::takeStackTexts() {
    for (const StackSizeRow &stack : kStackSizes) {
        const TarnELFSection &section = answer(stack.section);
        if (section.data == nullptr) {
            return refuse(KernelRefusal::NoStackText, stack.section);
        }
        if (!fitsSizeT(section.size)) {
            return refuse(KernelRefusal::TooLargeForHost, stack.section);
        }
    }
    for (size_t i = 0; i < kStackSizeCount; ++i) {
        const TarnELFSection &section = answer(kStackSizes[i].section);
        const StackTextCheck check = checkStackText(reinterpret_cast<const char *>(section.data),
                                                    static_cast<size_t>(section.size));
        if (check.fault != StackTextFault::None) {
            refusal_.hasOffset = true;
            refusal_.offset = check.faultOffset;
            refusal_.stackText = check;
            return refuse(KernelRefusal::BadStackText, kStackSizes[i].section);
        }
        stackValues_[i] = check.value;
    }
    return KernelStep::MakeFunction;
}

KernelStep KernelPlan::takeLocalImage() {
    const KernelSection pieces[] = {KernelSection::Data, KernelSection::MapData,
                                    KernelSection::MapRodata};
    for (const KernelSection piece : pieces) {
        if (!hasBytesForSize(answer(piece))) {
            return refuse(KernelRefusal::SizeWithoutBytes, piece);
        }
    }
    if (!localImageLayout(answer(KernelSection::Data).size, answer(KernelSection::MapData).size,
                          answer(KernelSection::MapRodata).size, &localImage_) ||
        !fitsSizeT(localImage_.size)) {
        return refuse(KernelRefusal::LocalImageTooLarge, KernelSection::MapRodata);
    }
    return KernelStep::BuildLocalImage;
}

KernelStep KernelPlan::take(const TarnELFSection &section) {
    if (state_ != State::Asking) {
        return state_ == State::Refused ? KernelStep::Refused : KernelStep::Ask;
    }
    const KernelSection which = kKernelSections[asked_].section;
    answers_[asked_] = section;
    ++asked_;
    if (asked_ == kKernelSectionCount) {
        state_ = State::Done;
    }
    switch (which) {
    case KernelSection::StackRv:
    case KernelSection::StackVcu:
    case KernelSection::Bss:
    case KernelSection::Heap:
    case KernelSection::Data:
    case KernelSection::MapData:
        return KernelStep::Ask;
    case KernelSection::StackVpu:
        return takeStackTexts();
    case KernelSection::KernelInfo:
        if (!hasBytesForSize(section)) {
            return refuse(KernelRefusal::SizeWithoutBytes, which);
        }
        if (!fitsSizeT(section.size)) {
            return refuse(KernelRefusal::TooLargeForHost, which);
        }
        if (section.data != nullptr) {
            signatureText_ = reinterpret_cast<const char *>(section.data);
            signatureSize_ = kernelInfoTextSize(signatureText_, static_cast<size_t>(section.size));
        }
        return KernelStep::ParseSignature;
    case KernelSection::Attributes:
        attributes_ = parseAttributeSection(section.data, section.size, &attributeStop_);
        exeInfoFlag_ = getCIExeInfo(attributes_);
        return KernelStep::Ask;
    case KernelSection::Text:
    case KernelSection::Rodata:
        if (!hasBytesForSize(section)) {
            return refuse(KernelRefusal::SizeWithoutBytes, which);
        }
        if (!fitsSizeT(section.size)) {
            return refuse(KernelRefusal::TooLargeForHost, which);
        }
        return KernelStep::CopySection;
    case KernelSection::MapRodata:
        return takeLocalImage();
    }
    return KernelStep::Ask;
}

KernelSizes KernelPlan::sizes() const {
    KernelSizes sizes;
    sizes.rvStackSize = rvStackSizeFor(static_cast<uint32_t>(stackValues_[0]));
    sizes.vcuStackSize = vcuStackSizeFor(static_cast<uint32_t>(stackValues_[1]));
    sizes.vpuStackSize = vpuStackSizeFor(static_cast<uint32_t>(stackValues_[2]));
    // Every size cut to 32 bits, as the link output records them.
    sizes.localSize = localSizeFor(static_cast<uint32_t>(localImage_.size),
                                   static_cast<uint32_t>(answer(KernelSection::Bss).size),
                                   static_cast<uint32_t>(answer(KernelSection::Heap).size));
    sizes.asyncCopySize = asyncCopySizeFor(exeInfoFlag_);
    return sizes;
}

} // namespace ci_compiler
