// The C++ form of main.c: the same lines, through the installed
// tarn_ci_inspect.hpp, as a runtime logs a refusal.
#include <tarn_ci_compiler.hpp>
#include <tarn_ci_inspect.hpp>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// A refusal may lack a section or a byte offset. A dash fills each empty place, and offset() is
// read only after hasOffset() says it is there. Only the last call prints the line feed, so each
// refusal is one line.
void log(const tarn_ci::Refusal &refusal) {
    std::printf("refused %d %s section %s", static_cast<int>(refusal.code()), refusal.name(),
                refusal.section() ? refusal.section() : "-");
    if (refusal.hasOffset())
        std::printf(" offset %" PRIu64, refusal.offset());
    else
        std::printf(" offset -");
    std::printf(": %s\n", refusal.message());
}

} // namespace

int main(int argc, char **argv) {
    const char *message = nullptr;
    const CiInspectReason service = tarn_ci::inspectService(&message);
    std::printf("service %d %s%s%s\n", static_cast<int>(service), tarn_ci::reasonName(service),
                message[0] != '\0' ? ": " : "", message);
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        // A file that cannot be opened and an empty one both end here, since each yields no bytes.
        if (bytes.empty()) {
            std::printf("cannot read a binary\n");
            return 1;
        }
        const tarn_ci::LinkOut kernel = tarn_ci::createKernel(bytes);
        // Inspection runs only for a refused binary. The temporary from inspect() lives until the
        // full expression ends, so the refusal stays valid while log() prints it.
        if (kernel)
            std::printf("accepted\n");
        else
            log(tarn_ci::inspect(bytes).refusal());
    }
    return 0;
}
