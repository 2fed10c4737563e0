// Kernel creation against the probe build of the service, which logs and
// counts its calls and watches the image of every live handle: the order of
// service calls on success and on each failure, the buffer the load is
// given, the allocation calls and their kinds, and every allocation failed
// in turn, each with the kept copy intact until its handle is freed.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "binding/service_probe.h"
#include "fixtures/elf_builder.h"
#include "support/alloc_injector.h"
#include "tarn_ci_compiler.h"
#include "tarn_elf_service.h"

namespace {

using ci_test::AllocEvent;
using ci_test::AllocInjector;
using ci_test::AllocKind;
using ci_test::Bytes;
using ci_test::ElfBuilder;

template <class Fn> Fn symbol(void *lib, const char *name) {
    return reinterpret_cast<Fn>(dlsym(lib, name));
}

class KernelProbe : public ::testing::Test {
protected:
    static ci_test::ProbeHooks probe;
    static Bytes road;

    static void SetUpTestSuite() {
        // Every released block is overwritten at once, so a kept copy
        // released before its handle no longer hashes as it did at the load.
        // NOLINTNEXTLINE(concurrency-mt-unsafe): set once, before any thread of the test runs
        mallopt(M_PERTURB, 0x5a);
        road = ci_test::readFile(ci_test::fixturePath("kernel_road.elf"));
        // One creation opens the service and resolves every entry point, so
        // that later runs allocate only what creation itself allocates.
        CiLinkOut *out = nullptr;
        if (_ciCreateKernelWithBinary(road.data(), road.size(), &out) == 1) {
            ciFreeLinkOut(&out);
        }
        probe = ci_test::probeHooks(); // the library under test keeps the service open
    }

    void SetUp() override {
        ASSERT_FALSE(road.empty());
        ASSERT_TRUE(probe.complete()) << "not the probe build of the service";
        probe.clearLog();
    }

