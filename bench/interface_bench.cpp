// Figures of the exported interface, each beside the floor it is judged by:
// kernel creation against the copies it must make (and, for small binaries,
// the service's own load and lookups), the per-token cost of a signature
// against the regex reference, serialization against memcpy, and creation
// on eight threads against one.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "bench_images.h"
#if defined(CI_BENCH_INSPECT)
#include "inspection_bench.h"
#endif
#include "decode/kernel_sections.h"
#include "tarn_ci_compiler.h"
#include "tarn_elf_service.h"

namespace {

using ci_bench::KernelImage;

// Registered benchmarks keep pointers to these images until the run at the end of main. A map's
// elements stay where they are when others are inserted, so images added later leave those
// pointers valid; a container that moves its elements would not.
std::map<std::string, KernelImage> gImages;

// Builds an image on first request and returns the same object afterwards, so the creation figures
// and their floors work on identical bytes. The key joins size and token count, such as
// "16384/16". There is no lock: main makes these calls while registering, before any benchmark
// thread runs.
const KernelImage &image(uint64_t size, size_t tokens) {
    const std::string key = std::to_string(size) + "/" + std::to_string(tokens);
    auto it = gImages.find(key);
    if (it == gImages.end()) {
        it = gImages.emplace(key, ci_bench::kernelImage(size, tokens)).first;
        // A wrong size is only noted, not fatal: the byte rates use the real length, while the
        // benchmark's name still shows the requested size.
        if (it->second.bytes.size() != size) {
            std::fprintf(stderr, "note: the %llu-byte image came out at %zu bytes\n",
                         static_cast<unsigned long long>(size), it->second.bytes.size());
        }
    }
    return it->second;
}

// Uses MiB when the size is a whole number of them, otherwise KiB: 1,048,576 gives "1MiB" and
// 163,840 gives "160KiB". The KiB division drops any remainder, so two sizes within one KiB would
// share a name.
std::string sizeName(uint64_t size) {
    constexpr uint64_t MiB = uint64_t{1024} * 1024;
    if (size % MiB == 0) {
        return std::to_string(size / MiB) + "MiB";
    }
    return std::to_string(size / 1024) + "KiB";
}

// ------------------------------------------------------------ creation

void createKernel(benchmark::State &state, const KernelImage *img) {
    for (auto _ : state) {
        CiLinkOut *out = nullptr;
        if (_ciCreateKernelWithBinary(img->bytes.data(), img->bytes.size(), &out) != 1) {
            // SkipWithError does not leave a range-for loop by itself, hence the break.
            state.SkipWithError("kernel creation failed");
            break;
        }
        benchmark::DoNotOptimize(out);
        // Releasing the records is inside the timed loop, so the figure is creation plus release;
        // the copy floor likewise includes its frees.
        ciFreeLinkOut(&out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * img->bytes.size()));
}

struct Service;
enum class Calls { Direct, Modeled };
void serviceLoadAndLookups(const Service &service, Calls calls, const void *copy, size_t size);

// What creation is obliged to do with the bytes: copy the whole binary,
// .text, .rodata and the local-data image into blocks of their own, all
// alive at once as the records hold them, and give them back. With a
// service, the copy of the binary is also loaded and every section name
// creation asks for is looked up once, in its order.
bool copyFloorOnce(const KernelImage &img, const Service *service, Calls calls = Calls::Direct) {
    const uint8_t *bytes = img.bytes.data();
    const size_t sizes[4] = {img.bytes.size(), static_cast<size_t>(img.copied.text),
                             static_cast<size_t>(img.copied.rodata),
                             static_cast<size_t>(img.copied.local)};
    void *blocks[4];
    for (int i = 0; i < 4; ++i) {
        blocks[i] = std::malloc(sizes[i]);
        std::memcpy(blocks[i], bytes, sizes[i]);
        benchmark::DoNotOptimize(blocks[i]);
    }
    benchmark::ClobberMemory();
    if (service != nullptr) {
        serviceLoadAndLookups(*service, calls, blocks[0], sizes[0]);
    }
    for (void *block : blocks) {
        std::free(block);
    }
    return true;
}

void copyFloor(benchmark::State &state, const KernelImage *img) {
    for (auto _ : state) {
        copyFloorOnce(*img, nullptr);
    }
    // Counts the image's length, not the larger sum of the four copies, so this rate can be set
    // directly beside the creation rate for the same image.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * img->bytes.size()));
}

// The stand-in service called directly, without the binding.
struct Service {
    TarnELFLoadFn load = nullptr;
    TarnELFFreeFn free = nullptr;
    TarnELFGetSectionFn getSection = nullptr;
    TarnELFGetSectionSizeFn getSectionSize = nullptr;
    // Succeeds only when the library and all four functions are found. The library is never
    // closed, because the stored pointers are called for the rest of the process.
    bool open() {
        void *lib = dlopen(TARN_ELF_SERVICE_FILE, RTLD_LAZY);
        if (lib == nullptr) {
            return false;
        }
        load = reinterpret_cast<TarnELFLoadFn>(dlsym(lib, TARN_ELF_LOAD_NAME));
        free = reinterpret_cast<TarnELFFreeFn>(dlsym(lib, TARN_ELF_FREE_NAME));
        getSection = reinterpret_cast<TarnELFGetSectionFn>(dlsym(lib, TARN_ELF_GET_SECTION_NAME));
        getSectionSize =
            reinterpret_cast<TarnELFGetSectionSizeFn>(dlsym(lib, TARN_ELF_GET_SECTION_SIZE_NAME));
        return load && free && getSection && getSectionSize;
    }
};
// Filled once by main before anything is registered, and only read after that.
Service gService;

// A model of the binding's protocol, written from its rules rather than
// from its code: each call is counted in and out under one shared recursive
// mutex, and its entry is read (an acquire load) before it is called. The
// model's mutex and counter share one cache line, which the lock takes
// anyway; the entries, read by every call and written never, have their own.
struct alignas(64) ModeledLock {
    pthread_mutex_t mutex;
    uint32_t inUse;
};
ModeledLock gModeledLock = {
#if defined(PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP)
    PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP,
#else
    PTHREAD_RECURSIVE_MUTEX_INITIALIZER,
#endif
    0};
struct alignas(64) ModeledEntries {
    std::atomic<const Service *> service{nullptr};
};
ModeledEntries gModeledEntries;

class ModeledCall {
public:
    ModeledCall() { count(+1); }
    ~ModeledCall() { count(-1); }
    ModeledCall(const ModeledCall &) = delete;
    ModeledCall &operator=(const ModeledCall &) = delete;
    // The entry as the binding reads it; the direct one is not used.
    const Service &service(const Service &) const {
        return *gModeledEntries.service.load(std::memory_order_acquire);
    }

private:
    static void count(int step) {
        pthread_mutex_lock(&gModeledLock.mutex);
        gModeledLock.inUse += static_cast<uint32_t>(step);
        pthread_mutex_unlock(&gModeledLock.mutex);
    }
};

// The service calls kernel creation makes, in its order: the plan's rows.
template <class Call> void loadAndLookups(const Service &direct, const void *copy, size_t size) {
    auto via = [&direct](auto fn) {
        Call call;
        return fn(call.service(direct));
    };
    TARNELF *elf = via([&](const Service &s) { return s.load(copy, static_cast<uint32_t>(size)); });
    if (elf == nullptr) {
        std::fprintf(stderr, "the stand-in rejected the image\n");
        std::abort();
    }
    for (const ci_compiler::KernelSectionRow &row : ci_compiler::kKernelSections) {
        if (row.query == ci_compiler::SectionQuery::SizeOnly) {
            benchmark::DoNotOptimize(
                via([&](const Service &s) { return s.getSectionSize(elf, row.name); }));
        } else {
            benchmark::DoNotOptimize(
                via([&](const Service &s) { return s.getSection(elf, row.name); }));
        }
    }
    via([&](const Service &s) {
        s.free(elf);
        return 0;
    });
}

struct DirectCall {
    const Service &service(const Service &direct) const { return direct; }
};

void serviceLoadAndLookups(const Service &service, Calls calls, const void *copy, size_t size) {
    if (calls == Calls::Modeled) {
        loadAndLookups<ModeledCall>(service, copy, size);
    } else {
        loadAndLookups<DirectCall>(service, copy, size);
    }
}

void copyAndServiceFloor(benchmark::State &state, const KernelImage *img) {
    for (auto _ : state) {
        copyFloorOnce(*img, &gService);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * img->bytes.size()));
}

