// The plan of kernel creation: each answer taken in asking order, each check
// run as soon as its answers are in.
#include "decode/kernel_plan.h"

namespace ci_compiler {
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

// Every stack-size section is asked for before any is read, so a missing
// one refuses the binary silently even after a bad text; the first bad
// text, in table order, refuses it with its message.
KernelStep KernelPlan::takeStackTexts(size_t first, size_t last) {
    for (size_t row = first; row <= last; ++row) {
        const KernelSection which = kKernelSections[row].section;
        const TarnELFSection &section = answer(which);
        if (section.data == nullptr) {
            return refuse(KernelRefusal::NoStackText, which);
        }
        if (!fitsSizeT(section.size)) {
            return refuse(KernelRefusal::TooLargeForHost, which);
        }
    }
    for (size_t row = first; row <= last; ++row) {
        const KernelSection which = kKernelSections[row].section;
        const TarnELFSection &section = answer(which);
        const StackTextCheck check = checkStackText(reinterpret_cast<const char *>(section.data),
                                                    static_cast<size_t>(section.size));
        if (check.fault != StackTextFault::None) {
            refusal_.hasOffset = true;
            refusal_.offset = check.faultOffset;
            refusal_.stackText = check;
            return refuse(KernelRefusal::BadStackText, which);
        }
        stackValues_[stackSizeIndex(which)] = check.value;
    }
    return KernelStep::MakeFunction;
}

// Every piece is asked for before any is checked; an image too large is
// named after the last piece.
KernelStep KernelPlan::takeLocalImage(size_t first, size_t last) {
    uint64_t sizes[kLocalImagePieceCount] = {};
    for (size_t row = first; row <= last; ++row) {
        const KernelSection which = kKernelSections[row].section;
        if (!hasBytesForSize(answer(which))) {
            return refuse(KernelRefusal::SizeWithoutBytes, which);
        }
        sizes[row - first] = answer(which).size;
    }
    if (!localImageLayout(sizes, &localImage_) || !fitsSizeT(localImage_.size)) {
        return refuse(KernelRefusal::LocalImageTooLarge, kKernelSections[last].section);
    }
    return KernelStep::BuildLocalImage;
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