    void TearDown() override {
        std::string why;
        EXPECT_EQ(probe.faults(&why), 0u) << why;
    }
};
ci_test::ProbeHooks KernelProbe::probe;
Bytes KernelProbe::road;

std::string lines(std::initializer_list<const char *> calls) {
    std::string text;
    for (const char *call : calls) {
        text += call;
        text += '\n';
    }
    return text;
}

// Three stack sections (the VCU one left out when its text is empty).
Bytes withStacks(const std::string &rv, const std::string &vcu, const std::string &vpu,
                 const std::function<void(ElfBuilder &)> &extra = {}) {
    ElfBuilder b;
    b.section(".tarn.stack.rv", rv);
    if (!vcu.empty()) {
        b.section(".tarn.stack.vcu", vcu);
    }
    b.section(".tarn.stack.vpu", vpu);
    if (extra) {
        extra(b);
    }
    return b.build();
}

TEST_F(KernelProbe, OrderOfServiceCalls) {
    const std::string stacks =
        lines({"section .tarn.stack.rv", "section .tarn.stack.vcu", "section .tarn.stack.vpu"});
    const std::string upToText =
        stacks + lines({"section .tarn.kernel.info", "size .bss", "size .heap",
                        "section .riscv.attributes", "section .text"});
    const std::string upToLocal =
        upToText + lines({"section .rodata", "section .data", "section .tarn.map.data",
                          "section .tarn.map.rodata"});

    const Bytes badSpu = withStacks("x", "y\n", "z");
    const Bytes noVcu = withStacks("1000", "", "1000");
    const Bytes noInfoBytes =
        withStacks("1000", "1000", "1000", [](ElfBuilder &b) { b.nobits(".tarn.kernel.info", 4); });
    const Bytes noTextBytes =
        withStacks("1000", "1000", "1000", [](ElfBuilder &b) { b.nobits(".text", 4); });
    const Bytes noRodataBytes =
        withStacks("1000", "1000", "1000", [](ElfBuilder &b) { b.nobits(".rodata", 4); });
    const Bytes noDataBytes =
        withStacks("1000", "1000", "1000", [](ElfBuilder &b) { b.nobits(".data", 4); });
    const Bytes notElf(64, 0x7f);
    auto loadOf = [](const Bytes &b) { return "load " + std::to_string(b.size()) + "\n"; };

    const struct {
        const char *name;
        const Bytes &binary;
        int32_t result;
        std::string log;
    } cases[] = {
        {"success", road, 1, loadOf(road) + upToLocal + "free\n"},
        {"bad SPU stack", badSpu, 0, loadOf(badSpu) + stacks + "free\n"},
        {"no VCU stack", noVcu, 0, loadOf(noVcu) + stacks + "free\n"},
        {"kernel info without bytes", noInfoBytes, 0,
         loadOf(noInfoBytes) + stacks + "section .tarn.kernel.info\nfree\n"},
        {".text without bytes", noTextBytes, 0, loadOf(noTextBytes) + upToText + "free\n"},
        {".rodata without bytes", noRodataBytes, 0,
         loadOf(noRodataBytes) + upToText + "section .rodata\nfree\n"},
        {".data without bytes", noDataBytes, 0, loadOf(noDataBytes) + upToLocal + "free\n"},
        {"rejected binary", notElf, 0, loadOf(notElf)}, // no handle, nothing to free
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        probe.clearLog();
        CiLinkOut *out = nullptr;
        int32_t result;
        const void *copy;
        testing::internal::CaptureStderr();
        {
            AllocInjector injector;
            result = _ciCreateKernelWithBinary(c.binary.data(), c.binary.size(), &out);
            copy = injector.block(2); // the record, the image, then the copy
        }
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(probe.log(), c.log);
        // The service is given the kept copy, whole, never the caller's
        // buffer; the copy outlives the handle on every path.
        uint32_t loadSize = 0;
        EXPECT_EQ(probe.lastLoad(&loadSize), copy);
        EXPECT_EQ(loadSize, c.binary.size());
        std::string why;
        EXPECT_EQ(probe.faults(&why), 0u) << why;
        ciFreeLinkOut(&out);
    }
}

TEST_F(KernelProbe, LinkOutElfLoadsTheKeptCopy) {
    CiLinkOut *out = nullptr;
    ASSERT_EQ(_ciCreateKernelWithBinary(road.data(), road.size(), &out), 1);
    TARNELF *elf = ciGetLinkOutELF(out);
    uint32_t loadSize = 0;
    EXPECT_EQ(probe.lastLoad(&loadSize), out->image->elf);
    EXPECT_EQ(loadSize, out->image->elfSize);
    void *lib = dlopen(TARN_ELF_SERVICE_FILE, RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    symbol<TarnELFFreeFn>(lib, TARN_ELF_FREE_NAME)(elf);
    dlclose(lib);
    ciFreeLinkOut(&out);
}

// Allocations the service makes for one load, measured on a handle that
// ciGetLinkOutELF asks for; -1 when none could be had.
long allocationsOfOneLoad(const ci_test::ProbeHooks &probe) {
    const Bytes road = ci_test::readFile(ci_test::fixturePath("kernel_road.elf"));
    CiLinkOut *out = nullptr;
    if (_ciCreateKernelWithBinary(road.data(), road.size(), &out) != 1) {
        return -1;
    }
    long count;
    TARNELF *elf;
    probe.clearLog(); // a growing log would allocate too
    {
        AllocInjector injector;
        elf = ciGetLinkOutELF(out);
        count = injector.count();
    }
    void *lib = dlopen(TARN_ELF_SERVICE_FILE, RTLD_LAZY | RTLD_NOLOAD);
    if (elf == nullptr || lib == nullptr) {
        ciFreeLinkOut(&out);
        return -1;
    }
    symbol<TarnELFFreeFn>(lib, TARN_ELF_FREE_NAME)(elf);
    dlclose(lib);
    ciFreeLinkOut(&out);
    return count;
}

// The blocks creation makes, in order, with the calls that make them.
// Object allocation of CiLinkImage is the allocation operator; that of
// CiFuncOutList takes its block from malloc (a read stream rebuilds the
// record with calloc, and both meet the same release).
struct Expected {
    AllocKind kind;
    size_t size;
};

std::vector<Expected> roadBlocks(size_t binarySize) {
    return {
        {AllocKind::Malloc, sizeof(CiLinkOut)},
        {AllocKind::New, sizeof(CiLinkImage)},
        {AllocKind::Malloc, binarySize}, // the copy of the binary
        {AllocKind::Malloc, sizeof(CiCompileOutList)},
        {AllocKind::Malloc, sizeof(CiCompileOut *)},
        {AllocKind::Malloc, sizeof(CiCompileOut)},
        {AllocKind::Malloc, sizeof(CiFuncOutList)},
        {AllocKind::Malloc, sizeof(CiFuncOut)},
        {AllocKind::Malloc, 4 * sizeof(uint64_t)}, // four arguments
        {AllocKind::Malloc, 8},                    // .text
        {AllocKind::Malloc, 9},                    // .rodata
        {AllocKind::Calloc, 31},                   // local-data image
    };
}

TEST_F(KernelProbe, AllocationCallsKindsAndOrder) {
    const long serviceAllocations = allocationsOfOneLoad(probe);
    ASSERT_GE(serviceAllocations, 0);
    const std::vector<Expected> expected = roadBlocks(road.size());

    CiLinkOut *out = nullptr;
    std::vector<AllocEvent> events;
    probe.clearLog();
    {
        AllocInjector injector;
        ASSERT_EQ(_ciCreateKernelWithBinary(road.data(), road.size(), &out), 1);
        size_t n = 0;
        const AllocEvent *e = injector.events(&n);
        events.assign(e, e + n);
    }
    ciFreeLinkOut(&out);

    // The service's allocations for the handle come right after the six
    // blocks made before the load.
    ASSERT_EQ(events.size(), expected.size() + static_cast<size_t>(serviceAllocations));
    events.erase(events.begin() + 6, events.begin() + 6 + serviceAllocations);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].kind, expected[i].kind) << "block " << i;
        EXPECT_EQ(events[i].size, expected[i].size) << "block " << i;
    }
}

