// Every allocation of an inspection failing in turn, for every option set,
// through both reports, the compile-output check and the C++ form: each run
// gives either the undisturbed inspection, fact for fact, or the documented
// out-of-memory one, never a false fact; a report is the undisturbed text
// or null; and everything made while the injector was armed is released.
// Allocations failed inside the compiler library and the service (kernel
// creation, the probes, the service's load) are counted too: the injector
// sees every malloc of the process.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/elf_builder.h"
#include "support/alloc_injector.h"
#include "tarn_ci_inspect.h"
#include "tarn_ci_inspect.hpp"
#include "tarn_elf_service.h"
#include "whole_inspection_allocations.h"

namespace {

const unsigned kOptionSets[] = {0, CI_INSPECT_LINT, CI_INSPECT_COMPILE_OUT,
                                CI_INSPECT_LINT | CI_INSPECT_COMPILE_OUT};

std::string text(const char *value) {
    return value ? "\"" + std::string(value) + "\"" : "null";
}

// Every accessor's answer and out-parameters, as one text to compare.
std::string facts(const CiInspection *inspection) {
    std::string out;
    auto add = [&out](const std::string &part) { out += part + "\n"; };
    CiInspectRefusal refusal{};
    const CiInspectReason reason = ciInspectRefusal(inspection, &refusal);
    add("reason " + std::to_string(reason) + " " + std::to_string(refusal.reason) + " " +
        text(refusal.name) + " " + text(refusal.section) + " " + std::to_string(refusal.hasOffset) +
        " " + std::to_string(refusal.offset) + " " + text(refusal.message));
    add("accepted " + std::to_string(ciInspectAccepted(inspection)));
    CiInspectSizes sizes{};
    add("sizes " + std::to_string(ciInspectSizes(inspection, &sizes)) + " " +
        std::to_string(sizes.rvStackSize) + " " + std::to_string(sizes.vcuStackSize) + " " +
        std::to_string(sizes.vpuStackSize) + " " + std::to_string(sizes.localSize) + " " +
        std::to_string(sizes.asyncCopySize) + " " + std::to_string(sizes.codeSize) + " " +
        std::to_string(sizes.constPoolSize) + " " + std::to_string(sizes.localImageSize) + " " +
        std::to_string(sizes.binarySize));
    for (size_t f = 0; f < ciInspectFunctionCount(inspection); ++f) {
        add("function " + text(ciInspectFunctionName(inspection, f)));
        for (size_t a = 0; a < ciInspectArgumentCount(inspection, f); ++a) {
            CiInspectArgument argument{};
            add("argument " + std::to_string(ciInspectArgument(inspection, f, a, &argument)) + " " +
                std::to_string(argument.typeWord) + " " + std::to_string(argument.size) + " " +
                text(argument.token));
        }
    }
    uint64_t flags = 0;
    int version = 0;
    add("exeInfo " + std::to_string(ciInspectExeInfo(inspection, &flags)) + " " +
        std::to_string(flags));
    add("version " + std::to_string(ciInspectBinaryVersion(inspection, &version)) + " " +
        std::to_string(version));
    for (size_t i = 0; i < ciInspectSectionCount(inspection); ++i) {
        CiInspectSection section{};
        const int got = ciInspectSection(inspection, i, &section);
        add("section " + std::to_string(got) + " " + text(section.name) + " " +
            std::to_string(section.present) + " " + std::to_string(section.hasBytes) + " " +
            std::to_string(section.size) + " " +
            (section.data ? std::string(reinterpret_cast<const char *>(section.data),
                                        static_cast<size_t>(section.size))
                          : std::string("no bytes")));
    }
    for (size_t i = 0; i < ciInspectStackCount(); ++i) {
        CiInspectStack stack{};
        const int got = ciInspectStack(inspection, i, &stack);
        add("stack " + std::to_string(got) + " " + text(stack.core) + " " + text(stack.section) +
            " " + std::to_string(stack.hasValue) + " " + std::to_string(stack.value));
    }
    for (size_t i = 0; i < ciInspectWarningCount(inspection); ++i) {
        CiInspectWarning warning{};
        ciInspectWarning(inspection, i, &warning);
        add("warning " + text(warning.code) + " " + text(warning.section) + " " +
            std::to_string(warning.offset) + " " + std::to_string(warning.length) + " " +
            text(warning.bytes) + " " + text(warning.message));
    }
    for (size_t i = 0; i < ciInspectDisagreementCount(inspection); ++i) {
        CiInspectDisagreement d{};
        ciInspectDisagreement(inspection, i, &d);
        add("disagreement " + text(d.what) + " " + text(d.message));
    }
    CiInspectCompileOut compileOut{};
    const int hasCompileOut = ciInspectCompileOut(inspection, &compileOut);
    // The stream holds pointer values: its size is the fact.
    add("compileOut " + std::to_string(hasCompileOut) + " " + std::to_string(compileOut.readsBack) +
        " " + text(compileOut.problem) + " " + std::to_string(compileOut.stream != nullptr) + " " +
        std::to_string(compileOut.streamSize));
    return out;
}

struct Reference {
    std::string facts;
    std::string text;
    std::string json;
};

Reference referenceOf(const ci_test::Bytes &binary, unsigned options) {
    CiInspection *inspection = ciInspectBinary(binary.data(), binary.size(), options);
    Reference reference{facts(inspection), ciInspectTextReport(inspection, "x"),
                        ciInspectJsonReport(inspection, "x")};
    ciInspectFree(inspection);
    return reference;
}

// What one run under the injector gave.
struct Run {
    std::string facts;
    bool hasReport = false;
    std::string report;
};

template <class Inspect>
void failEachAllocation(const char *what, const Reference &reference, bool json, Inspect inspect) {
    const std::string &whole = json ? reference.json : reference.text;
    const std::string outOfMemory = facts(nullptr);
    // An accepted binary's reading has no failure of its own to hide one in:
    // every failed allocation of its inspection, wherever it falls, is
    // memory running out.
    const bool accepted = reference.facts.find("\naccepted 1\n") != std::string::npos;
    long outOfMemoryRuns = 0;
    for (long failAt = 0;; ++failAt) {
        Run run;
        bool failedInInspection = false;
        bool reached = false;
        CiInspection *inspection = nullptr;
        {
            ci_test::AllocInjector inject(failAt);
            inspection = inspect();
            failedInInspection = inject.failed();
            const char *report =
                json ? ciInspectJsonReport(inspection, "x") : ciInspectTextReport(inspection, "x");
            reached = inject.failed();
            // Facts are read with the injector paused: only the
            // inspection's own calls fail.
            ci_test::AllocPause pause;
            run.facts = facts(inspection);
            run.hasReport = report != nullptr;
            if (report)
                run.report = report;
        }
        ciInspectFree(inspection);
        if (!reached)
            break;
        if (run.facts == outOfMemory) {
            ++outOfMemoryRuns;
            EXPECT_FALSE(run.hasReport) << what << " " << failAt;
        } else {
            EXPECT_FALSE(accepted && failedInInspection)
                << what << " allocation " << failAt << ": memory ran out, facts given";
            EXPECT_EQ(run.facts, reference.facts) << what << " allocation " << failAt;
            if (run.hasReport) {
                EXPECT_EQ(run.report, whole) << what << " allocation " << failAt;
            }
        }
    }
    EXPECT_GT(outOfMemoryRuns, 0) << what;
}

// Allocations made while armed and not released while armed: none, once the
// inspection is released.
template <class Inspect> void expectNothingKept(const char *what, long total, Inspect inspect) {
    for (long failAt = -1; failAt < total; ++failAt) {
        long unreleased = 0;
        {
            ci_test::AllocInjector inject(failAt);
            CiInspection *inspection = inspect();
            (void)ciInspectTextReport(inspection, "x");
            (void)ciInspectJsonReport(inspection, "x");
            ciInspectFree(inspection);
            unreleased = inject.unreleased();
        }
        EXPECT_EQ(unreleased, 0) << what << " allocation " << failAt;
    }
}

struct BinaryCase {
    const char *fixture;
    const char *label;
};

// Accepted, with and without arguments; refused by the stack text; not an
// ELF image.
const BinaryCase kBinaries[] = {
    {"kernel_basic.elf", "accepted"},
    {"inspect_sample.elf", "sample"},
    {"inspect_stack_sign_blank.elf", "refused"},
    {"inspect_not_elf.txt", "not-loaded"},
};

class OutOfMemory : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Opened, and the compiler library's binding made, before counting.
        ASSERT_EQ(ciInspectService(nullptr), CI_INSPECT_ACCEPTED);
        const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
        ciInspectFree(ciInspectBinary(binary.data(), binary.size(), CI_INSPECT_COMPILE_OUT));
    }
};

