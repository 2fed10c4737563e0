// The library is unloaded while a call is still inside the service on
// another thread: the unload hook runs but leaves the service open. (This
// executable links none of the library's code itself.)
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "binding/dso_paths.h"
#include "binding/service_probe.h"

namespace ci_test {
namespace {

TEST(BindingLibraryBlockedCall, ServiceStaysOpenWhenTheLibraryIsUnloadedDuringACall) {
    const std::vector<uint8_t> image = deviceImage();
    ASSERT_FALSE(image.empty());
    const uint32_t size = static_cast<uint32_t>(image.size());
    void *library = dlopen(CI_TEST_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto getExeInfo = reinterpret_cast<GetExeInfoFn>(dlsym(library, "_ciGetExeInfo"));
    ASSERT_NE(getExeInfo, nullptr);
    getExeInfo(image.data(), size); // opens the service
    const ProbeHooks probe = probeHooks();
    ASSERT_TRUE(probe.complete());

    probe.setBlocking(1);
    std::thread inside([&] { getExeInfo(image.data(), size); });
    inside.detach();
    ASSERT_TRUE(waitUntil([&] { return probe.blockedCalls() == 1; }));

    // If the hook waited for the call, this would never return: the
    // verdict then is the exit status as well.
    std::atomic<int> closed{-1};
    std::thread([&] { closed = dlclose(library); }).detach();
    if (!waitUntil([&] { return closed.load() != -1; })) {
        ADD_FAILURE() << "dlclose of the library did not return";
        std::fflush(nullptr);
        _exit(1);
    }
    EXPECT_EQ(closed.load(), 0);
    EXPECT_FALSE(libraryLoaded(CI_TEST_LIBRARY_FILE)); // so its unload hook has run
    const bool open = serviceLoaded();
    EXPECT_TRUE(open);
    if (open) { // the hooks went with the service otherwise
        EXPECT_EQ(probe.blockedCalls(), 1u);
        EXPECT_EQ(probe.loadCount(), 2u);
    }

    // Released, the call would return into the unmapped library: end the
    // process here, with the verdict so far as its exit status.
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
}

} // namespace
} // namespace ci_test
