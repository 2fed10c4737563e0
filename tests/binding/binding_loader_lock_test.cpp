// The loader-lock rule of tarn_ci_compiler.h in whole processes: a library
// constructor (code the dynamic loader runs under its lock) that probes a
// binary while another thread is inside a call that opens the service or
// resolves one of its functions deadlocks, with the service present and
// missing, even when main made the process's first call; the pattern the
// rule recommends (the constructor hands the probe to a thread of its own
// and does not wait for it) finishes under the same order of events.
//
// Each case runs in a child process with a watchdog: a child that is still
// running two seconds after its constructor started the probe is the
// deadlock, and is killed; a child that should finish and does not within
// the deadline fails the case instead of hanging the suite.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "binding/service_probe.h"
#include "binding/watchdog.h"
#include "fixtures/elf_builder.h"
#include "tarn_ci_compiler.h"

namespace {

using ci_test::reportLine;

enum class FirstCall { None, FromMain };        // made from ordinary code before the load
enum class OtherCall { ExeInfo, CreateKernel }; // the other thread's call
enum class Constructor { Probes, HandsTheProbeOff };

struct Scenario {
    const char *name;
    FirstCall first;
    OtherCall other;
    Constructor constructor;
    bool deadlocks;
};

// The child's state; the helper library's constructor reaches it through
// ciTestLoaderRun.
Scenario gScenario{};
std::vector<uint8_t> gImage;
std::atomic<bool> gInConstructor{false};
std::atomic<long> gOtherThread{0};
std::atomic<bool> gOtherDone{false};
std::atomic<uint64_t> gConstructorAnswer{0};
std::thread gHandedOff;

uint64_t probe() {
    return _ciGetExeInfo(gImage.data(), static_cast<uint32_t>(gImage.size()));
}

void otherThread() {
    while (!gInConstructor.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    gOtherThread = ci_test::currentThreadId();
    if (gScenario.other == OtherCall::ExeInfo) {
        (void)probe();
    } else {
        CiLinkOut *out = nullptr;
        (void)_ciCreateKernelWithBinary(gImage.data(), gImage.size(), &out);
        ciFreeLinkOut(&out);
    }
    gOtherDone = true;
}

int runChild() {
    // A kernel the library accepts, so that its creation reaches every
    // service function.
    gImage = ci_test::readFile(ci_test::fixturePath("kernel_road.elf"));
    if (gImage.empty()) {
        reportLine("no kernel\n");
        return 1;
    }
    if (gScenario.first == FirstCall::FromMain) {
        (void)probe();
    }
    std::thread other(otherThread);
    void *library = dlopen(CI_LOADER_LOCK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    reportLine(library != nullptr ? "loaded\n" : "load failed\n");
    other.join();
    if (gHandedOff.joinable()) {
        gHandedOff.join();
    }
    // The handed-off probe gives the answer of ordinary code.
    const bool same = gConstructorAnswer.load() == probe();
    reportLine(same ? "same answer\n" : "different answer\n");
    if (library != nullptr) {
        dlclose(library);
    }
    return library != nullptr && same ? 0 : 1;
}

} // namespace

// Runs in the loader's context: waits until the other thread is inside its
// call and blocked on the loader's lock, which this thread holds, then
// probes or hands the probe off.
extern "C" __attribute__((visibility("default"))) void ciTestLoaderRun(void) {
    gInConstructor = true;
    if (!ci_test::waitUntilBlocked(gOtherThread, gOtherDone)) {
        reportLine("the other call did not block on the loader\n");
        return;
    }
    reportLine("probing\n");
    if (gScenario.constructor == Constructor::Probes) {
        gConstructorAnswer = probe();
    } else {
        gHandedOff = std::thread([] { gConstructorAnswer = probe(); });
    }
}

namespace {

// Without the service every call opens it again under the service mutex,
// so a first call from main protects nothing.
const std::vector<Scenario> kMissingScenarios = {
    {"service missing, first call from main, constructor probes", FirstCall::FromMain,
     OtherCall::ExeInfo, Constructor::Probes, true},
    {"service missing, constructor hands the probe off", FirstCall::FromMain, OtherCall::ExeInfo,
     Constructor::HandsTheProbeOff, false},
};
const std::vector<Scenario> kPresentScenarios = {
    {"first call of the process, constructor probes", FirstCall::None, OtherCall::ExeInfo,
     Constructor::Probes, true},
    // The probe resolved three service functions; kernel creation needs a
    // fourth, looked up under the mutex.
    {"first call from main, first use of a service function, constructor probes",
     FirstCall::FromMain, OtherCall::CreateKernel, Constructor::Probes, true},
    {"first call of the process, constructor hands the probe off", FirstCall::None,
     OtherCall::ExeInfo, Constructor::HandsTheProbeOff, false},
    {"first use of a service function, constructor hands the probe off", FirstCall::FromMain,
     OtherCall::CreateKernel, Constructor::HandsTheProbeOff, false},
};

TEST(BindingLoaderLock, ConstructorProbesDeadlockAndHandedOffProbesFinish) {
    for (const Scenario &scenario :
         ci_test::serviceExpectedMissing() ? kMissingScenarios : kPresentScenarios) {
        SCOPED_TRACE(scenario.name);
        gScenario = scenario; // the child's copy
        const ci_test::ChildOutcome outcome = ci_test::runInChild(runChild, {"probing\n"});
        ASSERT_NE(outcome.lines.find("probing\n"), std::string::npos)
            << "the order of events was not reached:\n"
            << outcome.lines;
        if (scenario.deadlocks) {
            EXPECT_TRUE(outcome.hung) << "no deadlock; the child reported:\n" << outcome.lines;
        } else {
            EXPECT_FALSE(outcome.hung) << "deadlocked; the child reported:\n" << outcome.lines;
            EXPECT_EQ(outcome.status, 0) << outcome.lines;
            EXPECT_NE(outcome.lines.find("same answer\n"), std::string::npos) << outcome.lines;
        }
    }
}

} // namespace
