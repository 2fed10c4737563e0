// The C++17 half of a program built from C++17 and C++20 translation units:
// what it makes with the layer, the C++20 half reads (mixed_standards_main.cpp).
#include "mixed_standards.h"

#include <iterator>

static_assert(__cplusplus == 201703L, "this half is C++17");

namespace mixed {

long standard17() {
    return __cplusplus;
}

tarn_ci::ArgumentRange::iterator lastArgument(const tarn_ci::LinkOut &kernel) {
    const tarn_ci::ArgumentRange args =
        kernel.functions().at(0).value_or(tarn_ci::Function()).args();
    return args.empty() ? args.end() : std::prev(args.end());
}

std::string describe(const tarn_ci::LinkOut &kernel) {
    std::string out;
    for (const tarn_ci::Function f : kernel.functions()) {
        for (const tarn_ci::Argument a : f.args()) {
            out += tarn_ci::to_string(a) + ";";
        }
    }
    return out;
}

tarn_ci::Maybe<uint64_t> probe(tarn_ci::ByteView binary) {
    return tarn_ci::exeInfo(binary);
}

tarn_ci::ElfHandle handle(const tarn_ci::LinkOut &kernel) {
    return kernel.loadElf();
}

} // namespace mixed
