// Many threads make their first forwarding calls at the same moment: the
// service library is opened once and each entry point resolved once. Every
// round starts from a closed binding (the unload hook closes it between
// rounds), so each round races afresh.
#include <atomic>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "binding/binding_state.h"
#include "binding/dl_counter.h"
#include "binding/service_probe.h"

namespace ci_test {
namespace {

using ci_compiler::bindingSnapshot;

constexpr int kThreads = 16;
constexpr int kRounds = 20;

// What one thread saw. Thread i starts with operation i % 4 and goes round
// load, section, size, free; before its load it works on a null handle,
// which the service answers as a binary without sections.
struct Seen {
    bool loaded = false;
    bool sectionOk = false;
    bool sizeOk = false;
};

// A busy start: every thread is running when the last one arrives, so the
// first calls really meet at the service mutex (a sleeping barrier wakes its
// threads one by one). Waiting threads yield: with fewer cores than threads
// a bare spin holds the cores that the threads yet to arrive need.
void startTogether(std::atomic<int> *arrived) {
    arrived->fetch_add(1);
    while (arrived->load() < kThreads) {
        std::this_thread::yield();
    }
}

void firstCalls(int index, const std::vector<uint8_t> &image, std::atomic<int> *arrived,
                Seen *seen) {
    startTogether(arrived);
    TARNELF *elf = nullptr;
    bool freed = false;
    for (int k = 0; k < 4; ++k) {
        switch ((index + k) % 4) {
        case 0:
            elf = ci_compiler::tarnELFLoad(image.data(), static_cast<uint32_t>(image.size()));
            seen->loaded = elf != nullptr;
            break;
        case 1: {
            const TarnELFSection s = ci_compiler::tarnELFGetSection(elf, ".text");
            seen->sectionOk = elf != nullptr ? (s.data != nullptr && s.size == kDeviceTextSize)
                                             : (s.data == nullptr && s.size == 0);
            break;
        }
        case 2: {
            const uint64_t size = ci_compiler::tarnELFGetSectionSize(elf, ".text");
            seen->sizeOk = size == (elf != nullptr ? kDeviceTextSize : 0);
            break;
        }
        case 3:
            ci_compiler::tarnELFFree(elf);
            freed = elf != nullptr;
            break;
        }
    }
    if (!freed) {
        ci_compiler::tarnELFFree(elf);
    }
}

class BindingConcurrencyTest : public BindingTest {};

TEST_F(BindingConcurrencyTest, SimultaneousFirstCallsOpenOnceAndResolveEachEntryOnce) {
    const std::vector<uint8_t> image = deviceImage();
    ASSERT_FALSE(image.empty());
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(bindingSnapshot(), zeroBinding());
        ASSERT_FALSE(serviceLoaded());
        resetDlCounts();

        std::atomic<int> arrived{0};
        std::vector<Seen> seen(kThreads);
        std::vector<std::thread> threads;
        threads.reserve(kThreads);
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back(firstCalls, i, std::cref(image), &arrived, &seen[i]);
        }
        for (auto &t : threads) {
            t.join();
        }

        for (int i = 0; i < kThreads; ++i) {
            EXPECT_TRUE(seen[i].loaded && seen[i].sectionOk && seen[i].sizeOk) << "thread " << i;
        }
        EXPECT_EQ(serviceOpenCalls(), 1u);
        for (const char *name : {TARN_ELF_LOAD_NAME, TARN_ELF_FREE_NAME, TARN_ELF_GET_SECTION_NAME,
                                 TARN_ELF_GET_SECTION_SIZE_NAME}) {
            EXPECT_EQ(resolveCalls(name), 1u) << name;
        }
        const ci_compiler::BindingSnapshot s = bindingSnapshot();
        ASSERT_NE(s.library, nullptr);
        EXPECT_EQ(s.inUse, 0u);
        EXPECT_EQ(s.load, uncountedDlsym(s.library, TARN_ELF_LOAD_NAME));
        EXPECT_EQ(s.free, uncountedDlsym(s.library, TARN_ELF_FREE_NAME));
        EXPECT_EQ(s.getSection, uncountedDlsym(s.library, TARN_ELF_GET_SECTION_NAME));
        EXPECT_EQ(s.getSectionSize, uncountedDlsym(s.library, TARN_ELF_GET_SECTION_SIZE_NAME));

        // One dlclose unmaps the library: the binding holds exactly one
        // reference, so no second dlopen slipped past the counter either.
        ci_compiler::_ciUnload();
        EXPECT_EQ(bindingSnapshot(), zeroBinding());
        EXPECT_FALSE(serviceLoaded());
    }
}

} // namespace
} // namespace ci_test
