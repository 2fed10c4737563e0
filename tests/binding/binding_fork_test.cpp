// A child forked while another thread is inside the library can call it:
// one thread loops probes and kernel creations while the main thread forks
// children that each make one probe and one kernel creation and compare
// them with the answers main had before the fork. With the service missing
// every call opens it again under the service mutex; with it present and
// resolved, only the counter's short steps hold it.
//
// Both threads share one processor, so that each fork finds the caller
// thread wherever the scheduler stopped it. Without fork handlers a child
// then hangs within the first few dozen; with the threads on separate
// processors, children inherited the mutex held in only some runs.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "binding/service_probe.h"
#include "binding/watchdog.h"
#include "fixtures/elf_builder.h"
#include "tarn_ci_compiler.h"

namespace {

constexpr int kChildren = 200;

struct Answers {
    uint64_t exeInfo = 0;
    int created = 0;
    uint64_t codeSize = 0;
};

std::vector<uint8_t> gImage;
Answers gExpected;

Answers ask() {
    Answers answers;
    answers.exeInfo = _ciGetExeInfo(gImage.data(), static_cast<uint32_t>(gImage.size()));
    CiLinkOut *out = nullptr;
    answers.created = _ciCreateKernelWithBinary(gImage.data(), gImage.size(), &out);
    answers.codeSize = ciGetLinkOutInstrBuf(out).size;
    ciFreeLinkOut(&out);
    return answers;
}

bool same(const Answers &a, const Answers &b) {
    return a.exeInfo == b.exeInfo && a.created == b.created && a.codeSize == b.codeSize;
}

int child() {
    return same(ask(), gExpected) ? 0 : 1;
}

// Pins the calling thread (and the threads it starts) to the processor it
// runs on; false when the system refuses.
bool pinToOneProcessor() {
    const int processor = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    return processor >= 0 && sched_setaffinity(0, sizeof set, &set) == 0;
}

TEST(BindingFork, EveryChildForkedDuringCallsCanCallTheLibrary) {
    ASSERT_TRUE(pinToOneProcessor());
    gImage = ci_test::readFile(ci_test::fixturePath("kernel_road.elf"));
    ASSERT_FALSE(gImage.empty());
    gExpected = ask();
    if (ci_test::serviceExpectedMissing())
        EXPECT_EQ(gExpected.codeSize, 0u);
    else
        EXPECT_NE(gExpected.codeSize, 0u);

    std::atomic<bool> stop{false};
    std::atomic<bool> answersHeld{true};
    std::thread caller([&] {
        while (!stop.load()) {
            if (!same(ask(), gExpected)) {
                answersHeld = false;
            }
        }
    });
    ci_test::Watchdog watchdog;
    watchdog.hangAfter = std::chrono::seconds(5);
    watchdog.exitChecks = false; // the caller thread's blocks are not the child's
    int finished = 0;
    for (int i = 0; i < kChildren; ++i) {
        const ci_test::ChildOutcome outcome = ci_test::runInChild(child, watchdog);
        if (outcome.hung || outcome.status != 0) {
            ADD_FAILURE() << "child " << i << (outcome.hung ? " hung" : " failed, status ")
                          << (outcome.hung ? std::string() : std::to_string(outcome.status));
            break;
        }
        ++finished;
    }
    stop = true;
    caller.join();
    EXPECT_EQ(finished, kChildren);
    EXPECT_TRUE(answersHeld.load());
}

} // namespace