// ------------------------------------------------------------ threads

// What each of the threads does: create and release kernels, or the floor
// of that, the copies and the service's own calls, without or with the
// model of the binding's protocol around each call.
enum class ThreadWork { Create, Floor, FloorWithProtocol };

// Beside the time, what a creation costs each thread in the system, from
// getrusage: voluntary context switches (a thread that sleeps on a futex)
// and minor page faults (copies into pages the allocator took back).
void onThreads(benchmark::State &state, const KernelImage *img, ThreadWork work) {
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    for (auto _ : state) {
        if (work != ThreadWork::Create) {
            copyFloorOnce(*img, &gService,
                          work == ThreadWork::Floor ? Calls::Direct : Calls::Modeled);
            continue;
        }
        CiLinkOut *out = nullptr;
        if (_ciCreateKernelWithBinary(img->bytes.data(), img->bytes.size(), &out) != 1) {
            state.SkipWithError("kernel creation failed");
            break;
        }
        ciFreeLinkOut(&out);
    }
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    using benchmark::Counter;
    state.counters["vcsw"] =
        Counter(static_cast<double>(after.ru_nvcsw - before.ru_nvcsw), Counter::kAvgIterations);
    state.counters["minflt"] =
        Counter(static_cast<double>(after.ru_minflt - before.ru_minflt), Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * img->bytes.size()));
}

