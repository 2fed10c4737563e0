// The library stays loaded until the process ends: its unload hook runs at
// exit and closes the service. The check runs from an exit handler
// registered before the library was loaded, so it runs after the library's
// own hook; it fails the process by its exit status. (This executable links
// none of the library's code itself.)
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "binding/dso_paths.h"
#include "binding/service_probe.h"

namespace ci_test {
namespace {

void expectServiceClosedAtExit() {
    if (serviceLoaded()) {
        std::fprintf(stderr, "the device ELF service was still open at exit\n");
        std::fflush(nullptr);
        _exit(1);
    }
}

TEST(BindingLibraryAtExit, ServiceIsClosedWhenTheProcessEnds) {
    const std::vector<uint8_t> image = deviceImage();
    ASSERT_FALSE(image.empty());
    ASSERT_FALSE(libraryLoaded(CI_TEST_LIBRARY_FILE));
    ASSERT_EQ(std::atexit(expectServiceClosedAtExit), 0);

    void *library = dlopen(CI_TEST_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto getExeInfo = reinterpret_cast<GetExeInfoFn>(dlsym(library, "_ciGetExeInfo"));
    ASSERT_NE(getExeInfo, nullptr);
    getExeInfo(image.data(), static_cast<uint32_t>(image.size()));
    EXPECT_TRUE(serviceLoaded());
    // The library is left loaded on purpose.
}

} // namespace
} // namespace ci_test
