/*
 * Times inspections of two binaries, a sample read from disk and a caller's image, beside a
 * creation of each. Registration loads the sample first, then pairs each binary with the caller's
 * create function and each row of the inspection table. The benchmarks keep plain pointers to the
 * images and run after registration returns, so both images must outlive the run.
 */
#include "inspection_bench.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tarn_ci_inspect.h"

namespace ci_bench {
namespace {

enum class Report { None, Text, Json };

struct Inspection {
    unsigned options;
    Report report;
    const char *name;
};

// Each row differs from "plain" in either its options or its report, so subtracting plain's time
// leaves the cost of that one extra.
constexpr Inspection kInspections[] = {
    {0, Report::None, "plain"},
    {CI_INSPECT_LINT, Report::None, "lint"},
    {CI_INSPECT_COMPILE_OUT, Report::None, "compile_out"},
    {0, Report::Text, "text"},
    {0, Report::Json, "json"},
};

void inspect(benchmark::State &state, const KernelImage *img, Inspection what) {
    for (auto _ : state) {
        CiInspection *inspection =
            ciInspectBinary(img->bytes.data(), img->bytes.size(), what.options);
        bool ok = ciInspectAccepted(inspection) == 1;
        // The report is made inside the timed loop, and skipped if the inspection was not
        // accepted.
        if (what.report == Report::Text) {
            ok = ok && ciInspectTextReport(inspection, "kernel.elf") != nullptr;
        } else if (what.report == Report::Json) {
            ok = ok && ciInspectJsonReport(inspection, "kernel.elf") != nullptr;
        }
        // Freed before the check, so the error exit leaks nothing.
        ciInspectFree(inspection);
        if (!ok) {
            state.SkipWithError("the inspection refused the binary or gave no report");
            break;
        }
    }
}

// Only the bytes are filled; the copied sizes stay zero.
KernelImage gSample;

bool readSample() {
    std::ifstream in(CI_BENCH_SAMPLE, std::ios::binary);
    gSample.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A failed open or an empty file gives false.
    return in.good() || in.eof() ? !gSample.bytes.empty() : false;
}

} // namespace

bool registerInspectionBenchmarks(CreateBenchmark create, const KernelImage *image16KiB) {
    if (!readSample()) {
        std::fprintf(stderr, "cannot read the sample binary %s\n", CI_BENCH_SAMPLE);
        return false;
    }
    const struct {
        const char *name;
        const KernelImage *img;
    } binaries[] = {{"sample", &gSample}, {"16KiB", image16KiB}};
    for (const auto &binary : binaries) {
        const std::string name = binary.name;
        benchmark::RegisterBenchmark(("inspect_create/" + name).c_str(), create, binary.img)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        for (const Inspection &what : kInspections) {
            benchmark::RegisterBenchmark(("inspect/" + name + "/" + what.name).c_str(), inspect,
                                         binary.img, what)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return true;
}

} // namespace ci_bench