TEST_F(KernelProbe, EveryAllocationFailedInTurn) {
    // Creation makes six blocks before it loads the copy; the service's own
    // allocations for the handle come next.
    constexpr long kBlocksBeforeLoad = 6;
    const long serviceAllocations = allocationsOfOneLoad(probe);
    ASSERT_GE(serviceAllocations, 0);
    const Bytes bare = ci_test::readFile(ci_test::fixturePath("kernel_bare.elf"));
    ASSERT_FALSE(bare.empty());
    for (const Bytes *binary : {static_cast<const Bytes *>(&road), &bare}) {
        long failures = 0;
        long total = ci_test::forEachAllocationFailure([&](long failAt) {
            probe.clearLog(); // keeps the log from growing (and allocating) meanwhile
            const uint32_t loads = probe.loadCount();
            const uint32_t frees = probe.freeCount();
            const uint32_t faults = probe.faults();
            CiLinkOut *out = reinterpret_cast<CiLinkOut *>(uintptr_t{0x1234});
            int32_t result = _ciCreateKernelWithBinary(binary->data(), binary->size(), &out);
            const uint32_t loadsMade = probe.loadCount() - loads;
            const uint32_t freesMade = probe.freeCount() - frees;
            if (result == 1) {
                ciFreeLinkOut(&out);
                return; // the undisturbed run
            }
            ++failures;
            EXPECT_EQ(out, nullptr) << "allocation " << failAt;
            EXPECT_EQ(loadsMade, failAt < kBlocksBeforeLoad ? 0u : 1u) << "allocation " << failAt;
            // A handle, once had, is released exactly once.
            const bool hadHandle = failAt >= kBlocksBeforeLoad + serviceAllocations;
            EXPECT_EQ(freesMade, hadHandle ? 1u : 0u) << "allocation " << failAt;
            // ... and while the copy it was loaded from is intact.
            EXPECT_EQ(probe.faults(), faults) << "allocation " << failAt;
        });
        // Every allocation of the undisturbed run was failed once.
        EXPECT_EQ(failures, total);
        EXPECT_EQ(total, 12 + serviceAllocations);
    }
}

