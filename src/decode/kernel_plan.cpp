// The plan of kernel creation: each answer taken in asking order, each check
// run as soon as its answers are in.
#include "decode/kernel_plan.h"

namespace ci_compiler {
using kernel_plan_detail::fitsSizeT;
using kernel_plan_detail::hasBytesForSize;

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

KernelStep KernelPlan::takeAttributes(const TarnELFSection &section) {
    attributeStop_ = fillAttributeMap(section.data, section.size, &attributes_);
    exeInfoFlag_ = getCIExeInfo(attributes_);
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