TEST_F(OutOfMemory, EveryOptionSetAndReportGivesTheFactsOrOutOfMemory) {
    for (const BinaryCase &c : kBinaries) {
        const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath(c.fixture));
        ASSERT_FALSE(binary.empty()) << c.fixture;
        for (const unsigned options : kOptionSets) {
            const Reference reference = referenceOf(binary, options);
            for (const bool json : {false, true}) {
                const std::string what = std::string(c.label) + " options " +
                                         std::to_string(options) + (json ? " json" : " text");
                failEachAllocation(what.c_str(), reference, json, [&] {
                    return ciInspectBinary(binary.data(), binary.size(), options);
                });
            }
        }
    }
}

TEST_F(OutOfMemory, NothingIsKeptAfterRelease) {
    const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
    const unsigned options = CI_INSPECT_LINT | CI_INSPECT_COMPILE_OUT;
    const long total = wholeInspectionAllocations(binary, options);
    expectNothingKept("kernel_basic", total,
                      [&] { return ciInspectBinary(binary.data(), binary.size(), options); });
}

// The C++ form: the owner, its refusal from a temporary and its reports.
TEST_F(OutOfMemory, TheCxxFormGivesTheFactsOrOutOfMemory) {
    const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
    const unsigned options = CI_INSPECT_LINT | CI_INSPECT_COMPILE_OUT;
    const Reference reference = referenceOf(binary, options);
    long outOfMemoryRuns = 0;
    ci_test::forEachAllocationFailure([&](long failAt) {
        tarn_ci::Inspection inspection = tarn_ci::inspect(binary, options);
        const tarn_ci::Refusal refusal = tarn_ci::inspect(binary, options).refusal();
        const char *json = inspection.jsonReport("x");
        ci_test::AllocPause pause;
        const std::string got = facts(inspection.get());
        if (got == facts(nullptr)) {
            ++outOfMemoryRuns;
            EXPECT_EQ(json, nullptr) << failAt;
        } else {
            EXPECT_EQ(got, reference.facts) << failAt;
            if (json) {
                EXPECT_EQ(json, reference.json) << failAt;
            }
        }
        EXPECT_TRUE(refusal.code() == CI_INSPECT_ACCEPTED ||
                    refusal.code() == CI_INSPECT_OUT_OF_MEMORY)
            << failAt;
        EXPECT_NE(refusal.message(), nullptr) << failAt;
    });
    EXPECT_GT(outOfMemoryRuns, 0);
}

