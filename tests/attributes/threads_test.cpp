// The probes from several threads at once, each on its own binary.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "fixtures/elf_builder.h"
#include "support/thread_harness.h"
#include "tarn_ci_compiler.h"

namespace {

// Eight threads probe four binaries in rotation, and both answers are compared with the values
// known for that binary. State shared between calls would show up as one binary's answer given for
// another.
TEST(ProbeThreads, ConcurrentCallsGiveEachBinaryItsOwnAnswer) {
    const struct {
        const char *file;
        uint64_t flags;
        int version;
    } binaries[] = {
        {"attr_directives.elf", 0x16, 1},
        {"attr_raw_flags.elf", 0x26, 2},
        {"attr_raw_word.elf", 0x100000042, 1},
        {"attr_none.elf", UINT64_MAX, 0},
    };
    // The images are loaded before the threads start, so the workers only read them.
    std::vector<ci_test::Bytes> images;
    for (const auto &b : binaries) {
        images.push_back(ci_test::readFile(ci_test::fixturePath(b.file)));
        ASSERT_FALSE(images.back().empty()) << b.file;
    }

    std::atomic<int> wrong{0};
    ci_test::runTogether(8, [&](int t) {
        for (int i = 0; i < 200; ++i) {
            // Thread t starts at image t % 4, so threads 0 and 4 follow the same sequence while
            // their neighbours are on other images.
            const size_t k = static_cast<size_t>(t + i) % images.size();
            const ci_test::Bytes &image = images[k];
            const uint32_t size = static_cast<uint32_t>(image.size());
            if (_ciGetExeInfo(image.data(), size) != binaries[k].flags ||
                _ciGetBinaryVersion(image.data(), size) != binaries[k].version) {
                wrong.fetch_add(1);
            }
        }
    });
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
