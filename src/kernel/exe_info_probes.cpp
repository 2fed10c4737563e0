// The exported probes on a binary's build attributes.
#include <inttypes.h>
#include <stdio.h>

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
    static const char *const kBitLines[8] = {
        "[C+I] Found CI_EXFB_G\n",
        "[C+I] Found CI_EXFB_HAS_ASYNC_COPY\n",
        "[C+I] Found CI_EXFB_HAS_EDMA\n",
        "[C+I] Found CI_EXFB_HAS_HSE_SET_WAIT\n",
        "[C+I] Found CI_EXFB_HAS_HSE_WAIT\n",
        "[C+I] Found CI_EXFB_HAS_HSE_WAKE\n",
        "[C+I] Found CI_EXFB_TARN25\n",
        "[C+I] Found CI_EXFB_USE_OSG_BUFFER\n",
    };
    printf("[C+I] ciExeInfoFlag is %" PRIx64 "\n", exeInfoFlag);
    if (exeInfoFlag & CI_EXFB_UNKNOWN_INFO) {
        const uint64_t unknown = exeInfoFlag & CI_EXFB_UNKNOWN_INFO;
        printf("[C+I] Found Unknown Exe Info: %" PRIx64 "\n", unknown);
    }
    for (unsigned bit = 0; bit < 8; ++bit) {
        if ((exeInfoFlag >> bit) & 1) {
            fputs(kBitLines[bit], stdout);
        }
    }
}

} // extern "C"
