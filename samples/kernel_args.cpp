// The C++ layer: load a device binary, print its arguments, round-trip its compile output.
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
    const std::vector<uint8_t> bytes = tarn_ci::serialize(kernel.compileOuts());
    const tarn_ci::CompileOutList copy = tarn_ci::readCompileOutList(bytes);
    bool same = copy.size() == 1 && copy[0].functions().size() == kernel.functions().size();
    for (uint32_t i = 0; same && i < kernel.functions().size(); ++i) {
        tarn_ci::ArgumentRange a = kernel.functions()[i].args(), b = copy[0].functions()[i].args();
        same = a.size() == b.size();
        for (uint32_t k = 0; same && k < a.size(); ++k)
            same = a[k].type() == b[k].type();
    }
    std::printf("compile output: %zu bytes, read back %s\n", bytes.size(),
                same ? "the same" : "different");
    return same ? 0 : 1;
}
