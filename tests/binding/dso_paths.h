// The built library as the device runtime sees it: a file it dlopens.
#ifndef CI_TEST_DSO_PATHS_H
#define CI_TEST_DSO_PATHS_H

#include <cstdint>

#define CI_TEST_LIBRARY_FILE CI_LIB_DIR "/libtarn_dov_ci_compiler_30.zud.so"

namespace ci_test {
using GetExeInfoFn = uint64_t (*)(const void *binary, uint32_t size);
} // namespace ci_test

#endif
