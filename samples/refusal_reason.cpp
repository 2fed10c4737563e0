// A runtime's log line for each device binary: the library accepts it, or
// the inspection library says why not (its reason's name, where the fault
// lies and a plain message).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tarn_ci_compiler.hpp"
#include "tarn_ci_inspect.hpp"

namespace {

std::vector<uint8_t> readBinary(const char *path) {
    std::vector<uint8_t> binary;
    if (FILE *f = std::fopen(path, "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;)
            binary.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    return binary;
}

} // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const char *slash = std::strrchr(argv[i], '/');
        const char *name = slash ? slash + 1 : argv[i];
        const std::vector<uint8_t> binary = readBinary(argv[i]);
        const tarn_ci::LinkOut kernel = tarn_ci::createKernel(binary);
        if (kernel) {
            std::printf("%s: accepted\n", name);
            continue;
        }
        const tarn_ci::Refusal why = tarn_ci::inspect(binary).refusal();
        std::printf("%s: refused, %s", name, why.name());
        if (why.section())
            std::printf(" in %s", why.section());
        if (why.hasOffset())
            std::printf(" at byte %" PRIu64, why.offset());
        std::printf(": %s\n", why.message());
    }
    return 0;
}