// The check of two lists in one stream: it reads back, or says memory ran
// out; never that the stream is damaged.
TEST_F(OutOfMemory, TheCompileOutputCheckReadsBackOrSaysSo) {
    const ci_test::Bytes first = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
    const ci_test::Bytes second = ci_test::readFile(ci_test::fixturePath("inspect_sample.elf"));
    CiInspection *inspections[] = {
        ciInspectBinary(first.data(), first.size(), CI_INSPECT_COMPILE_OUT),
        ciInspectBinary(second.data(), second.size(), CI_INSPECT_COMPILE_OUT)};
    std::vector<uint8_t> stream;
    for (const CiInspection *inspection : inspections) {
        CiInspectCompileOut out{};
        ASSERT_EQ(ciInspectCompileOut(inspection, &out), 1);
        stream.insert(stream.end(), out.stream, out.stream + out.streamSize);
    }
    long outOfMemoryRuns = 0;
    ci_test::forEachAllocationFailure([&](long failAt) {
        char problem[128] = "unset";
        const int ok = ciInspectCheckCompileOuts(stream.data(), stream.size(), inspections, 2,
                                                 problem, sizeof problem);
        ci_test::AllocPause pause;
        if (ok) {
            EXPECT_STREQ(problem, "") << failAt;
        } else {
            ++outOfMemoryRuns;
            EXPECT_STREQ(problem, "out of memory") << failAt;
        }
    });
    EXPECT_GT(outOfMemoryRuns, 0);
    for (CiInspection *inspection : inspections)
        ciInspectFree(inspection);
}

