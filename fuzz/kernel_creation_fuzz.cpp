// Kernel creation over arbitrary bytes, through the stand-in service. A
// link output that comes back is checked against the input, read through
// every query, and released; a failure must leave *out null. The plan run
// on its own over the service's answers, as the inspector runs it, must
// accept exactly the binaries the call accepts, with the same sizes; so must
// the inspection library (over the shared compiler library), which names a
// reason for every binary it refuses.
#include <stdint.h>
#include <string.h>

#include "decode/kernel_plan.h"
#include "elf/service_binding.h"
#include "fuzz_check.h"
#include "tarn_ci_compiler.h"
#include "tarn_ci_inspect.h"

namespace {

ci_compiler::KernelPlan planOf(const uint8_t *data, size_t size) {
    TARNELF *elf =
        size == 0 ? nullptr : ci_compiler::tarnELFLoad(data, static_cast<uint32_t>(size));
    const ci_compiler::KernelPlan plan = ci_compiler::readKernelPlan(
        elf != nullptr, [elf](const ci_compiler::KernelSectionRow &row) {
            if (row.query == ci_compiler::SectionQuery::SizeOnly) {
                return TarnELFSection{nullptr, ci_compiler::tarnELFGetSectionSize(elf, row.name)};
            }
            return ci_compiler::tarnELFGetSection(elf, row.name);
        });
    if (elf != nullptr) {
        ci_compiler::tarnELFFree(elf);
    }
    return plan;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CiLinkOut *const stale = reinterpret_cast<CiLinkOut *>(uintptr_t{1});
    CiLinkOut *out = stale;
    const int32_t ok = _ciCreateKernelWithBinary(data, size, &out);
    const ci_compiler::KernelPlan plan = planOf(data, size);
    FUZZ_CHECK(plan.accepted() == (ok == 1));
    CiInspection *inspection = ciInspectBinary(data, size, 0);
    const CiInspectReason reason = ciInspectRefusal(inspection, nullptr);
    FUZZ_CHECK(ciInspectAccepted(inspection) == ok);
    FUZZ_CHECK((reason == CI_INSPECT_ACCEPTED) == (ok == 1));
    FUZZ_CHECK(reason != CI_INSPECT_UNEXPLAINED && ciInspectReasonName(reason) != nullptr);
    CiInspectSizes inspected;
    FUZZ_CHECK(ciInspectSizes(inspection, &inspected) == ok);
    ciInspectFree(inspection);
    if (ok == 0) {
        // An empty binary is refused before *out is touched.
        FUZZ_CHECK(out == (size == 0 ? stale : nullptr));
        return 0;
    }
    FUZZ_CHECK(ok == 1 && out != nullptr);
    const CiLinkImage *image = out->image;
    FUZZ_CHECK(image != nullptr);
    FUZZ_CHECK(image->elfSize == static_cast<uint32_t>(size));
    FUZZ_CHECK(memcmp(image->elf, data, size) == 0);
    FUZZ_CHECK(out->text == image->text && out->textSize == image->textSize);
    FUZZ_CHECK(image->reserved == 0 && out->reserved == 0);
    FUZZ_CHECK(out->asyncCopySize == 0 || out->asyncCopySize == 8);
    touchBytes(image->text, image->textSize);
    touchBytes(image->rodata, image->rodataSize);
    touchBytes(image->local, image->localSize);

    const ci_compiler::KernelSizes sizes = plan.sizes();
    FUZZ_CHECK(out->rvStackSize == sizes.rvStackSize && out->vcuStackSize == sizes.vcuStackSize &&
               out->vpuStackSize == sizes.vpuStackSize && out->localSize == sizes.localSize &&
               out->asyncCopySize == sizes.asyncCopySize);
    FUZZ_CHECK(
        inspected.rvStackSize == out->rvStackSize && inspected.vcuStackSize == out->vcuStackSize &&
        inspected.vpuStackSize == out->vpuStackSize && inspected.localSize == out->localSize &&
        inspected.asyncCopySize == out->asyncCopySize && inspected.codeSize == image->textSize &&
        inspected.constPoolSize == image->rodataSize &&
        inspected.localImageSize == image->localSize && inspected.binarySize == image->elfSize);
    const ci_compiler::KernelCopySizes copies = plan.copySizes();
    FUZZ_CHECK(image->textSize == copies.textSize && image->rodataSize == copies.rodataSize &&
               image->localSize == copies.localImageSize);

    CiLinkOutInfo info;
    ciGetLinkOutInfo(&info, out);
    FUZZ_CHECK(info.textSize == out->textSize && info.localSize == out->localSize);
    const CiBuffer text = ciGetLinkOutInstrBuf(out);
    const CiBuffer pool = ciGetLinkOutConstPool(out);
    const CiBuffer local = ciGetLinkOutLocal(out);
    FUZZ_CHECK(text.data == image->text && text.size == image->textSize);
    FUZZ_CHECK(pool.data == image->rodata && pool.size == image->rodataSize);
    FUZZ_CHECK(local.data == image->local && local.size == image->localSize);
    FUZZ_CHECK(ciGetLinkOutELFSize(out) == image->elfSize);

    // One compile output with one function; every argument word has a size
    // query, and the function info borrows the array.
    FUZZ_CHECK(ciGetCompileOutCount(out->compileOuts) == 1);
    const CiCompileOut *compileOut = ciGetBinaryCompileOut(out);
    FUZZ_CHECK(compileOut != nullptr && compileOut->funcs != nullptr);
    CiCompileOutInfo outInfo;
    ciGetCompileOutInfo(&outInfo, compileOut);
    FUZZ_CHECK(outInfo.funcCount == 1 && outInfo.funcs == compileOut->funcs->items);
    CiFuncOutInfo funcInfo;
    ciGetFuncOutInfo(&funcInfo, outInfo.funcs, 0);
    for (uint32_t i = 0; i < funcInfo.argCount; ++i) {
        CiArgOutInfo argInfo;
        ciGetArgOutInfo(&argInfo, funcInfo.argTypes, i);
        (void)ciGetTySize(argInfo.argType);
    }

    // The kept copy loads again.
    TARNELF *elf = ciGetLinkOutELF(out);
    FUZZ_CHECK(elf != nullptr);
    ci_compiler::tarnELFFree(elf);

    ciFreeLinkOut(&out);
    FUZZ_CHECK(out == nullptr);
    return 0;
}
