// Where the probe build of the stand-in service watches its calls: each
// entry point starts at its hook point. The probe build (TARN_ELF_TEST_HOOKS)
// defines them in test_hooks.cpp; in every other build they are empty.
#ifndef TARN_ELF_HOOK_POINTS_H
#define TARN_ELF_HOOK_POINTS_H

#include <stdint.h>

namespace ci_compiler {
namespace hooks {

#ifdef TARN_ELF_TEST_HOOKS
void onLoad(uint32_t size);
void onFree();
void onGetSection(const char *name);
void onGetSectionSize(const char *name);
#else
inline void onLoad(uint32_t) {}
inline void onFree() {}
inline void onGetSection(const char *) {}
inline void onGetSectionSize(const char *) {}
#endif

} // namespace hooks
} // namespace ci_compiler

#endif
