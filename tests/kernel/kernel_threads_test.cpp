// Many threads creating kernels at once: each gets a complete link output of
// its own, and the messages of failing calls come out as whole lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "fixtures/elf_builder.h"
#include "stack_message.h"
#include "support/output_capture.h"
#include "support/thread_harness.h"
#include "tarn_ci_compiler.h"

namespace {

using ci_test::Bytes;

// Runs good and failing creations side by side on shared read-only inputs, with stderr captured
// for the whole run. Workers only bump two atomic counters; the assertions come after the threads
// have finished, when the captured text is compared with one message per counted failure.
TEST(KernelThreads, ManyCreationsAtOnce) {
    const Bytes road = ci_test::readFile(ci_test::fixturePath("kernel_road.elf"));
    ASSERT_FALSE(road.empty());
    const std::string badText(400, '9'); // longer than one line buffer, and too large
    const Bytes bad = ci_test::ElfBuilder()
                          .section(".tarn.stack.rv", "1000\n")
                          .section(".tarn.stack.vcu", "1000\n")
                          .section(".tarn.stack.vpu", badText + "\n")
                          .build();
    const std::string badMessage = ci_test::badStackSizeMessage("VPU", badText);

    constexpr int kThreads = 8;
    constexpr int kRounds = 150;
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    ci_test::OutputCapture capture({STDERR_FILENO});
    ci_test::runTogether(kThreads, [&](int t) {
        for (int i = 0; i < kRounds; ++i) {
            // The thread number shifts the pattern, so threads fail in different rounds: thread 0
            // at i = 0, 5, 10, thread 1 at i = 4, 9, 14. Over 150 rounds each thread fails 30
            // times, 240 in all.
            const bool failing = (i + t) % 5 == 0;
            const Bytes &binary = failing ? bad : road;
            CiLinkOut *out = nullptr;
            int32_t result = _ciCreateKernelWithBinary(binary.data(), binary.size(), &out);
            if (failing) {
                // A failing call must leave out null, so this path has nothing to free.
                if (result != 0 || out != nullptr) {
                    ++wrong;
                }
                ++failed;
                continue;
            }
            const CiFuncOut *f =
                result == 1 ? &out->compileOuts->items[0]->funcs->items[0] : nullptr;
            // The null test comes first and short-circuits, so out is not dereferenced after an
            // unexpected failure.
            if (f == nullptr || f->argCount != 4 || f->argTypes[2] != 0x400000000800 ||
                out->rvStackSize != 6912 || out->localSize != 56 ||
                out->image->elfSize != road.size() || out->image->localSize != 31) {
                ++wrong;
            }
            ciFreeLinkOut(&out);
        }
    });
    const std::string text = capture.finish();
    EXPECT_EQ(wrong.load(), 0);
    std::string expected;
    // Every failure yields the same text, so the order in which threads wrote doesn't matter.
    for (int i = 0; i < failed.load(); ++i) {
        expected += badMessage;
    }
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected) << "message lines were split or lost";
}

} // namespace
