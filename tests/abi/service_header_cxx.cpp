// The service header must compile as C++ (after the public header, the other
// order from the C99 test), give its entry points C linkage with exactly the
// binding's function-pointer types, and name the entry points the stand-in
// exports.
#include "tarn_ci_compiler.h"
#include "tarn_elf_service.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <type_traits>

static_assert(std::is_same<decltype(&tarnELFLoad), TarnELFLoadFn>::value, "load");
static_assert(std::is_same<decltype(&tarnELFFree), TarnELFFreeFn>::value, "free");
static_assert(std::is_same<decltype(&tarnELFGetSection), TarnELFGetSectionFn>::value,
              "get section");
static_assert(std::is_same<decltype(&tarnELFGetSectionSize), TarnELFGetSectionSizeFn>::value,
              "get section size");
static_assert(std::is_standard_layout<TarnELFSection>::value, "plain record");
static_assert(std::is_trivially_copyable<TarnELFSection>::value, "plain record");

namespace {

// The stand-in is linked into this test, so the declared functions are its
// own; each name the binding passes to dlsym must find exactly that function.
TEST(ServiceHeader, NamesResolveToTheDeclaredEntryPointsOfTheStandIn) {
    void *library = dlopen(TARN_ELF_SERVICE_FILE, RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << dlerror();
    const struct {
        const char *name;
        void *declared;
    } entries[] = {
        {TARN_ELF_LOAD_NAME, reinterpret_cast<void *>(&tarnELFLoad)},
        {TARN_ELF_FREE_NAME, reinterpret_cast<void *>(&tarnELFFree)},
        {TARN_ELF_GET_SECTION_NAME, reinterpret_cast<void *>(&tarnELFGetSection)},
        {TARN_ELF_GET_SECTION_SIZE_NAME, reinterpret_cast<void *>(&tarnELFGetSectionSize)},
    };
    for (const auto &entry : entries) {
        EXPECT_EQ(dlsym(library, entry.name), entry.declared) << entry.name;
    }
    dlclose(library);
}

} // namespace
