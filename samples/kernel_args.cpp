// The C++ layer: load a device binary, print its arguments, round-trip its compile output.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "tarn_ci_compiler.hpp"

int main(int argc, char **argv) {
    std::vector<uint8_t> binary;
    if (FILE *f = argc == 2 ? std::fopen(argv[1], "rb") : nullptr) {
        for (int c; (c = std::fgetc(f)) != EOF;)
            binary.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    tarn_ci::LinkOut kernel = tarn_ci::createKernel(binary); // released at the end of main
    if (!kernel) {
        std::fprintf(stderr, "usage: kernel_args <device binary the library accepts>\n");
        return 1;
    }
    for (tarn_ci::Function func : kernel.functions()) {
        std::printf("%s(%" PRIu32 " arguments)\n", func.name(), func.argCount());
        for (tarn_ci::Argument arg : func.args())
            std::printf("  0x%012" PRIx64 " %" PRIu32 " bytes%s%s, width %u\n", arg.type(),
                        arg.size(), arg.isPointer() ? ", pointer" : "",
                        arg.isUnsigned() ? ", unsigned" : "", arg.intWidth());
    }
    // The list stays the kernel's; serialize() leaves its userData as it was.
    const std::vector<uint8_t> bytes = kernel.serialize();
    const tarn_ci::CompileOutList copy = tarn_ci::readCompileOutList(bytes);
    const tarn_ci::FunctionRange mine = kernel.functions(), theirs = copy[0].functions();
    const auto sameArgs = [](tarn_ci::Function a, tarn_ci::Function b) {
        return std::equal(a.args().begin(), a.args().end(), b.args().begin(), b.args().end());
    };
    const bool same = copy.size() == 1 &&
                      std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end(), sameArgs);
    std::printf("compile output: %zu bytes, read back %s\n", bytes.size(),
                same ? "the same" : "different");
    return same ? 0 : 1;
}