// The first open of the service, each of its allocations failing in turn,
// each in a child of its own (an open service stays open): the service is
// usable or memory ran out, never missing.
TEST(FirstServiceOpen, AFailedAllocationIsNotAMissingService) {
    if (dlopen(TARN_ELF_SERVICE_FILE, RTLD_LAZY | RTLD_NOLOAD))
        GTEST_SKIP() << "the service is open already in this process";
    long outOfMemoryRuns = 0;
    for (long failAt = 0;; ++failAt) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CiInspectReason reason;
            bool reached;
            {
                ci_test::AllocInjector inject(failAt);
                reason = ciInspectService(nullptr);
                reached = inject.failed();
            }
            // 0: reached and out of memory; 1: not reached and open; else
            // the reason it gave.
            if (reached && reason == CI_INSPECT_OUT_OF_MEMORY)
                _exit(0);
            if (!reached && reason == CI_INSPECT_ACCEPTED)
                _exit(1);
            if (reached && reason == CI_INSPECT_ACCEPTED)
                _exit(2);
            _exit(3 + static_cast<int>(reason) % 100);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << failAt;
        const int code = WEXITSTATUS(status);
        if (code == 1)
            break;
        EXPECT_TRUE(code == 0 || code == 2) << "allocation " << failAt << ": exit " << code;
        outOfMemoryRuns += code == 0;
        ASSERT_LT(failAt, 10000);
    }
    EXPECT_GT(outOfMemoryRuns, 0);
}

// The first inspection of the process opens the service: each allocation
// of that open failing in turn, each in a child of its own, gives the
// documented out-of-memory inspection (no report) or, where the failure
// changed nothing, the accepted one; never a refusal for a missing service.
TEST(FirstServiceOpen, TheFirstInspectionIsOutOfMemoryOrUndisturbed) {
    if (dlopen(TARN_ELF_SERVICE_FILE, RTLD_LAZY | RTLD_NOLOAD))
        GTEST_SKIP() << "the service is open already in this process";
    const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
    ASSERT_FALSE(binary.empty());
    // How many allocations the open makes, counted in a child (at most 250).
    auto inChild = [](auto run) {
        const pid_t child = fork();
        if (child == 0)
            _exit(run());
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        return WEXITSTATUS(status);
    };
    const int opening = inChild([] {
        ci_test::AllocInjector count;
        (void)ciInspectService(nullptr);
        return static_cast<int>(std::min<long>(count.count(), 250));
    });
    ASSERT_GT(opening, 0);
    long outOfMemoryRuns = 0;
    for (long failAt = 0; failAt < opening; ++failAt) {
        const int code = inChild([&] {
            CiInspection *inspection = nullptr;
            bool reached;
            {
                ci_test::AllocInjector inject(failAt);
                inspection = ciInspectBinary(binary.data(), binary.size(), 0);
                reached = inject.failed();
            }
            const CiInspectReason reason = ciInspectRefusal(inspection, nullptr);
            const bool hasReport = ciInspectTextReport(inspection, "x") != nullptr;
            // 0: out of memory, without a report; 1: accepted; else what it gave.
            if (reached && reason == CI_INSPECT_OUT_OF_MEMORY && !hasReport)
                return 0;
            if (reason == CI_INSPECT_ACCEPTED && hasReport)
                return 1;
            return 2 + static_cast<int>(reason) % 100 + (hasReport ? 100 : 0);
        });
        EXPECT_TRUE(code == 0 || code == 1) << "allocation " << failAt << ": exit " << code;
        outOfMemoryRuns += code == 0;
    }
    EXPECT_GT(outOfMemoryRuns, 0);
}

// The out-of-memory result is shared and released as any other.
TEST_F(OutOfMemory, TheResultIsTheDocumentedOne) {
    const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
    CiInspection *again = nullptr;
    {
        ci_test::AllocInjector inject(0);
        again = ciInspectBinary(binary.data(), binary.size(), 0);
    }
    ASSERT_NE(again, nullptr);
    CiInspectRefusal refusal{};
    EXPECT_EQ(ciInspectRefusal(again, &refusal), CI_INSPECT_OUT_OF_MEMORY);
    EXPECT_STREQ(refusal.name, "out-of-memory");
    EXPECT_STREQ(refusal.message, "out of memory");
    EXPECT_EQ(refusal.section, nullptr);
    EXPECT_EQ(ciInspectTextReport(again, "x"), nullptr);
    EXPECT_EQ(ciInspectJsonReport(again, "x"), nullptr);
    ciInspectFree(again);
    ciInspectFree(again);
}

} // namespace
