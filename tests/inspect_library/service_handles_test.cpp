// Every handle the inspection takes from the device ELF service, on every
// path, through the probe build of the stand-in service, which counts its
// load and free calls and watches each live handle's image: once an
// inspection is released, every handle is freed (as many frees as loads
// where every load gives a handle; no block the service made left, counted
// by the injector, where an allocation fails), and none was used or freed
// after the image it was loaded from changed or went away. Accepted,
// refused, not loaded and empty binaries, every option set, and each
// allocation failing in turn.
#include <dlfcn.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/elf_builder.h"
#include "support/alloc_injector.h"
#include "tarn_ci_inspect.h"
#include "tarn_elf_service.h"
#include "whole_inspection_allocations.h"

namespace {

using CountFn = uint32_t (*)();
using FaultsFn = uint32_t (*)(char *, size_t);
using ClearFn = void (*)();

struct Probe {
    CountFn loads = nullptr;
    CountFn frees = nullptr;
    FaultsFn faults = nullptr;
    ClearFn clearLog = nullptr;

    bool open() {
        void *service = dlopen(TARN_ELF_SERVICE_FILE, RTLD_LAZY | RTLD_NOLOAD);
        if (!service)
            return false;
        loads = reinterpret_cast<CountFn>(dlsym(service, "tarnTestLoadCount"));
        frees = reinterpret_cast<CountFn>(dlsym(service, "tarnTestFreeCount"));
        faults = reinterpret_cast<FaultsFn>(dlsym(service, "tarnTestImageFaults"));
        clearLog = reinterpret_cast<ClearFn>(dlsym(service, "tarnTestClearLog"));
        return loads && frees && faults && clearLog;
    }
    std::string lastFault() const {
        char text[256] = "";
        faults(text, sizeof text);
        return text;
    }
};

const unsigned kOptionSets[] = {0, CI_INSPECT_LINT, CI_INSPECT_COMPILE_OUT,
                                CI_INSPECT_LINT | CI_INSPECT_COMPILE_OUT};

const char *const kFixtures[] = {"kernel_basic.elf", "inspect_stack_sign_blank.elf",
                                 "inspect_not_elf.txt", "inspect_empty.bin"};

class ServiceHandles : public ::testing::Test {
protected:
    void SetUp() override {
        // The service opened by the inspection library, then its hooks.
        ASSERT_EQ(ciInspectService(nullptr), CI_INSPECT_ACCEPTED);
        ASSERT_TRUE(probe_.open()) << "the probe build of the service is not loaded";
        // The probe logs every call into a block that only grows: grown here
        // past what one inspection logs, and cleared before each, so that
        // the injector counts none of its blocks.
        const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
        for (int i = 0; i < 4; ++i) {
            CiInspection *inspection = ciInspectBinary(binary.data(), binary.size(),
                                                       CI_INSPECT_LINT | CI_INSPECT_COMPILE_OUT);
            ciInspectFree(inspection);
        }
    }

    // Inspects, asks for both reports and releases: nothing is kept, no
    // image fault is new, and, when every load gave a handle, each was freed.
    void expectReleased(const ci_test::Bytes &binary, unsigned options, const std::string &what,
                        long failAt, bool everyLoadGivesAHandle) {
        const uint32_t loads = probe_.loads(), frees = probe_.frees();
        const uint32_t faults = probe_.faults(nullptr, 0);
        long unreleased = 0;
        probe_.clearLog();
        {
            ci_test::AllocInjector inject(failAt);
            CiInspection *inspection = ciInspectBinary(binary.data(), binary.size(), options);
            (void)ciInspectTextReport(inspection, "x");
            (void)ciInspectJsonReport(inspection, "x");
            ciInspectFree(inspection);
            unreleased = inject.unreleased();
        }
        EXPECT_EQ(unreleased, 0) << what << ", allocation " << failAt;
        if (everyLoadGivesAHandle) {
            EXPECT_EQ(probe_.loads() - loads, probe_.frees() - frees) << what;
        }
        EXPECT_EQ(probe_.faults(nullptr, 0), faults)
            << what << ", allocation " << failAt << ": " << probe_.lastFault();
    }

    Probe probe_;
};

TEST_F(ServiceHandles, EveryPathReleasesWhatItTakes) {
    for (const char *fixture : kFixtures) {
        const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath(fixture));
        for (const unsigned options : kOptionSets) {
            const std::string what = std::string(fixture) + " options " + std::to_string(options);
            // An accepted or refused binary is loaded, by the library and by
            // the inspection; text is never loaded, and an empty binary not
            // even tried.
            const bool loads = binary.size() > 0 && std::string(fixture) != "inspect_not_elf.txt";
            const uint32_t before = probe_.loads();
            expectReleased(binary, options, what, -1, loads);
            if (loads) {
                EXPECT_GT(probe_.loads(), before) << what;
            }
        }
    }
}

TEST_F(ServiceHandles, EveryAllocationFailureReleasesWhatItTakes) {
    for (const char *fixture : {"kernel_basic.elf", "inspect_stack_sign_blank.elf"}) {
        const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath(fixture));
        const unsigned options = CI_INSPECT_LINT | CI_INSPECT_COMPILE_OUT;
        const long total = wholeInspectionAllocations(binary, options);
        ASSERT_GT(total, 0) << fixture;
        for (long failAt = 0; failAt < total; ++failAt)
            expectReleased(binary, options, fixture, failAt, false);
    }
}

} // namespace
