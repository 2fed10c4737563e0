// The C++20 half of a program built from C++17 and C++20 translation units
// (with g++, under link-time optimization, whose ODR check compares the
// classes of both halves): the layer's objects cross between them and give
// the same answers on either side; a third, checked unit (TARN_CI_CHECKED)
// gives the same answers beside them. Prints "ok" when they agree.
#include <cstdio>
#include <iterator>
#include <ranges>
#include <string>
#include <vector>

#include "mixed_checked.h"
#include "mixed_standards.h"

static_assert(__cplusplus >= 202002L, "this half is C++20");

namespace {

std::vector<uint8_t> readFile(const char *path) {
    std::vector<uint8_t> bytes;
    if (FILE *f = std::fopen(path, "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) {
            bytes.push_back(static_cast<uint8_t>(c));
        }
        std::fclose(f);
    }
    return bytes;
}

int failures = 0;
void check(bool ok, const char *what) {
    if (!ok) {
        std::printf("differs: %s\n", what);
        ++failures;
    }
}

} // namespace

int main(int argc, char **argv) {
    const std::vector<uint8_t> binary = argc == 2 ? readFile(argv[1]) : std::vector<uint8_t>();
    const tarn_ci::LinkOut kernel = tarn_ci::createKernel(binary);
    if (!kernel) {
        std::printf("usage: %s <device binary the library accepts>\n", argv[0]);
        return 2;
    }
    check(mixed::standard17() == 201703L, "the other half is C++17");

    const tarn_ci::ArgumentRange args = kernel.functions()[0].args();
    const tarn_ci::ArgumentRange::iterator last = mixed::lastArgument(kernel);
    check(last == std::ranges::prev(args.end()), "the last argument's iterator");
    check(*last == *std::ranges::rbegin(args), "the last argument");

    std::string described;
    for (const tarn_ci::Argument a : args) {
        described += tarn_ci::to_string(a) + ";";
    }
    check(mixed::describe(kernel) == described, "the arguments' names");
    check(mixed::describeChecked(binary) == described, "the names from the checked unit");
    check(mixed::probe(binary) == tarn_ci::exeInfo(binary), "the probe");

    {
        const tarn_ci::ElfHandle elf = mixed::handle(kernel);
        check(elf && kernel.liveElfHandles() == 1, "a handle from the other half");
    }
    check(kernel.liveElfHandles() == 0, "the handle is released");
    if (failures == 0) {
        std::printf("ok\n");
    }
    return failures == 0 ? 0 : 1;
}