// Every entry point that loads a binary releases each handle it gets,
// exactly once, on every path: accepted, refused at each kind of step,
// without attributes, and a binary the service does not load (no handle,
// nothing to release).
TEST_F(KernelProbe, EveryHandleTakenIsReleasedOnce) {
    const Bytes bare = ci_test::readFile(ci_test::fixturePath("kernel_bare.elf"));
    ASSERT_FALSE(bare.empty());
    const Bytes junk(64, 0x7f);
    const struct {
        const char *name;
        Bytes image;
        bool loads; // the service gives a handle for it
    } images[] = {
        {"road", road, true},
        {"bare", bare, true},
        {"not_an_elf", junk, false},
        {"bad_stack_text", withStacks("1x", "0", "0"), true},
        {"missing_stack_text", withStacks("0", "", "0"), true},
        {"info_without_bytes",
         withStacks("0", "0", "0", [](ElfBuilder &b) { b.nobits(".tarn.kernel.info", 4); }), true},
        {"code_without_bytes",
         withStacks("0", "0", "0", [](ElfBuilder &b) { b.nobits(".text", 4); }), true},
        {"empty_attributes",
         withStacks("0", "0", "0",
                    [](ElfBuilder &b) { b.typed(".riscv.attributes", 0x70000003, Bytes{}); }),
         true},
    };
    const struct {
        const char *name;
        std::function<void(const Bytes &)> call;
    } doors[] = {
        {"_ciCreateKernelWithBinary",
         [](const Bytes &image) {
             CiLinkOut *out = nullptr;
             if (_ciCreateKernelWithBinary(image.data(), image.size(), &out) == 1) {
                 ciFreeLinkOut(&out);
             }
         }},
        {"_ciGetExeInfo",
         [](const Bytes &image) {
             (void)_ciGetExeInfo(image.data(), static_cast<uint32_t>(image.size()));
         }},
        {"_ciGetBinaryVersion",
         [](const Bytes &image) {
             (void)_ciGetBinaryVersion(image.data(), static_cast<uint32_t>(image.size()));
         }},
    };
    for (const auto &door : doors) {
        for (const auto &image : images) {
            const uint32_t loads = probe.loadCount();
            const uint32_t frees = probe.freeCount();
            door.call(image.image);
            EXPECT_EQ(probe.loadCount() - loads, 1u) << door.name << " " << image.name;
            EXPECT_EQ(probe.freeCount() - frees, image.loads ? 1u : 0u)
                << door.name << " " << image.name;
        }
    }
}

// The two probes with each allocation failed in turn: a handle the service
// gave is released once, whether or not the answer could be had.
TEST_F(KernelProbe, ProbesReleaseTheirHandleUnderEveryAllocationFailure) {
    const Bytes image = withStacks("0", "0", "0", [](ElfBuilder &b) {
        b.typed(".riscv.attributes", 0x70000003, Bytes{116, 1, 121, 0x80, 0x80, 0x80, 0x10});
    });
    const uint64_t flags = _ciGetExeInfo(image.data(), static_cast<uint32_t>(image.size()));
    const int version = _ciGetBinaryVersion(image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_EQ(flags, CI_EXFB_HAS_ASYNC_COPY | CI_EXFB_HAS_EDMA);
    ASSERT_EQ(version, 1);
    for (int door = 0; door < 2; ++door) {
        ci_test::forEachAllocationFailure([&](long failAt) {
            const uint32_t loads = probe.loadCount();
            const uint32_t frees = probe.freeCount();
            bool answered;
            if (door == 0) {
                answered =
                    _ciGetExeInfo(image.data(), static_cast<uint32_t>(image.size())) == flags;
            } else {
                answered = _ciGetBinaryVersion(image.data(), static_cast<uint32_t>(image.size())) ==
                           version;
            }
            EXPECT_EQ(probe.loadCount() - loads, 1u) << door << " allocation " << failAt;
            // No handle, no answer: the probe answers as for a binary that
            // does not load.
            EXPECT_EQ(probe.freeCount() - frees, answered ? 1u : 0u)
                << door << " allocation " << failAt;
        });
    }
}

TEST_F(KernelProbe, BinaryOf4GiBIsCopiedWhole) {
    // Only the size is above 4 GiB: the copy is failed before a byte is read.
    // Its request asks for every byte.
    const uint64_t size = (uint64_t{1} << 32) + road.size();
    const uint32_t loads = probe.loadCount();
    CiLinkOut *out = nullptr;
    AllocInjector injector(2); // the record, the image, then the copy
    int32_t result = _ciCreateKernelWithBinary(road.data(), size, &out);
    ASSERT_TRUE(injector.failed());
    size_t n = 0;
    const AllocEvent *events = injector.events(&n);
    ASSERT_GE(n, 3u);
    EXPECT_EQ(events[2].kind, AllocKind::Malloc);
    EXPECT_EQ(events[2].size, size);
    EXPECT_TRUE(events[2].failed);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(probe.loadCount(), loads);
}

} // namespace