// ------------------------------------------------------------ signatures

void regexParse(benchmark::State &state, size_t tokens) {
    const std::string text = ci_bench::signature(tokens);
    for (auto _ : state) {
        // The time includes destroying the returned words, as creation's includes releasing its
        // records.
        benchmark::DoNotOptimize(ci_bench::regexReferenceWords(text));
    }
    state.counters["tokens"] = static_cast<double>(tokens);
}

// ------------------------------------------------------------ serialization

void serializeWrite(benchmark::State &state, uint32_t compileOuts) {
    ci_bench::OwnedList owned(compileOuts, 4, 32);
    // Computed apart from the library, so it also checks the output. With 4 functions of 32
    // arguments, a function takes 9 + 261 + 416 = 686 bytes and a compile output 51 + 69 + 4 × 686
    // = 2,864; 1,000 outputs take 14 + 8,000 + 2,864,000 = 2,872,014.
    const uint64_t expected = owned.serializedSize();
    for (auto _ : state) {
        CiReadWriteStream *stream = ciCreateWriteStream(nullptr);
        const uint32_t written = ciSerializeCompileOutList(stream, nullptr, owned.list());
        ciFreeReadWriteStream(stream);
        if (written != expected) {
            state.SkipWithError("serialization wrote an unexpected count");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * expected));
}

// Owns the flushed block and frees it on every way out of serializeRead, including the early
// return, where freeing null does nothing.
struct Serialized {
    void *bytes = nullptr;
    uint32_t size = 0;
    ~Serialized() { std::free(bytes); }
};

void serializeRead(benchmark::State &state, uint32_t compileOuts) {
    ci_bench::OwnedList owned(compileOuts, 4, 32);
    Serialized s;
    CiReadWriteStream *writer = ciCreateWriteStream(nullptr);
    ciSerializeCompileOutList(writer, nullptr, owned.list());
    // The flush returns a block separate from the stream's storage, so the writer can be freed
    // before the reads begin.
    s.bytes = ciFlushWriteStream(writer, &s.size);
    ciFreeReadWriteStream(writer);
    if (s.bytes == nullptr) {
        state.SkipWithError("flush failed");
        return;
    }
    for (auto _ : state) {
        CiReadWriteStream *reader = ciCreateReadStream(s.bytes, s.size);
        // The record is on the heap because ciFreeCompileOutList releases it together with its
        // contents, and zeroed so that each read starts from an empty list.
        auto *list = static_cast<CiCompileOutList *>(std::calloc(1, sizeof(CiCompileOutList)));
        const uint32_t read = ciSerializeCompileOutList(reader, nullptr, list);
        ciFreeReadWriteStream(reader);
        // Evaluated before the list is freed, since the count lives in it; freeing before the test
        // then lets the failing path release everything too.
        const bool complete = read == s.size && list->count == compileOuts;
        ciFreeCompileOutList(&list);
        if (!complete) {
            state.SkipWithError("read back an unexpected list");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size));
}

