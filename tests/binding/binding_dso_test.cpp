// The whole library in a process of its own, loaded the way the device
// runtime loads it: the service opens on the first call that needs it, and
// unloading the library runs its unload hook, which closes the service. The
// process then ends normally, so the hook was also dropped with the library
// rather than left for the exit-time registry to call into unmapped code.
// Forks follow each step: a loaded library's fork handlers let the child
// call it, and an unloaded library's handlers went with it (a fork would
// otherwise call into unmapped code). (This executable links none of the
// library's code itself.)
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "binding/dso_paths.h"
#include "binding/service_probe.h"
#include "binding/watchdog.h"

namespace ci_test {
namespace {

// What a child forked after a call asks, and the answer it must get.
GetExeInfoFn gGetExeInfo = nullptr;
std::vector<uint8_t> gImage;
uint64_t gFlags = 0;

int exitAtOnce() {
    return 0;
}

int probeAgain() {
    return gGetExeInfo(gImage.data(), static_cast<uint32_t>(gImage.size())) == gFlags ? 0 : 1;
}

// The exit status of a child that runs body, under a watchdog; -1 when the
// child hung.
int forkAndWait(int (*body)()) {
    const ChildOutcome outcome = runInChild(body, {});
    return outcome.hung ? -1 : outcome.status;
}

TEST(BindingLibraryLifecycle, ServiceOpensOnFirstUseAndClosesWhenTheLibraryIsUnloaded) {
    const std::vector<uint8_t> image = deviceImage();
    ASSERT_FALSE(image.empty());
    const uint32_t size = static_cast<uint32_t>(image.size());
    ASSERT_FALSE(libraryLoaded(CI_TEST_LIBRARY_FILE));
    const unsigned loadsBefore = probeLibraryLoads();

    // A load and unload with no call opens nothing.
    void *library = dlopen(CI_TEST_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_FALSE(serviceLoaded());
    ASSERT_EQ(dlclose(library), 0);
    EXPECT_FALSE(libraryLoaded(CI_TEST_LIBRARY_FILE));
    EXPECT_FALSE(serviceLoaded());
    EXPECT_EQ(probeLibraryLoads(), loadsBefore);
    EXPECT_EQ(forkAndWait(exitAtOnce), 0);

    uint64_t firstFlags = 0;
    for (unsigned cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        library = dlopen(CI_TEST_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        EXPECT_FALSE(serviceLoaded());
        auto getExeInfo = reinterpret_cast<GetExeInfoFn>(dlsym(library, "_ciGetExeInfo"));
        ASSERT_NE(getExeInfo, nullptr);

        const uint64_t flags = getExeInfo(image.data(), size);
        if (cycle == 1) {
            firstFlags = flags;
        }
        EXPECT_EQ(flags, firstFlags); // a reopened service gives the same answers
        EXPECT_TRUE(serviceLoaded());
        EXPECT_EQ(probeLibraryLoads(), loadsBefore + cycle);
        const ProbeHooks probe = probeHooks();
        ASSERT_TRUE(probe.complete());
        EXPECT_EQ(probe.loadCount(), 1u);
        EXPECT_EQ(probe.freeCount(), 1u); // the probe released its handle
        gGetExeInfo = getExeInfo;
        gImage = image;
        gFlags = flags;
        EXPECT_EQ(forkAndWait(probeAgain), 0);

        ASSERT_EQ(dlclose(library), 0);
        // Still mapped would mean the hook never ran (a library that cannot
        // be unloaded keeps the service open for good).
        EXPECT_FALSE(libraryLoaded(CI_TEST_LIBRARY_FILE));
        EXPECT_FALSE(serviceLoaded());
        EXPECT_EQ(forkAndWait(exitAtOnce), 0);
    }
}

} // namespace
} // namespace ci_test
