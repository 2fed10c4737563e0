// Where the probe build of the stand-in service watches its calls: each
// entry point starts at its hook point, and a load that gives a handle ends
// at onLoaded. The probe build (TARN_ELF_TEST_HOOKS) defines them in
// test_hooks.cpp; in every other build they are empty.
#ifndef TARN_ELF_HOOK_POINTS_H
#define TARN_ELF_HOOK_POINTS_H

#include <stdint.h>

namespace ci_compiler {
namespace hooks {

#ifdef TARN_ELF_TEST_HOOKS
void onLoad(const void *image, uint32_t size);
void onLoaded(const void *handle, const void *image, uint32_t size);
void onFree(const void *handle);
void onGetSection(const void *handle, const char *name);
void onGetSectionSize(const void *handle, const char *name);
#else
inline void onLoad(const void *, uint32_t) {}
inline void onLoaded(const void *, const void *, uint32_t) {}
inline void onFree(const void *) {}
inline void onGetSection(const void *, const char *) {}
inline void onGetSectionSize(const void *, const char *) {}
#endif

} // namespace hooks
} // namespace ci_compiler

#endif
