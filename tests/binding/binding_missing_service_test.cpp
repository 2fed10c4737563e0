// No service library on the search path: every forwarding function answers
// its failure result without calling anything, the in-use counter is back
// to 0, the binding stays closed and each call tries to open the library
// again.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

#include "binding/binding_state.h"
#include "binding/dl_counter.h"
#include "binding/service_probe.h"
#include "support/thread_harness.h"

namespace ci_test {
namespace {

using ci_compiler::bindingSnapshot;

// Would crash the process if anything used it as a service handle.
TARNELF *const kBogusHandle = reinterpret_cast<TARNELF *>(uintptr_t{0x10});

struct Case {
    const char *function;
    std::function<bool()> callGivesFailureResult;
};

const Case kCases[] = {
    {"tarnELFLoad",
     [] {
         static const uint8_t image[64] = {0x7f, 'E', 'L', 'F'};
         return ci_compiler::tarnELFLoad(image, sizeof image) == nullptr;
     }},
    {"tarnELFFree",
     [] {
         ci_compiler::tarnELFFree(kBogusHandle);
         return true;
     }},
    {"tarnELFGetSection",
     [] {
         const TarnELFSection s = ci_compiler::tarnELFGetSection(kBogusHandle, ".text");
         return s.data == nullptr && s.size == 0;
     }},
    {"tarnELFGetSectionSize",
     [] { return ci_compiler::tarnELFGetSectionSize(kBogusHandle, ".text") == 0; }},
};

class BindingMissingServiceTest : public BindingTest {};

TEST_F(BindingMissingServiceTest, EveryCallGivesItsFailureResultAndTriesAgain) {
    resetDlCounts();
    unsigned expectedOpens = 0;
    for (int pass = 0; pass < 3; ++pass) {
        for (const Case &c : kCases) {
            SCOPED_TRACE(c.function);
            EXPECT_TRUE(c.callGivesFailureResult());
            ++expectedOpens;
            EXPECT_EQ(serviceOpenCalls(), expectedOpens);
            EXPECT_EQ(bindingSnapshot(), zeroBinding());
        }
    }
    EXPECT_EQ(lastServiceOpenFile(), TARN_ELF_SERVICE_FILE);
    EXPECT_EQ(lastServiceOpenMode(), RTLD_LAZY);
    EXPECT_EQ(allResolveCalls(), 0u); // nothing to resolve in
}

TEST_F(BindingMissingServiceTest, ConcurrentCallsAllFailAndLeaveTheCounterAtZero) {
    resetDlCounts();
    constexpr int kThreads = 8;
    constexpr int kCallsPerThread = 50;
    std::atomic<int> wrong{0};
    runTogether(kThreads, [&wrong](int t) {
        for (int i = 0; i < kCallsPerThread; ++i) {
            if (!kCases[(t + i) % 4].callGivesFailureResult()) {
                ++wrong;
            }
        }
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(serviceOpenCalls(), unsigned{kThreads * kCallsPerThread});
    EXPECT_EQ(bindingSnapshot(), zeroBinding());
}

} // namespace
} // namespace ci_test
