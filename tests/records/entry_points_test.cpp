// The compiler entry points: fixed answers and handle values whatever the
// caller's variables held, no allocation, no output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/alloc_injector.h"
#include "support/output_capture.h"
#include "tarn_ci_compiler.h"

namespace {

constexpr uint64_t kAllOnes = ~uint64_t{0};

// Everything written to stdout and stderr while `op` runs.
template <class Op> std::string outputOf(Op op) {
    ci_test::OutputCapture capture({STDOUT_FILENO, STDERR_FILENO});
    EXPECT_TRUE(capture.ok());
    op();
    return capture.finish();
}

// The parameter is what the handle holds before a call, so a result that depended on the old value
// would differ between instances.
class EntryPoints : public ::testing::TestWithParam<uint64_t> {};

TEST_P(EntryPoints, InitialisersWriteAllOnesAndAnswerOne) {
    uint64_t handle = GetParam();
    EXPECT_EQ(ciInitializeCompiler(&handle), 1);
    EXPECT_EQ(handle, kAllOnes);

    // Reset before each call; otherwise the all-ones left by the previous one would satisfy the
    // check even if nothing were written.
    handle = GetParam();
    EXPECT_EQ(ciParseOptionAndInitializeCompiler(&handle, "-O2 --whatever"), 1);
    EXPECT_EQ(handle, kAllOnes);
    handle = GetParam();
    EXPECT_EQ(ciParseOptionAndInitializeCompiler(&handle, nullptr), 1);
    EXPECT_EQ(handle, kAllOnes);
}

TEST_P(EntryPoints, FinalizeWritesZero) {
    uint64_t handle = GetParam();
    ciFinalizeCompiler(&handle);
    EXPECT_EQ(handle, 0u);
}

TEST_P(EntryPoints, CompileLinkAndPrintAnswerZeroAndTouchNothing) {
    const uint64_t handle = GetParam();
    char source[] = "kernel void k() {}";
    char options[] = "-g";
    // These addresses are only compared, never dereferenced; being non-null, they reveal a call
    // that merely clears its output pointer.
    auto *staleList = reinterpret_cast<CiCompileOutList *>(0x1000);
    auto *staleLink = reinterpret_cast<CiLinkOut *>(0x2000);
    CiCompileOutList *listOut = staleList;
    CiLinkOut *linkOut = staleLink;
    CiCompileOutList input{0, nullptr};
    const unsigned char buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // -1 differs from the expected 0, so a result that was never assigned fails.
    int32_t compiled = -1, linked = -1, printed = -1;
    long allocations;
    std::string output = outputOf([&] {
        // The injector lives inside op, which keeps the allocations of outputOf itself, such as
        // the temporary file and the returned string, out of the count.
        ci_test::AllocInjector injector;
        compiled = ciCompile(handle, source, sizeof source, options, &listOut);
        linked = ciLink(handle, &input, options, &linkOut);
        printed = ciPrintInstrBuf(handle, buffer, sizeof buffer);
        allocations = injector.count();
    });
    EXPECT_EQ(compiled, 0);
    EXPECT_EQ(linked, 0);
    EXPECT_EQ(printed, 0);
    EXPECT_EQ(listOut, staleList);
    EXPECT_EQ(linkOut, staleLink);
    EXPECT_STREQ(source, "kernel void k() {}");
    EXPECT_STREQ(options, "-g");
    EXPECT_EQ(input.count, 0u);
    EXPECT_EQ(input.items, nullptr);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(output, "");
    // Null everything is read as little as anything else.
    EXPECT_EQ(ciCompile(handle, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(ciLink(handle, nullptr, nullptr, nullptr), 0);
    // A null buffer with the largest 32-bit size would fault on the first byte read.
    EXPECT_EQ(ciPrintInstrBuf(handle, nullptr, 0xffffffffu), 0);
}

// The three parameterised tests run once per value; the plain TESTs below run once in total.
INSTANTIATE_TEST_SUITE_P(Records, EntryPoints,
                         ::testing::Values(uint64_t{0}, uint64_t{1}, kAllOnes,
                                           uint64_t{0x8000000000000000},
                                           uint64_t{0x5555aaaa0000ffff}));

TEST(EntryPoints, NullHandleAddressGivesTheSameAnswers) {
    EXPECT_EQ(ciInitializeCompiler(nullptr), 1);
    EXPECT_EQ(ciParseOptionAndInitializeCompiler(nullptr, "-O2"), 1);
    ciFinalizeCompiler(nullptr);
}

TEST(EntryPoints, CallsDependOnNoEarlierCall) {
    // 7 is neither 0 nor all ones, so the first finalize has to write to pass.
    uint64_t handle = 7;
    ciFinalizeCompiler(&handle); // without an initialisation
    EXPECT_EQ(handle, 0u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ciInitializeCompiler(&handle), 1);
        EXPECT_EQ(handle, kAllOnes);
    }
    ciFinalizeCompiler(&handle);
    // A second finalize in a row must leave the handle at 0, and ciCompile still answers 0 with
    // it.
    ciFinalizeCompiler(&handle);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(ciCompile(handle, nullptr, 0, nullptr, nullptr), 0);
}

} // namespace
