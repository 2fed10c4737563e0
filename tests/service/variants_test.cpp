// The builds of the stand-in, reached by path as the binding's tests reach
// them: what each exports, and the probe's counts, call log and gate.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "binding/service_probe.h"
#include "fixtures/elf_builder.h"
#include "platform/elf_service/test_hooks.h"
#include "tarn_elf_service.h"

namespace ci_test {
namespace {

// Opens each build of the service from its own path and looks its functions up by name, so several
// builds with the same symbol names can be tested in one process. One test compares what three
// builds export; the others drive the probe build through its hooks for counts, call log, image
// faults and blocking. Counters are read before the calls and compared as differences, while the
// log is cleared first because its text is compared whole.
const std::string kService = std::string(CI_SERVICE_DIR) + "/" TARN_ELF_SERVICE_FILE;
const std::string kProbe = std::string(CI_SERVICE_VARIANTS_DIR) + "/probe/" TARN_ELF_SERVICE_FILE;
const std::string kNoSize =
    std::string(CI_SERVICE_VARIANTS_DIR) + "/no-get-section-size/" TARN_ELF_SERVICE_FILE;

const char *const kEntryPoints[] = {TARN_ELF_LOAD_NAME, TARN_ELF_FREE_NAME,
                                    TARN_ELF_GET_SECTION_NAME, TARN_ELF_GET_SECTION_SIZE_NAME};

class Library {
public:
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call, and RTLD_LOCAL
    // keeps one build's names from satisfying lookups made by libraries loaded later. A failed
    // open leaves the handle null.
    explicit Library(const std::string &path)
        : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    // A copy would call dlclose a second time for a single dlopen.
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    void *get() const { return handle_; }
    // The cast is unchecked, so Fn must match the function's real signature. The pointer is good
    // only while the library stays open.
    template <class Fn> Fn fn(const char *name) const {
        return reinterpret_cast<Fn>(dlsym(handle_, name));
    }

private:
    void *handle_;
};

TEST(Variants, EachExportsWhatItShould) {
    struct Case {
        const std::string *path;
        bool hasSize;
        bool hasHooks;
    } const cases[] = {{&kService, true, false}, {&kProbe, true, true}, {&kNoSize, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(*c.path);
        Library lib(*c.path);
        ASSERT_NE(lib.get(), nullptr) << dlerror();
        for (const char *name : kEntryPoints) {
            // The size function is the one name whose presence varies: a build without it must
            // still export the other three.
            const bool want = c.hasSize || std::string(name) != TARN_ELF_GET_SECTION_SIZE_NAME;
            EXPECT_EQ(dlsym(lib.get(), name) != nullptr, want) << name;
        }
        const ProbeHooks hooks = probeHooks(lib.get());
        // Checking both complete() and none() also catches a build that has just some of the
        // hooks, since that fails whichever result is expected.
        EXPECT_EQ(hooks.complete(), c.hasHooks);
        EXPECT_EQ(hooks.none(), !c.hasHooks);
    }
}

TEST(Probe, CountsLibraryLoadsAcrossCloseAndOpen) {
    const unsigned before = probeLibraryLoads();
    {
        // The inner scope closes the library before the second open; opening it while still loaded
        // would only raise its reference count and not load it again.
        Library lib(kProbe);
        ASSERT_NE(lib.get(), nullptr) << dlerror();
        EXPECT_EQ(probeLibraryLoads(), before + 1);
    }
    Library again(kProbe);
    ASSERT_NE(again.get(), nullptr) << dlerror();
    EXPECT_EQ(probeLibraryLoads(), before + 2);
}

struct Probe {
    // Must stay the first member: members are initialised in declaration order, and every one
    // below is looked up through it.
    Library lib{kProbe};
    TarnELFLoadFn load = lib.fn<TarnELFLoadFn>(TARN_ELF_LOAD_NAME);
    TarnELFFreeFn free = lib.fn<TarnELFFreeFn>(TARN_ELF_FREE_NAME);
    TarnELFGetSectionFn section = lib.fn<TarnELFGetSectionFn>(TARN_ELF_GET_SECTION_NAME);
    TarnELFGetSectionSizeFn size = lib.fn<TarnELFGetSectionSizeFn>(TARN_ELF_GET_SECTION_SIZE_NAME);
    ProbeHooks hooks = probeHooks(lib.get());
};

TEST(Probe, CountsAndLogsEveryCall) {
    Probe p;
    ASSERT_TRUE(p.hooks.complete());
    const Bytes image = ElfBuilder().section(".text", "abcd").nobits(".bss", 8).build();
    const uint32_t loads = p.hooks.loadCount();
    const uint32_t frees = p.hooks.freeCount();
    p.hooks.clearLog();
    TARNELF *elf = p.load(image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_NE(elf, nullptr);
    EXPECT_EQ(p.section(elf, ".text").size, 4u);
    EXPECT_EQ(p.size(elf, ".bss"), 8u);
    p.free(elf);
    EXPECT_EQ(p.load(image.data(), 3), nullptr); // refused loads count too
    // Two loads, one accepted and one refused, but a single free, because the refused load gave no
    // handle.
    EXPECT_EQ(p.hooks.loadCount(), loads + 2);
    EXPECT_EQ(p.hooks.freeCount(), frees + 1);
    const std::string want =
        "load " + std::to_string(image.size()) + "\nsection .text\nsize .bss\nfree\nload 3\n";
    EXPECT_EQ(p.hooks.log(), want);

    // A short buffer gets a NUL-terminated prefix; the full length is returned.
    char small[8];
    EXPECT_EQ(p.hooks.callLog(small, sizeof small), want.size());
    // Eight bytes hold seven characters and the NUL.
    EXPECT_EQ(std::string(small), want.substr(0, 7));
    p.hooks.clearLog();
    EXPECT_EQ(p.hooks.log(), "");
}

// A text that `write` copies into a caller's buffer, for every capacity
// from 0 to past its length: at most capacity - 1 bytes and a NUL, nothing
// after them (a null buffer or a capacity of 0 gets nothing).
void expectCopiedForEveryCapacity(const std::string &want,
                                  const std::function<void(char *, size_t)> &write) {
    for (size_t capacity = 0; capacity <= want.size() + 2; ++capacity) {
        SCOPED_TRACE(testing::Message() << "capacity " << capacity);
        write(nullptr, capacity);
        // The filler runs past the longest text, so a stray write shows up as a changed byte
        // instead of landing outside the buffer.
        std::string buffer(want.size() + 8, '\x5a');
        write(&buffer[0], capacity);
        // For a text of 10 bytes, capacity 4 keeps 3 and the filler must resume at index 4;
        // capacity 12 keeps all 10 and it resumes at 11.
        const size_t kept = capacity == 0 ? 0 : std::min(want.size(), capacity - 1);
        const size_t end = capacity == 0 ? 0 : kept + 1;
        EXPECT_EQ(buffer.substr(0, kept), want.substr(0, kept));
        if (capacity != 0) {
            EXPECT_EQ(buffer[kept], '\0');
        }
        EXPECT_EQ(buffer.substr(end), std::string(buffer.size() - end, '\x5a'));
    }
}

TEST(Probe, CallLogAndFaultTextFitEveryBuffer) {
    Probe p;
    ASSERT_TRUE(p.hooks.complete());
    Bytes image = ElfBuilder().section(".text", "abcd").build();
    p.hooks.clearLog();
    TARNELF *elf = p.load(image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_NE(elf, nullptr);
    const std::string log = p.hooks.log();
    expectCopiedForEveryCapacity(log, [&](char *buffer, size_t capacity) {
        EXPECT_EQ(p.hooks.callLog(buffer, capacity), log.size()); // the full length
    });

    image.back() ^= 1; // the watched image changes while its handle lives
    const uint32_t faults = p.hooks.faults();
    p.section(elf, ".text");
    std::string why;
    ASSERT_EQ(p.hooks.faults(&why), faults + 1);
    expectCopiedForEveryCapacity(why, [&](char *buffer, size_t capacity) {
        EXPECT_EQ(p.hooks.imageFaults(buffer, capacity), faults + 1); // the count
    });
    // The byte is put back before the free, so the handle is released with its image as it was
    // loaded.
    image.back() ^= 1;
    p.free(elf);
}

// The watch holds a fixed number of live handles and leaves the rest
// unwatched: with every count of live handles up to past that table, the
// first handle stays watched, and no handle is ever taken for one the
// service did not give.
TEST(Probe, WatchHoldsTheFirstHandlePastItsTable) {
    Probe p;
    ASSERT_TRUE(p.hooks.complete());
    Bytes first = ElfBuilder().section(".text", "abcd").build();
    // A separate buffer, so that changing the first image touches one handle's image and can
    // account for exactly one fault.
    const Bytes other = first;
    // Tries 1, 61, 121, 181 and 241 handles, then each count up to 300.
    for (size_t live = 1; live <= 300; live += live < 240 ? 60 : 1) {
        SCOPED_TRACE(testing::Message() << live << " live handles");
        const uint32_t faults = p.hooks.faults();
        std::vector<TARNELF *> handles;
        handles.push_back(p.load(first.data(), static_cast<uint32_t>(first.size())));
        while (handles.size() < live) {
            handles.push_back(p.load(other.data(), static_cast<uint32_t>(other.size())));
        }
        first.back() ^= 1;
        p.section(handles.front(), ".text");
        first.back() ^= 1;
        EXPECT_EQ(p.hooks.faults(), faults + 1);
        for (TARNELF *elf : handles) {
            p.free(elf);
        }
        // Freeing every handle, watched or not, must add no fault now that the image is restored.
        EXPECT_EQ(p.hooks.faults(), faults + 1);
    }
}

TEST(Probe, BlockingHoldsCallsUntilReleased) {
    Probe p;
    ASSERT_TRUE(p.hooks.complete());
    const Bytes image = ElfBuilder().section(".text", "abcd").build();
    TARNELF *elf = p.load(image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_NE(elf, nullptr);

    // Set after the load, so the two section calls below are the only ones it can hold.
    p.hooks.setBlocking(1);
    std::atomic<int> done{0};
    std::atomic<uint64_t> sizes{0};
    std::thread callers[2];
    for (std::thread &t : callers) {
        t = std::thread([&] {
            sizes += p.section(elf, ".text").size;
            ++done;
        });
    }
    // An EXPECT rather than an ASSERT: returning early would destroy joinable threads, which ends
    // the process, so release and the joins must run even if the wait fails.
    EXPECT_TRUE(waitUntil([&] { return p.hooks.blockedCalls() == 2; }));
    EXPECT_EQ(done.load(), 0);
    p.hooks.release();
    for (std::thread &t : callers) {
        t.join();
    }
    EXPECT_EQ(done.load(), 2);
    // Each of the two callers adds the 4 bytes of .text.
    EXPECT_EQ(sizes.load(), 8u);
    EXPECT_EQ(p.hooks.blockedCalls(), 0u);
    // Release turned blocking off: this call returns at once.
    EXPECT_EQ(p.size(elf, ".text"), 4u);
    p.free(elf);
}

} // namespace
} // namespace ci_test
