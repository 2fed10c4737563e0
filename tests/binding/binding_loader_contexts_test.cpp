// The loader-lock rule of tarn_ci_compiler.h, one family of loader-run code
// at a time, in whole processes with the service present and missing. Each
// family deadlocks in the order of events given here, and its recommended
// form finishes under the same order:
// - a plugin's destructor joins the thread its constructor handed the probe
//   to, while that thread's call waits for the loader; recommended: the
//   runtime stops the thread from ordinary code before dlclose;
// - a thread holds a lock of the caller's own around its call, and a plugin
//   constructor that calls no entry point takes that lock; recommended: the
//   lock is not held across the call;
// - a cleanup registered with atexit by a plugin's init function probes when
//   dlclose runs it; recommended: the runtime calls the plugin's shutdown
//   from ordinary code before dlclose;
// - a dl_iterate_phdr callback probes; recommended: the callback notes what
//   it needs and the probe follows the iteration;
// - a plugin constructor forks, and the library's fork handler takes the
//   service mutex; recommended: posix_spawn, which runs no fork handlers in
//   the GNU C library.
// With the service present, one call from main before the plugin loads also
// keeps every family from waiting on the loader.
//
// Each case runs in a child under a watchdog: a child still running two
// seconds after its marker line is the deadlock, and is killed.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "binding/service_probe.h"
#include "binding/watchdog.h"
#include "fixtures/elf_builder.h"
#include "tarn_ci_compiler.h"

