// Figures of internal functions beside their floors: the signature parse
// against the regex reference, and a forwarding call on a resolved slot
// against one uncontended lock and unlock pair of the same kind of mutex.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "bench_images.h"
#include "decode/elf_attributes.h"
#include "decode/kernel_sections.h"
#include "elf/service_binding.h"
#include "kernel/kernel_info.h"

namespace {

void parse(benchmark::State &state, size_t tokens) {
    const std::string text = ci_bench::signature(tokens);
    for (auto _ : state) {
        CiFuncOut func{};
        if (!ci_compiler::parseKernelInfo(text.data(), text.size(), &func)) {
            state.SkipWithError("parseKernelInfo failed");
            break;
        }
        benchmark::DoNotOptimize(func.argTypes);
        std::free(func.argTypes);
    }
}

void regexParse(benchmark::State &state, size_t tokens) {
    const std::string text = ci_bench::signature(tokens);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ci_bench::regexReferenceWords(text));
    }
}

// Kept tags with one-byte values, or a mix of every kind of entry: strings,
// kept values, other tags with a value and a string.
ci_bench::Bytes attributeSection(size_t bytes, bool mixed) {
    static const uint8_t kKept[] = {0x74, 0x01, 0x79, 0x80, 0xA0, 0x80, 0x10};
    // clang-format off
    static const uint8_t kMixed[] = {0x04, 'a', 'b', 0x00, 0x77, 0x01, 0x06, 0x01, 'z', 0x00, 0x7A, 0x42};
    // clang-format on
    ci_bench::Bytes out;
    while (out.size() < bytes) {
        if (mixed) {
            out.insert(out.end(), std::begin(kMixed), std::end(kMixed));
        } else {
            out.insert(out.end(), std::begin(kKept), std::end(kKept));
        }
    }
    return out;
}

void attributeWalk(benchmark::State &state, size_t bytes, bool mixed) {
    const ci_bench::Bytes section = attributeSection(bytes, mixed);
    for (auto _ : state) {
        const ci_compiler::AttributeMap map =
            ci_compiler::parseAttributeSection(section.data(), section.size());
        benchmark::DoNotOptimize(ci_compiler::getCIExeInfo(map));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * section.size()));
}

#if defined(PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP)
pthread_mutex_t gFloorMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
#else
pthread_mutex_t gFloorMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER;
#endif

void lockPair(benchmark::State &state) {
    for (auto _ : state) {
        pthread_mutex_lock(&gFloorMutex);
        benchmark::ClobberMemory();
        pthread_mutex_unlock(&gFloorMutex);
    }
}

// The service answers a null handle at once, so this is the binding's own
// cost: the in-use count in and out, the slot read, the indirect call.
void forwardNull(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ci_compiler::tarnELFGetSectionSize(
            nullptr, ci_compiler::kernelSectionName(ci_compiler::KernelSection::Bss)));
    }
}

// The same on a loaded 16 KiB kernel: binding plus the service's lookup.
void forwardLoaded(benchmark::State &state, TARNELF *elf) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ci_compiler::tarnELFGetSectionSize(
            elf, ci_compiler::kernelSectionName(ci_compiler::KernelSection::Bss)));
    }
}

template <class Fn, class... Args> void add(const std::string &name, Fn fn, Args... args) {
    benchmark::RegisterBenchmark(name.c_str(), fn, args...)->UseRealTime();
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    for (size_t tokens : {size_t{16}, size_t{100}, size_t{1000}}) {
        const std::string text = ci_bench::signature(tokens);
        CiFuncOut func{};
        if (!ci_compiler::parseKernelInfo(text.data(), text.size(), &func)) {
            std::fprintf(stderr, "parseKernelInfo failed\n");
            return 1;
        }
        const bool same =
            ci_bench::wordsEqual(ci_bench::regexReferenceWords(text), func.argTypes, func.argCount);
        std::free(func.argTypes);
        if (!same) {
            std::fprintf(stderr,
                         "parseKernelInfo's words differ from the regex reference (%zu tokens)\n",
                         tokens);
            return 1;
        }
        add("parse/" + std::to_string(tokens), parse, tokens);
        add("regex_parse/" + std::to_string(tokens), regexParse, tokens);
    }

    add("attribute_walk/16B", attributeWalk, size_t{16}, false);
    add("attribute_walk/128KiB", attributeWalk, size_t{128} * 1024, false);
    add("attribute_walk_mixed/128KiB", attributeWalk, size_t{128} * 1024, true);

    // Resolve the slot before measuring.
    const ci_bench::KernelImage img = ci_bench::kernelImage(uint64_t{16} * 1024, 16);
    TARNELF *elf =
        ci_compiler::tarnELFLoad(img.bytes.data(), static_cast<uint32_t>(img.bytes.size()));
    if (elf == nullptr ||
        ci_compiler::tarnELFGetSectionSize(
            elf, ci_compiler::kernelSectionName(ci_compiler::KernelSection::Bss)) != 4096) {
        std::fprintf(stderr, "the stand-in service is not reachable: set LD_LIBRARY_PATH\n");
        return 1;
    }
    add("floor_lock_pair", lockPair);
    add("forward_resolved", forwardNull);
    add("forward_resolved_loaded", forwardLoaded, elf);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ci_compiler::tarnELFFree(elf);
    return 0;
}