// The floor of both directions: one memcpy of the serialized byte count.
void memcpyFloor(benchmark::State &state, uint64_t bytes) {
    std::unique_ptr<uint8_t[]> from(new uint8_t[bytes]);
    std::unique_ptr<uint8_t[]> to(new uint8_t[bytes]);
    // Writing both buffers first brings their pages into memory, so the loop times copying and not
    // first-touch page faults.
    std::memset(from.get(), 0x5a, bytes);
    std::memset(to.get(), 0, bytes);
    for (auto _ : state) {
        std::memcpy(to.get(), from.get(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// ------------------------------------------------------------ registration

template <class Fn, class Arg> void add(const std::string &name, Fn fn, Arg arg) {
    // Only registers: nothing runs until RunSpecifiedBenchmarks. The argument is stored by value,
    // so a pointer passed here must stay valid until then. Real time makes the rates follow the
    // wall clock instead of CPU time.
    benchmark::RegisterBenchmark(name.c_str(), fn, arg)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!gService.open()) {
        std::fprintf(stderr, "cannot open %s: set LD_LIBRARY_PATH to the service directory\n",
                     TARN_ELF_SERVICE_FILE);
        return 1;
    }
    gModeledEntries.service.store(&gService, std::memory_order_release);
    const bool smoke = ci_bench::smokeRun();
    constexpr uint64_t KiB = 1024;
    constexpr uint64_t MiB = KiB * 1024;
    const uint64_t sizes[] = {16 * KiB, 160 * KiB, 1 * MiB, 10 * MiB, 16 * MiB};
    for (uint64_t size : sizes) {
        if (smoke && size > 160 * KiB) {
            continue;
        }
        const KernelImage *img = &image(size, 16);
        add("create/" + sizeName(size), createKernel, img);
        add("floor_copy/" + sizeName(size), copyFloor, img);
    }
    add("floor_copy_service/16KiB", copyAndServiceFloor, &image(16 * KiB, 16));

    // The signature's cost: the same 16 KiB image with 16, 100 and 1,000
    // tokens (the 16-token one is create/16KiB's).
    for (size_t tokens : {size_t{16}, size_t{100}, size_t{1000}}) {
        const KernelImage *img = &image(16 * KiB, tokens);
        const std::string text = ci_bench::signature(tokens);
        CiLinkOut *out = nullptr;
        if (_ciCreateKernelWithBinary(img->bytes.data(), img->bytes.size(), &out) != 1) {
            std::fprintf(stderr, "kernel creation failed on the %zu-token image\n", tokens);
            return 1;
        }
        CiFuncOut *func = &ciGetBinaryCompileOut(out)->funcs->items[0];
        const bool same = ci_bench::wordsEqual(ci_bench::regexReferenceWords(text), func->argTypes,
                                               func->argCount);
        ciFreeLinkOut(&out);
        if (!same) {
            std::fprintf(stderr, "creation's words differ from the regex reference (%zu tokens)\n",
                         tokens);
            return 1;
        }
        add("create_sig/" + std::to_string(tokens), createKernel, img);
        add("regex_parse/" + std::to_string(tokens), regexParse, tokens);
    }

    const uint32_t small = smoke ? 10 : 100;
    const uint32_t large = smoke ? 100 : 1000;
    for (uint32_t n : {small, large}) {
        const uint64_t bytes = ci_bench::OwnedList(n, 4, 32).serializedSize();
        add("serialize_write/" + std::to_string(n), serializeWrite, n);
        add("serialize_read/" + std::to_string(n), serializeRead, n);
        add("floor_memcpy/" + std::to_string(n), memcpyFloor, bytes);
    }

    // 1, 2, 4 and 8 threads at once, the same work per thread.
    for (uint64_t size : {16 * KiB, 1 * MiB}) {
        if (smoke && size > 16 * KiB) {
            continue;
        }
        const KernelImage *img = &image(size, 16);
        const std::string name = sizeName(size);
        const std::pair<const char *, ThreadWork> works[] = {
            {"threads_create/", ThreadWork::Create},
            {"threads_floor/", ThreadWork::Floor},
            {"threads_floor_protocol/", ThreadWork::FloorWithProtocol}};
        for (const auto &[prefix, work] : works) {
            benchmark::RegisterBenchmark((prefix + name).c_str(), onThreads, img, work)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond)
                ->ThreadRange(1, 8);
        }
    }

#if defined(CI_BENCH_INSPECT)
    if (!ci_bench::registerInspectionBenchmarks(createKernel, &image(16 * KiB, 16))) {
        return 1;
    }
#endif

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
