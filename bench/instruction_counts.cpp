// Runs one named operation a fixed number of times inside ci_measured_run(),
// for callgrind with --toggle-collect=ci_measured_run: the images, lists and
// streams are made beforehand, and one warm-up run opens the service and
// binds every call, so only the operation's own instructions are counted.
// scripts/perf.sh divides the total by the repetitions.
//
//   ci_bench_instructions <operation> <repetitions>
//   ci_bench_instructions --list
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_images.h"
#include "kernel/kernel_info.h"
#include "tarn_ci_compiler.h"

namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;
// The lists of the serialization benchmarks: 1,000 compile outputs of
// 4 functions of 32 arguments.
constexpr uint32_t kListOutputs = 1000;

struct Inputs {
    ci_bench::KernelImage image;
    std::string signature;
    void *stream = nullptr;
    uint32_t streamSize = 0;
    ci_bench::OwnedList *list = nullptr;
};
Inputs gIn;

using OpFn = bool (*)();

bool createKernel() {
    CiLinkOut *out = nullptr;
    if (_ciCreateKernelWithBinary(gIn.image.bytes.data(), gIn.image.bytes.size(), &out) != 1) {
        return false;
    }
    ciFreeLinkOut(&out);
    return true;
}

bool parseSignature() {
    CiFuncOut func{};
    if (!ci_compiler::parseKernelInfo(gIn.signature.data(), gIn.signature.size(), &func)) {
        return false;
    }
    std::free(func.argTypes);
    return true;
}

bool serializeWrite() {
    CiReadWriteStream *stream = ciCreateWriteStream(nullptr);
    const uint32_t written = ciSerializeCompileOutList(stream, nullptr, gIn.list->list());
    ciFreeReadWriteStream(stream);
    return written == gIn.list->serializedSize();
}

bool serializeRead() {
    CiReadWriteStream *reader = ciCreateReadStream(gIn.stream, gIn.streamSize);
    auto *list = static_cast<CiCompileOutList *>(std::calloc(1, sizeof(CiCompileOutList)));
    const uint32_t read = ciSerializeCompileOutList(reader, nullptr, list);
    ciFreeReadWriteStream(reader);
    const bool complete = read == gIn.streamSize && list != nullptr && list->count == kListOutputs;
    ciFreeCompileOutList(&list);
    return complete;
}

void makeList() {
    static ci_bench::OwnedList owned(kListOutputs, 4, 32);
    gIn.list = &owned;
}

struct Operation {
    const char *name;
    void (*setup)();
    OpFn run;
};

const Operation kOperations[] = {
    {"create_16KiB", [] { gIn.image = ci_bench::kernelImage(16 * KiB, 16); }, createKernel},
    {"create_1MiB", [] { gIn.image = ci_bench::kernelImage(1 * MiB, 16); }, createKernel},
    {"parse_kernel_info_1000", [] { gIn.signature = ci_bench::signature(1000); }, parseSignature},
    {"serialize_write_1000", makeList, serializeWrite},
    {"serialize_read_1000",
     [] {
         makeList();
         CiReadWriteStream *writer = ciCreateWriteStream(nullptr);
         ciSerializeCompileOutList(writer, nullptr, gIn.list->list());
         gIn.stream = ciFlushWriteStream(writer, &gIn.streamSize);
         ciFreeReadWriteStream(writer);
     },
     serializeRead},
};

} // namespace

// The only function callgrind counts in; kept out of line and unmangled so
// that --toggle-collect finds it by name.
extern "C" __attribute__((noinline)) int ci_measured_run(OpFn run, long repetitions) {
    int ok = 1;
    for (long i = 0; i < repetitions; ++i) {
        ok &= run() ? 1 : 0;
    }
    return ok;
}

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Operation &op : kOperations) {
            std::printf("%s\n", op.name);
        }
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <operation> <repetitions> | --list\n", argv[0]);
        return 2;
    }
    const long repetitions = std::strtol(argv[2], nullptr, 10);
    for (const Operation &op : kOperations) {
        if (std::strcmp(op.name, argv[1]) != 0) {
            continue;
        }
        op.setup();
        // The warm-up: the service is opened and every call bound here.
        if (!op.run() || repetitions < 1 || !ci_measured_run(op.run, repetitions)) {
            std::fprintf(stderr, "%s failed\n", op.name);
            return 1;
        }
        std::free(gIn.stream);
        return 0;
    }
    std::fprintf(stderr, "unknown operation %s (--list names them)\n", argv[1]);
    return 2;
}
