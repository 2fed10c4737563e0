// A consumer of the C++ layer built with -fno-exceptions -fno-rtti (as C++17
// and as C++20): it loads the kernel given on the command line through the
// layer, checks the answers against the C interface, and exits 0 when they
// agree. The header tests also compile this file with g++ and clang++ under
// the strictest warnings.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "tarn_ci_compiler.hpp"

#if defined(__cpp_exceptions) || defined(__GXX_RTTI) || defined(__cpp_rtti)
#error "build this consumer with -fno-exceptions -fno-rtti"
#endif

namespace {

int failures = 0;

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

std::vector<uint8_t> readFile(const char *path) {
    std::vector<uint8_t> bytes;
    if (FILE *f = std::fopen(path, "rb")) {
        uint8_t chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        std::fclose(f);
    }
    return bytes;
}

std::vector<uint64_t> wordsOf(tarn_ci::FunctionRange funcs) {
    std::vector<uint64_t> words;
    for (tarn_ci::Function func : funcs) {
        for (tarn_ci::Argument arg : func.args()) {
            words.push_back(arg.type());
        }
    }
    return words;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <device binary>\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> binary = readFile(argv[1]);
    const uint32_t size = static_cast<uint32_t>(binary.size());
    check(!binary.empty(), "the binary is read");
    check(tarn_ci::exeInfo(binary).value() == _ciGetExeInfo(binary.data(), size), "exeInfo");
    check(tarn_ci::binaryVersion(binary).value() == _ciGetBinaryVersion(binary.data(), size),
          "binaryVersion");

    tarn_ci::LinkOut kernel =
        tarn_ci::createKernel(tarn_ci::ByteView(binary.data(), binary.size()));
    check(static_cast<bool>(kernel), "the kernel is created");
    check(!tarn_ci::createKernel(tarn_ci::ByteView()), "an empty view is no kernel");

    // The words through the layer are those of the C chain of queries.
    std::vector<uint64_t> cWords;
    CiCompileOutInfo info{};
    ciGetCompileOutInfo(&info, ciGetBinaryCompileOut(kernel.get()));
    CiFuncOutInfo func{};
    ciGetFuncOutInfo(&func, info.funcs, 0);
    for (uint32_t i = 0; i < func.argCount; ++i) {
        CiArgOutInfo arg{};
        ciGetArgOutInfo(&arg, func.argTypes, i);
        cWords.push_back(arg.argType);
    }
    const std::vector<uint64_t> words = wordsOf(kernel.functions());
    check(!words.empty() && words == cWords, "argument words");

    // What the issue of each standard and compiler comes down to.
    const tarn_ci::ArgumentRange args = kernel.functions()[0].args();
    check(std::prev(args.end())->type() == words.back(), "std::prev(end) is the last argument");
    check(std::distance(args.begin(), args.end()) == static_cast<std::ptrdiff_t>(words.size()),
          "std::distance");
    check(!args.at(args.size()) && args.at(args.size() - 1).value().type() == words.back(),
          "at() stops at the count");
    const uint8_t garbage[8] = {0x7f, 'E', 'L', 'F', 0, 0, 0, 0};
    if (auto probed = tarn_ci::exeInfo(garbage)) {
        check(false, "a probe of garbage has no value");
    }
    check(kernel.code().size() == ciGetLinkOutInstrBuf(kernel.get()).size, "code size");

    // Round trip, twice through one stream.
    int tag = 0;
    const std::vector<uint8_t> bytes = tarn_ci::serialize(kernel.compileOuts());
    std::vector<uint8_t> twice = bytes;
    twice.insert(twice.end(), bytes.begin(), bytes.end());
    tarn_ci::ReadStream reader = tarn_ci::ReadStream::create(twice);
    tarn_ci::CompileOutList first = reader.read(&tag);
    tarn_ci::CompileOutList second = reader.read(&tag);
    check(first && second && !reader.read(), "two lists back to back, then none");
    check(wordsOf(first[0].functions()) == words && first[0].userData() == &tag,
          "the first list reads back");
    check(wordsOf(second[0].functions()) == words, "the second list reads back");
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
    check(!tarn_ci::readCompileOutList(cut), "a cut list reads as none");

    // Moves empty their source.
    tarn_ci::LinkOut moved = std::move(kernel);
    // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from owner is what is checked
    check(!kernel && moved && wordsOf(moved.functions()) == words, "a moved LinkOut");

    // A service handle, released through the service (found by the layer)
    // before the link output.
    {
        tarn_ci::ElfHandle elf = moved.loadElf();
        check(elf && moved.liveElfHandles() == 1, "a service handle");
    }
    check(moved.liveElfHandles() == 0, "the handle is released");

    if (failures == 0) {
        std::printf("ok: %zu arguments, %zu serialized bytes\n", words.size(), bytes.size());
    }
    return failures == 0 ? 0 : 1;
}