namespace {

using ci_test::reportLine;

enum class Family { DestructorJoins, CallersLock, AtexitByDlclose, PhdrCallback, ConstructorForks };

const char *name(Family family);

// Test names carry the family's name, not its bytes.
void PrintTo(Family family, std::ostream *os) {
    *os << name(family);
}

struct Scenario {
    const char *name;
    bool firstCallFromMain; // made from ordinary code before the plugin loads
    bool recommended;       // the family's recommended form
    bool deadlocks;
};

// The child's state; the plugin reaches it through the hooks below.
Family gFamily{};
Scenario gScenario{};
std::vector<uint8_t> gImage;
std::mutex gRegistry; // the caller's own lock
std::atomic<bool> gGo{false};
std::atomic<long> gCallerThread{0};
std::atomic<bool> gCallerDone{false};
std::atomic<uint64_t> gCallerAnswer{0};
std::atomic<uint64_t> gLoaderRunAnswer{0};
std::thread gCaller;
bool gHelperRan = false;

uint64_t probe() {
    return _ciGetExeInfo(gImage.data(), static_cast<uint32_t>(gImage.size()));
}

// The other thread: waits for the go, then makes its call, holding the
// registry lock around it when asked to.
void startCaller(bool holdsRegistry) {
    gCaller = std::thread([holdsRegistry] {
        while (!gGo.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        gCallerThread = ci_test::currentThreadId();
        if (holdsRegistry) {
            const std::lock_guard<std::mutex> hold(gRegistry);
            gCallerAnswer = probe();
        } else {
            gCallerAnswer = probe();
            const std::lock_guard<std::mutex> record(gRegistry);
        }
        gCallerDone = true;
    });
}

// Lets the caller go and waits until its call waits (for the loader, when
// this runs in loader-run code) or is done, then reports the marker.
void letTheCallerGo(const char *marker) {
    gGo = true;
    if (ci_test::waitUntilBlocked(gCallerThread, gCallerDone)) {
        reportLine("blocked\n");
    }
    reportLine(marker);
}

void probeWhileTheCallerWaits() {
    letTheCallerGo("probing\n");
    gLoaderRunAnswer = probe();
}

void stopThePluginsThread() {
    letTheCallerGo("joining\n");
    gCaller.join();
}

// A helper process that does nothing, started as a plugin would start one.
void startAHelperProcess() {
    pid_t helper = -1;
    if (gScenario.recommended) {
        char name[] = "true";
        char *const argv[] = {name, nullptr};
        if (posix_spawnp(&helper, name, nullptr, nullptr, argv, environ) != 0) {
            helper = -1;
        }
    } else {
        helper = fork();
        if (helper == 0) {
            _exit(0);
        }
    }
    int status = 0;
    gHelperRan = helper > 0 && waitpid(helper, &status, 0) == helper && WIFEXITED(status) &&
                 WEXITSTATUS(status) == 0;
}

int phdrCallback(dl_phdr_info *, size_t, void *) {
    if (!gScenario.recommended) {
        probeWhileTheCallerWaits();
    }
    return 1; // the first object is enough
}

int runChild() {
    gImage = ci_test::readFile(ci_test::fixturePath("kernel_road.elf"));
    if (gImage.empty()) {
        reportLine("no kernel\n");
        return 1;
    }
    if (gScenario.firstCallFromMain) {
        (void)probe();
    }
    void *plugin = nullptr;
    switch (gFamily) {
    case Family::DestructorJoins: // the constructor starts the caller
        plugin = dlopen(CI_LOADER_CONTEXT_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (gScenario.recommended && gCaller.joinable()) {
            stopThePluginsThread();
        }
        break;
    case Family::CallersLock:
    case Family::ConstructorForks:
        startCaller(gFamily == Family::CallersLock && !gScenario.recommended);
        plugin = dlopen(CI_LOADER_CONTEXT_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        break;
    case Family::AtexitByDlclose:
        startCaller(false);
        plugin = dlopen(CI_LOADER_CONTEXT_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (plugin != nullptr) {
            const char *entry = gScenario.recommended ? "ciPluginShutdown" : "ciPluginInit";
            reinterpret_cast<void (*)()>(dlsym(plugin, entry))();
        }
        break;
    case Family::PhdrCallback:
        startCaller(false);
        plugin = dlopen(CI_LOADER_CONTEXT_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        dl_iterate_phdr(phdrCallback, nullptr);
        if (gScenario.recommended) {
            probeWhileTheCallerWaits();
        }
        break;
    }
    if (plugin == nullptr) {
        reportLine("load failed\n");
        return 1;
    }
    dlclose(plugin);
    if (gCaller.joinable()) {
        gCaller.join();
    }
    const uint64_t answer = probe();
    const bool loaderRunProbes =
        gFamily == Family::AtexitByDlclose || gFamily == Family::PhdrCallback;
    const bool same = gCallerAnswer.load() == answer &&
                      (!loaderRunProbes || gLoaderRunAnswer.load() == answer) &&
                      (gFamily != Family::ConstructorForks || gHelperRan);
    reportLine(same ? "same answers\n" : "different answers, or no helper\n");
    return same ? 0 : 1;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ciTestPluginLoaded(void) {
    if (gFamily == Family::DestructorJoins) {
        startCaller(false); // the probe handed to a thread of the plugin's own
    } else if (gFamily == Family::CallersLock) {
        letTheCallerGo("locking\n");
        const std::lock_guard<std::mutex> registerPlugin(gRegistry);
    } else if (gFamily == Family::ConstructorForks) {
        letTheCallerGo("starting a helper\n");
        startAHelperProcess();
    }
}

extern "C" __attribute__((visibility("default"))) void ciTestPluginUnloading(void) {
    if (gFamily == Family::DestructorJoins && gCaller.joinable()) {
        stopThePluginsThread();
    }
}

extern "C" __attribute__((visibility("default"))) void ciTestPluginCleanup(void) {
    if (gFamily == Family::AtexitByDlclose) {
        probeWhileTheCallerWaits();
    }
}

namespace {

const char *marker(Family family) {
    switch (family) {
    case Family::DestructorJoins:
        return "joining\n";
    case Family::CallersLock:
        return "locking\n";
    case Family::ConstructorForks:
        return "starting a helper\n";
    case Family::AtexitByDlclose:
    case Family::PhdrCallback:
        return "probing\n";
    }
    return "probing\n";
}

// With the service missing the dl_iterate_phdr family finishes with this
// C library: the lock that the callback runs under is one that its dlopen
// takes only to add an object, and a dlopen that finds no file adds none.
// The rule still counts it: it does not depend on how a loader divides its
// locks.
bool deadlocks(Family family, const Scenario &scenario) {
    if (ci_test::serviceExpectedMissing())
        return scenario.deadlocks && family != Family::PhdrCallback;
    return scenario.deadlocks;
}

// Every call opens a missing service again, so a first call from main
// helps none.
const std::vector<Scenario> kMissingScenarios = {
    {"loader-run form", true, false, true},
    {"recommended form", true, true, false},
};
const std::vector<Scenario> kPresentScenarios = {
    {"loader-run form, first call of the process", false, false, true},
    {"loader-run form, first call from main", true, false, false},
    {"recommended form, first call of the process", false, true, false},
};

const char *const kFamilyNames[] = {"DestructorJoins", "CallersLock", "AtexitByDlclose",
                                    "PhdrCallback", "ConstructorForks"};

const char *name(Family family) {
    return kFamilyNames[static_cast<int>(family)];
}

std::string familyName(const testing::TestParamInfo<Family> &info) {
    return name(info.param);
}

class BindingLoaderContexts : public testing::TestWithParam<Family> {};

TEST_P(BindingLoaderContexts, LoaderRunFormDeadlocksAndRecommendedFormFinishes) {
    for (const Scenario &scenario :
         ci_test::serviceExpectedMissing() ? kMissingScenarios : kPresentScenarios) {
        SCOPED_TRACE(scenario.name);
        gFamily = GetParam(); // the child's copy
        gScenario = scenario;
        const ci_test::ChildOutcome outcome = ci_test::runInChild(runChild, {marker(GetParam())});
        ASSERT_NE(outcome.lines.find(marker(GetParam())), std::string::npos)
            << "the order of events was not reached:\n"
            << outcome.lines;
        if (deadlocks(GetParam(), scenario)) {
            // The other call waited for the loader when loader-run code went on.
            EXPECT_NE(outcome.lines.find("blocked\n"), std::string::npos) << outcome.lines;
            EXPECT_TRUE(outcome.hung) << "no deadlock; the child reported:\n" << outcome.lines;
        } else {
            EXPECT_FALSE(outcome.hung) << "deadlocked; the child reported:\n" << outcome.lines;
            EXPECT_EQ(outcome.status, 0) << outcome.lines;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, BindingLoaderContexts,
                         testing::Values(Family::DestructorJoins, Family::CallersLock,
                                         Family::AtexitByDlclose, Family::PhdrCallback,
                                         Family::ConstructorForks),
                         familyName);

} // namespace
