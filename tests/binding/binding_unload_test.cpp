// The unload hook against the probe build of the service: on a closed
// binding it returns without the service mutex; with calls inside the
// service it leaves everything as it was; after it has closed the library a
// new call opens it again. A child forked during a call starts with the
// mutex free and no call counted.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <memory>
#include <thread>

#include "binding/binding_state.h"
#include "binding/service_probe.h"
#include "binding/watchdog.h"

namespace ci_test {
namespace {

using ci_compiler::bindingSnapshot;
using ci_compiler::BindingSnapshot;
using std::chrono::milliseconds;

// Holds the service mutex on a thread of its own until let go.
class MutexHolder {
public:
    MutexHolder()
        : thread_([this] {
              pthread_mutex_lock(&ci_compiler::serviceMutex());
              held_ = true;
              while (!letGo_) {
                  std::this_thread::sleep_for(milliseconds(1));
              }
              pthread_mutex_unlock(&ci_compiler::serviceMutex());
          }) {
        while (!held_) {
            std::this_thread::yield();
        }
    }
    ~MutexHolder() {
        letGo_ = true;
        thread_.join();
    }
    MutexHolder(const MutexHolder &) = delete;
    MutexHolder &operator=(const MutexHolder &) = delete;

private:
    std::atomic<bool> held_{false};
    std::atomic<bool> letGo_{false};
    std::thread thread_;
};

class BindingUnloadTest : public BindingTest {};

TEST_F(BindingUnloadTest, OnAClosedBindingItReturnsWithoutTakingTheMutex) {
    // Closed before any call, and closed again by a successful unload.
    for (bool afterUnload : {false, true}) {
        SCOPED_TRACE(afterUnload ? "after a successful unload" : "before any call");
        if (afterUnload) {
            EXPECT_EQ(ci_compiler::tarnELFGetSectionSize(nullptr, ".text"), 0u);
            ASSERT_NE(bindingSnapshot().library, nullptr);
            ci_compiler::_ciUnload();
        }
        ASSERT_EQ(bindingSnapshot(), zeroBinding());

        std::unique_ptr<BackgroundCall> unload, lockTaker;
        {
            MutexHolder holder;
            // Control: anything that takes the mutex waits while it is held.
            lockTaker.reset(new BackgroundCall([] { bindingSnapshot(); }));
            unload.reset(new BackgroundCall([] { ci_compiler::_ciUnload(); }));
            EXPECT_TRUE(unload->finishes());
            EXPECT_FALSE(lockTaker->finishes(milliseconds(50)));
        }
        EXPECT_TRUE(lockTaker->finishes());
        EXPECT_EQ(bindingSnapshot(), zeroBinding());
    }
}

TEST_F(BindingUnloadTest, CallsInProgressKeepTheServiceOpenAndTheBindingUnchanged) {
    const std::vector<uint8_t> image = deviceImage();
    ASSERT_FALSE(image.empty());
    const uint32_t size = static_cast<uint32_t>(image.size());
    const unsigned loadsBefore = probeLibraryLoads();
    TARNELF *kept = ci_compiler::tarnELFLoad(image.data(), size);
    TARNELF *toFree = ci_compiler::tarnELFLoad(image.data(), size);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(toFree, nullptr);
    const ProbeHooks probe = probeHooks();
    ASSERT_TRUE(probe.complete());

    // One call held inside each entry point, all at once.
    probe.setBlocking(1);
    TARNELF *loaded = nullptr;
    TarnELFSection section{nullptr, 0};
    uint64_t sectionSize = 0;
    {
        BackgroundCall load([&] { loaded = ci_compiler::tarnELFLoad(image.data(), size); });
        BackgroundCall get([&] { section = ci_compiler::tarnELFGetSection(kept, ".text"); });
        BackgroundCall getSize(
            [&] { sectionSize = ci_compiler::tarnELFGetSectionSize(kept, ".rodata"); });
        BackgroundCall release([&] { ci_compiler::tarnELFFree(toFree); });
        // Let the calls go however this scope is left, before they are joined.
        const std::unique_ptr<const ProbeHooks, void (*)(const ProbeHooks *)> letGo(
            &probe, [](const ProbeHooks *p) { p->release(); });
        ASSERT_TRUE(waitUntil([&] { return probe.blockedCalls() == 4; }));

        const BindingSnapshot before = bindingSnapshot();
        EXPECT_EQ(before.inUse, 4u);
        EXPECT_NE(before.getSectionSize, nullptr);

        // No entry point runs under the service mutex.
        const int locked = pthread_mutex_trylock(&ci_compiler::serviceMutex());
        EXPECT_EQ(locked, 0);
        if (locked == 0) {
            pthread_mutex_unlock(&ci_compiler::serviceMutex());
        }

        BackgroundCall unload([] { ci_compiler::_ciUnload(); });
        EXPECT_TRUE(unload.finishes());
        EXPECT_EQ(bindingSnapshot(), before);
        EXPECT_TRUE(serviceLoaded());
        EXPECT_EQ(probeLibraryLoads(), loadsBefore + 1);
    }
    EXPECT_NE(loaded, nullptr);
    EXPECT_NE(section.data, nullptr);
    EXPECT_EQ(section.size, kDeviceTextSize);
    EXPECT_EQ(sectionSize, kDeviceRodataSize);
    EXPECT_EQ(probe.freeCount(), 1u);
    EXPECT_EQ(probe.loadCount(), 3u);
    EXPECT_EQ(bindingSnapshot().inUse, 0u);
    ci_compiler::tarnELFFree(loaded);
    ci_compiler::tarnELFFree(kept);

    // With no call left inside, the hook closes the library.
    ci_compiler::_ciUnload();
    EXPECT_EQ(bindingSnapshot(), zeroBinding());
    EXPECT_FALSE(serviceLoaded());
}

// The in-use count is changed only under the service mutex, on the way in
// and on the way out: while this thread holds the mutex, a call waits for
// it before it counts itself in (it never reaches the service), and a call
// the service lets go waits for it before it counts itself out. Each wait
// is seen as the calling thread sleeping in the kernel, not guessed from
// timing.
TEST_F(BindingUnloadTest, TheInUseCountChangesOnlyUnderTheMutex) {
    // Open and resolve first, so the call takes the lock for its count alone.
    EXPECT_EQ(ci_compiler::tarnELFGetSectionSize(nullptr, ".text"), 0u);
    const ProbeHooks probe = probeHooks();
    ASSERT_TRUE(probe.complete());
    pthread_mutex_t &mutex = ci_compiler::serviceMutex();

    probe.setBlocking(1);
    std::atomic<long> tid{0};
    std::atomic<bool> done{false};
    pthread_mutex_lock(&mutex);
    {
        BackgroundCall call([&] {
            tid = currentThreadId();
            (void)ci_compiler::tarnELFGetSectionSize(nullptr, ".text");
            done = true;
        });
        const std::unique_ptr<const ProbeHooks, void (*)(const ProbeHooks *)> letGo(
            &probe, [](const ProbeHooks *p) { p->release(); });

        // On the way in: held at the mutex, not counted, not in the service.
        EXPECT_TRUE(waitUntilBlocked(tid, done));
        EXPECT_EQ(probe.blockedCalls(), 0u);
        EXPECT_EQ(bindingSnapshot().inUse, 0u);
        pthread_mutex_unlock(&mutex);
        ASSERT_TRUE(waitUntil([&] { return probe.blockedCalls() == 1; }));
        EXPECT_EQ(bindingSnapshot().inUse, 1u);

        // On the way out: let go by the service, held at the mutex, still
        // counted.
        pthread_mutex_lock(&mutex);
        probe.release();
        EXPECT_TRUE(waitUntilBlocked(tid, done));
        EXPECT_FALSE(done);
        EXPECT_EQ(bindingSnapshot().inUse, 1u);
        pthread_mutex_unlock(&mutex);
        EXPECT_TRUE(call.finishes());
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(bindingSnapshot().inUse, 0u);
}

// One call inside the service is enough to keep it open; the hook closes it
// once that call has left.
TEST_F(BindingUnloadTest, OneCallInsideKeepsTheServiceOpen) {
    EXPECT_EQ(ci_compiler::tarnELFGetSectionSize(nullptr, ".text"), 0u);
    const ProbeHooks probe = probeHooks();
    ASSERT_TRUE(probe.complete());
    probe.setBlocking(1);
    {
        BackgroundCall call([] { (void)ci_compiler::tarnELFGetSectionSize(nullptr, ".text"); });
        const std::unique_ptr<const ProbeHooks, void (*)(const ProbeHooks *)> letGo(
            &probe, [](const ProbeHooks *p) { p->release(); });
        ASSERT_TRUE(waitUntil([&] { return probe.blockedCalls() == 1; }));
        const BindingSnapshot before = bindingSnapshot();
        EXPECT_EQ(before.inUse, 1u);
        ci_compiler::_ciUnload();
        EXPECT_EQ(bindingSnapshot(), before);
        EXPECT_TRUE(serviceLoaded());
    }
    EXPECT_EQ(bindingSnapshot().inUse, 0u);
    ci_compiler::_ciUnload();
    EXPECT_EQ(bindingSnapshot(), zeroBinding());
    EXPECT_FALSE(serviceLoaded());
}

// On an open binding the hook reads the count and closes the library under
// the service mutex: while this thread holds it, the hook waits (seen as its
// thread sleeping in the kernel) with the library still open, and closes it
// once the mutex is free.
TEST_F(BindingUnloadTest, OnAnOpenBindingItClosesOnlyUnderTheMutex) {
    EXPECT_EQ(ci_compiler::tarnELFGetSectionSize(nullptr, ".text"), 0u);
    ASSERT_TRUE(serviceLoaded());
    pthread_mutex_t &mutex = ci_compiler::serviceMutex();
    std::atomic<long> tid{0};
    std::atomic<bool> done{false};
    pthread_mutex_lock(&mutex);
    {
        BackgroundCall unload([&] {
            tid = currentThreadId();
            ci_compiler::_ciUnload();
            done = true;
        });
        EXPECT_TRUE(waitUntilBlocked(tid, done));
        EXPECT_FALSE(done);
        EXPECT_TRUE(serviceLoaded());
        pthread_mutex_unlock(&mutex);
        EXPECT_TRUE(unload.finishes());
    }
    EXPECT_EQ(bindingSnapshot(), zeroBinding());
    EXPECT_FALSE(serviceLoaded());
}

TEST_F(BindingUnloadTest, AfterASuccessfulUnloadTheNextCallOpensTheServiceAgain) {
    const std::vector<uint8_t> image = deviceImage();
    ASSERT_FALSE(image.empty());
    const uint32_t size = static_cast<uint32_t>(image.size());
    const unsigned loadsBefore = probeLibraryLoads();

    TARNELF *elf = ci_compiler::tarnELFLoad(image.data(), size);
    ASSERT_NE(elf, nullptr);
    EXPECT_EQ(ci_compiler::tarnELFGetSectionSize(elf, ".text"), kDeviceTextSize);
    ci_compiler::tarnELFFree(elf);
    EXPECT_EQ(probeLibraryLoads(), loadsBefore + 1);
    EXPECT_EQ(probeHooks().loadCount(), 1u);

    ci_compiler::_ciUnload();
    EXPECT_EQ(bindingSnapshot(), zeroBinding());
    EXPECT_FALSE(serviceLoaded());

    // The new call opens a fresh copy and resolves only its own slot.
    const TarnELFSection text = ci_compiler::tarnELFGetSection(nullptr, ".text");
    EXPECT_EQ(text.data, nullptr);
    EXPECT_EQ(probeLibraryLoads(), loadsBefore + 2);
    const BindingSnapshot s = bindingSnapshot();
    EXPECT_NE(s.library, nullptr);
    EXPECT_EQ(s, (BindingSnapshot{s.library, 0, nullptr, nullptr, s.getSection, nullptr}));
    EXPECT_NE(s.getSection, nullptr);
    const ProbeHooks probe = probeHooks();
    ASSERT_TRUE(probe.complete());
    EXPECT_EQ(probe.loadCount(), 0u); // the counts of the first copy went with it
    EXPECT_EQ(probe.log(), "section .text\n");
}

// The child of a fork made while a call is inside the service: its binding
// counts no call (that call's thread is not in the child), its mutex is free
// and still recursive (a call made while holding it goes through), and so
// its unload hook closes the service.
int forkedChildChecks() {
    if (pthread_mutex_trylock(&ci_compiler::serviceMutex()) != 0) {
        ci_test::reportLine("the mutex is held\n");
        return 1;
    }
    probeHooks().setBlocking(0); // the child's copy of the service lets calls through
    (void)ci_compiler::tarnELFGetSectionSize(nullptr, ".text");
    pthread_mutex_unlock(&ci_compiler::serviceMutex());
    if (bindingSnapshot().inUse != 0) {
        ci_test::reportLine("a call is counted\n");
        return 1;
    }
    ci_compiler::_ciUnload();
    if (serviceLoaded() || !(bindingSnapshot() == zeroBinding())) {
        ci_test::reportLine("the unload hook left the service open\n");
        return 1;
    }
    return 0;
}

TEST_F(BindingUnloadTest, AChildForkedDuringACallCountsNoCallAndCanUnload) {
    const std::vector<uint8_t> image = deviceImage();
    ASSERT_FALSE(image.empty());
    TARNELF *elf = ci_compiler::tarnELFLoad(image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_NE(elf, nullptr);
    const ProbeHooks probe = probeHooks();
    ASSERT_TRUE(probe.complete());
    probe.setBlocking(1);
    uint64_t size = 0;
    {
        BackgroundCall call([&] { size = ci_compiler::tarnELFGetSectionSize(elf, ".text"); });
        const std::unique_ptr<const ProbeHooks, void (*)(const ProbeHooks *)> letGo(
            &probe, [](const ProbeHooks *p) { p->release(); });
        ASSERT_TRUE(waitUntil([&] { return probe.blockedCalls() == 1; }));
        ASSERT_EQ(bindingSnapshot().inUse, 1u);

        Watchdog watchdog;
        watchdog.exitChecks = false; // the blocked call's thread is not in the child
        const ChildOutcome child = runInChild(forkedChildChecks, watchdog);
        EXPECT_FALSE(child.hung) << child.lines;
        EXPECT_EQ(child.status, 0) << child.lines;
        // The parent's binding is as it was.
        EXPECT_EQ(bindingSnapshot().inUse, 1u);
    }
    EXPECT_EQ(size, kDeviceTextSize);
    EXPECT_EQ(bindingSnapshot().inUse, 0u);
    ci_compiler::tarnELFFree(elf);
}

} // namespace
} // namespace ci_test
