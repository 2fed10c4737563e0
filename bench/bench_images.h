// Device binaries, signatures and compile-output lists for the benchmarks,
// and the comparison of words with the regex reference (tests/support).
#ifndef CI_BENCH_IMAGES_H
#define CI_BENCH_IMAGES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/elf_builder.h"
#include "support/regex_reference.h"
#include "tarn_ci_compiler.h"

namespace ci_bench {

using ci_test::Bytes;
using ci_test::regexReferenceWords;

// A comma-separated signature of `tokens` argument tokens, all recognised
// kinds mixed (scalars, pointers, floats, h32/j64).
std::string signature(size_t tokens);

// Sizes of the sections that kernel creation copies out of an image.
struct CopiedBytes {
    uint64_t text;
    uint64_t rodata;
    uint64_t local; // the local-data image: .data, .tarn.map.data, .tarn.map.rodata with gaps
};

// A kernel image of exactly `size` bytes (size >= 4 KiB) with every section
// kernel creation reads: .text about half of it, .rodata a fifth, the three
// local-data pieces a tenth each and less, the rest a section nothing reads.
struct KernelImage {
    Bytes bytes;
    CopiedBytes copied;
};
KernelImage kernelImage(uint64_t size, size_t signatureTokens);

// The library's parse of the same text, through a created kernel's words.
bool wordsEqual(const std::vector<uint64_t> &a, const uint64_t *b, uint32_t count);

// A compile-output list of `compileOuts` × `funcs` functions × `args`
// arguments, in blocks owned by the returned object (never given to the
// library's release functions).
class OwnedList {
public:
    OwnedList(uint32_t compileOuts, uint32_t funcs, uint32_t args);
    CiCompileOutList *list() { return &list_; }
    // Bytes its serialization takes.
    uint64_t serializedSize() const;

private:
    std::vector<uint64_t> words_;
    std::vector<CiFuncOut> funcs_;
    std::vector<CiFuncOutList> funcLists_;
    std::vector<CiCompileOut> compileOuts_;
    std::vector<CiCompileOut *> items_;
    CiCompileOutList list_;
    uint32_t funcsPer_;
    uint32_t args_;
};

// True when CI_BENCH_SMOKE is set to anything but "0" or "".
bool smokeRun();

} // namespace ci_bench

#endif
