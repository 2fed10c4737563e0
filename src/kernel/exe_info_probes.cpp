// The exported probes on a binary's build attributes.
#include <inttypes.h>
#include <stdio.h>

#include "decode/attribute_tags.h"
#include "elf/service_binding.h"
#include "kernel/binary_attributes.h"
#include "tarn_ci_compiler.h"

using ci_compiler::AttributeMap;

extern "C" {

TARN_CI_API uint64_t _ciGetExeInfo(const void *binary, uint32_t size) {
    TARNELF *elf = ci_compiler::tarnELFLoad(binary, size);
    if (elf == nullptr) {
        return UINT64_MAX;
    }
    const AttributeMap map = ci_compiler::parseELFAttributes(elf);
    ci_compiler::tarnELFFree(elf);
    return ci_compiler::getCIExeInfo(map);
}

TARN_CI_API int _ciGetBinaryVersion(const void *binary, uint32_t size) {
    TARNELF *elf = ci_compiler::tarnELFLoad(binary, size);
    if (elf == nullptr) {
        return 0;
    }
    const AttributeMap map = ci_compiler::parseELFAttributes(elf);
    ci_compiler::tarnELFFree(elf);
    return ci_compiler::binaryVersionOf(map);
}

// C stdio keeps no formatting state on the stream, so the caller's settings
// (of stdout or of a C++ stream on it) are untouched. One call per line keeps
// each line whole among other threads' output.
TARN_CI_API void _ciPrintExeInfo(uint64_t exeInfoFlag) {
    printf("[C+I] ciExeInfoFlag is %" PRIx64 "\n", exeInfoFlag);
    if (exeInfoFlag & CI_EXFB_UNKNOWN_INFO) {
        const uint64_t unknown = exeInfoFlag & CI_EXFB_UNKNOWN_INFO;
        printf("[C+I] Found Unknown Exe Info: %" PRIx64 "\n", unknown);
    }
    for (const tarn_ci::BitName &flag : tarn_ci::exeInfoBitNames) {
        if (ci_compiler::namesOneExeInfoBit(flag) && (exeInfoFlag & flag.mask) != 0) {
            printf("[C+I] Found %s\n", flag.name);
        }
    }
}

} // extern "C"
