// The built library as the device runtime sees it: a file it dlopens.
#ifndef CI_TEST_DSO_PATHS_H
#define CI_TEST_DSO_PATHS_H

#include <cstdint>

// CI_LIBRARY_FILE: the built library's path, from the build.
#define CI_TEST_LIBRARY_FILE CI_LIBRARY_FILE

namespace ci_test {
using GetExeInfoFn = uint64_t (*)(const void *binary, uint32_t size);
} // namespace ci_test

#endif
