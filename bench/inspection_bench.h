// The inspection library's cost beside a creation of the same binaries.
#ifndef CI_BENCH_INSPECTION_BENCH_H
#define CI_BENCH_INSPECTION_BENCH_H

#include <benchmark/benchmark.h>

#include "bench_images.h"

namespace ci_bench {

using CreateBenchmark = void (*)(benchmark::State &, const KernelImage *);

// Registers, for the real sample binary and the 16 KiB bench image,
// inspect_create/<binary> (run by `create`) beside inspect/<binary>/<what>:
// an inspection without options, with the lint, with the compile-output
// round trip, and without options followed by the text or the JSON report.
// False (and a message) when the sample binary cannot be read.
bool registerInspectionBenchmarks(CreateBenchmark create, const KernelImage *image16KiB);

} // namespace ci_bench

#endif
