// The C++ form of main.c: the installed C++ layer over the installed
// library, built with -fno-exceptions -fno-rtti. Its kernel lines are those
// of the C consumer, from the same kernel.
#include <tarn_ci_compiler.hpp>
#include <tarn_elf_service.h>

#include <dlfcn.h>

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace {

// The service's entry point `name`, from the copy the library opened.
template <class Fn> Fn serviceEntry(const char *name) {
    void *service = dlopen(TARN_ELF_SERVICE_FILE, RTLD_LAZY);
    return service != nullptr ? reinterpret_cast<Fn>(dlsym(service, name)) : nullptr;
}

int loadKernel(const char *path) {
    std::vector<uint8_t> binary;
    if (FILE *f = std::fopen(path, "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) {
            binary.push_back(static_cast<uint8_t>(c));
        }
        std::fclose(f);
    }
    if (binary.empty()) {
        std::printf("cannot read %s\n", path);
        return 1;
    }
    // The C words, as the C consumer prints them; the plain names tell a
    // failure apart.
    const tarn_ci::Maybe<uint64_t> info = tarn_ci::exeInfo(binary);
    if (info.has_value() != (tarn_ci::exeInfoOrAllOnes(binary) != UINT64_MAX)) {
        std::printf("exeInfo and exeInfoOrAllOnes differ\n");
    }
    std::printf("exeinfo %" PRIx64 " version %d\n", info.value_or(UINT64_MAX),
                tarn_ci::binaryVersion(binary).value_or(0));
    tarn_ci::LinkOut kernel = tarn_ci::createKernel(binary);
    if (!kernel) {
        std::printf("kernel rejected\n");
        return 1;
    }
    const tarn_ci::Function func = kernel.functions().at(0).value();
    std::printf("kernel funcs %zu %s args %" PRIu32 ":", kernel.functions().size(), func.name(),
                func.argCount());
    for (tarn_ci::Argument arg : func.args()) {
        std::printf(" %" PRIx64 "/%" PRIu32, arg.type(), arg.size());
    }
    std::printf("\n");
    const CiLinkOutInfo sizes = kernel.sizes();
    std::printf("stacks %" PRIu32 " %" PRIu32 " %" PRIu32 " local %" PRIu32 " async %" PRIu32
                " text %zu\n",
                sizes.rvStackSize, sizes.vcuStackSize, sizes.vpuStackSize, sizes.localSize,
                sizes.asyncCopySize, kernel.code().size());
    {
        // The .text size the service reads from the link output's own copy;
        // the handle goes back through the service before the kernel does.
        const auto getSize = serviceEntry<TarnELFGetSectionSizeFn>(TARN_ELF_GET_SECTION_SIZE_NAME);
        const tarn_ci::ElfHandle elf = kernel.loadElf();
        std::printf("service text %" PRIu64 "\n",
                    elf && getSize != nullptr ? getSize(elf.get(), ".text") : UINT64_MAX);
    }

    // The compile output through bytes and back: silent when it agrees.
    const std::vector<uint8_t> bytes = kernel.serialize();
    const tarn_ci::CompileOutList copy = tarn_ci::readCompileOutList(bytes);
    const tarn_ci::ArgumentRange back = copy[0].functions()[0].args();
    bool same = copy.size() == 1 && back.size() == func.argCount();
    for (uint32_t i = 0; same && i < back.size(); ++i) {
        same = back[i] == func.args()[i];
    }
    if (!same) {
        std::printf("round trip differs\n");
    }
    kernel.reset();
    std::printf("released %s\n", !kernel ? "yes" : "no");
    return same ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    tarn_ci::CompileOutList list = tarn_ci::CompileOutList::create(3);
    std::printf("list %zu %s\n", list.size(), list && !list[0] ? "empty" : "not-empty");
    list.reset();
    std::printf("list released %s\n", !list ? "yes" : "no");
    std::printf("tysize %" PRIu32 "\n", tarn_ci::Argument(0x820).size());
    return argc > 1 ? loadKernel(argv[1]) : 0;
}
