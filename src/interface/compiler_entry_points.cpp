// The entry points of a source-compiling flow. Kernels arrive precompiled,
// so each gives a fixed answer and reads nothing but handleOut.
#include "tarn_ci_compiler.h"

namespace {
constexpr uint64_t kInitializedHandle = ~uint64_t{0};
}

extern "C" {

TARN_CI_API int32_t ciParseOptionAndInitializeCompiler(uint64_t *handleOut, const char *) {
    if (handleOut != nullptr) {
        *handleOut = kInitializedHandle;
    }
    return 1;
}

TARN_CI_API int32_t ciInitializeCompiler(uint64_t *handleOut) {
    if (handleOut != nullptr) {
        *handleOut = kInitializedHandle;
    }
    return 1;
}

TARN_CI_API void ciFinalizeCompiler(uint64_t *handleOut) {
    if (handleOut != nullptr) {
        *handleOut = 0;
    }
}

TARN_CI_API int32_t ciCompile(uint64_t, const char *, uint64_t, const char *, CiCompileOutList **) {
    return 0;
}

TARN_CI_API int32_t ciLink(uint64_t, const CiCompileOutList *, const char *, CiLinkOut **) {
    return 0;
}

TARN_CI_API int32_t ciPrintInstrBuf(uint64_t, const void *, uint32_t) {
    return 0;
}

} // extern "C"
