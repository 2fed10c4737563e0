// The road of one kernel through the shared library, on binaries the LLVM
// RISC-V toolchain built from the .s sources beside this file: create, read
// everything back through the queries, load the kept copy afresh, release.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device_elf.h"
#include "fixtures/elf_builder.h"
#include "fixtures/readelf_sections.h"
#include "tarn_ci_compiler.h"
#include "tarn_elf_service.h"

namespace {

using ci_test::Bytes;

struct Kernel {
    const char *file;
    uint32_t rvStackSize, vcuStackSize, vpuStackSize;
    uint32_t localSize, asyncCopySize;
    Bytes text;
    std::string rodata;
    Bytes local;
    std::vector<uint64_t> argTypes;
    std::vector<uint32_t> argSizes;
    std::string kernelInfo; // as the section holds it
};

// What the .s sources put in.
const Bytes kRoadLocal = {0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0,    0,    0,    // .data, gap
                          0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, // .tarn.map.data
                          0x19, 0x1a, 0x1b, 0x1c, 0,    0,    0,    0,    // ..., gap
                          0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27};      // .tarn.map.rodata

// clang-format off
const Kernel kKernels[] = {
    // Stacks 2048, 1000 and 0100; 31-byte image, 5 of .bss, 7 of .heap:
    // ((32 + 5 + 15) & ~15) + 7 = 55, rounded to 56. Tags 116 and 118.
    {"kernel_road.elf", 6912, 1280, 124, 56, 8,
     {0x13, 0x05, 0x15, 0x00, 0x67, 0x80, 0x00, 0x00}, "constpool", kRoadLocal,
     {0x821, 0x480, 0x400000000800, 0x408}, {4, 4, 8, 4}, "u32,f32p,j64,s8p\n"},
    // Zero stacks; only .tarn.map.rodata; no kernel info; no attributes, so
    // the all-ones flag word.
    {"kernel_bare.elf", 4480, 128, 4, 16, 8, {0x67, 0x80, 0x00, 0x00}, "", {0x31, 0x32, 0x33},
     {}, {}, ""},
    // The flag word from tags 122 and 123, without the asynchronous copy.
    {"kernel_no_async.elf", 5632, 1280, 1204, 0, 0, {0x67, 0x80, 0x00, 0x00}, "", {},
     {0x18000000800, 0x441}, {4, 4}, "h32,u64p\n"},
};
// clang-format on

// The service's own entry points, for the handle ciGetLinkOutELF hands out:
// the copy the library opened.
bool openService(ci_inspect::DeviceElfService *service) {
    std::string error;
    return service->open(&error, nullptr, RTLD_NOLOAD);
}

Bytes bufferBytes(const CiBuffer &b) {
    return Bytes(b.data, b.data + b.size);
}

void PrintTo(const Kernel &k, std::ostream *os) {
    *os << k.file;
}

class KernelRoad : public ::testing::TestWithParam<Kernel> {};

TEST_P(KernelRoad, CreateQueryReloadRelease) {
    const Kernel &k = GetParam();
    Bytes binary = ci_test::readFile(ci_test::fixturePath(k.file));
    ASSERT_FALSE(binary.empty()) << k.file;

    CiLinkOut *linkOut = nullptr;
    ASSERT_EQ(_ciCreateKernelWithBinary(binary.data(), binary.size(), &linkOut), 1);
    ASSERT_NE(linkOut, nullptr);
    const Bytes original = binary;
    std::fill(binary.begin(), binary.end(), 0); // the link output owns its copy

    // Function and arguments.
    CiCompileOut *compileOut = ciGetBinaryCompileOut(linkOut);
    ASSERT_NE(compileOut, nullptr);
    EXPECT_EQ(compileOut->userData, nullptr);
    CiCompileOutInfo coInfo;
    memset(&coInfo, 0xee, sizeof coInfo);
    ciGetCompileOutInfo(&coInfo, compileOut);
    ASSERT_EQ(coInfo.funcCount, 1u);
    CiFuncOutInfo fInfo;
    ciGetFuncOutInfo(&fInfo, coInfo.funcs, 0);
    EXPECT_STREQ(fInfo.name, "kernel_entry");
    ASSERT_EQ(fInfo.argCount, k.argTypes.size());
    for (uint32_t i = 0; i < fInfo.argCount; ++i) {
        CiArgOutInfo aInfo;
        ciGetArgOutInfo(&aInfo, fInfo.argTypes, i);
        EXPECT_EQ(aInfo.argType, k.argTypes[i]) << "argument " << i;
        EXPECT_EQ(ciGetTySize(aInfo.argType), k.argSizes[i]) << "argument " << i;
    }

    // Sizes.
    CiLinkOutInfo lInfo;
    memset(&lInfo, 0xee, sizeof lInfo);
    ciGetLinkOutInfo(&lInfo, linkOut);
    EXPECT_EQ(lInfo.textSize, k.text.size());
    EXPECT_EQ(lInfo.rvStackSize, k.rvStackSize);
    EXPECT_EQ(lInfo.vcuStackSize, k.vcuStackSize);
    EXPECT_EQ(lInfo.vpuStackSize, k.vpuStackSize);
    EXPECT_EQ(lInfo.localSize, k.localSize);
    EXPECT_EQ(lInfo.asyncCopySize, k.asyncCopySize);

    // Images.
    CiBuffer text = ciGetLinkOutInstrBuf(linkOut);
    EXPECT_EQ(bufferBytes(text), k.text);
    EXPECT_EQ(text.data, linkOut->text);
    CiBuffer pool = ciGetLinkOutConstPool(linkOut);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(pool.data), pool.size), k.rodata);
    EXPECT_EQ(bufferBytes(ciGetLinkOutLocal(linkOut)), k.local);
    EXPECT_EQ(ciGetLinkOutELFSize(linkOut), original.size());
    EXPECT_EQ(Bytes(linkOut->image->elf, linkOut->image->elf + linkOut->image->elfSize), original);

    // The kept copy loads afresh, every time, into a handle the caller owns.
    ci_inspect::DeviceElfService service;
    ASSERT_TRUE(openService(&service));
    TARNELF *first = ciGetLinkOutELF(linkOut);
    TARNELF *second = ciGetLinkOutELF(linkOut);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    TarnELFSection stack = service.section(first, ".tarn.stack.rv");
    ASSERT_NE(stack.data, nullptr);
    const uint64_t stackOffset =
        ci_test::readelfSectionOffset(ci_test::fixturePath(k.file), ".tarn.stack.rv");
    ASSERT_LT(stackOffset, linkOut->image->elfSize);
    EXPECT_EQ(stack.data, linkOut->image->elf + stackOffset);
    TarnELFSection info = service.section(second, ".tarn.kernel.info");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(info.data), info.size), k.kernelInfo);
    service.release(first);
    service.release(second);

    ciFreeLinkOut(&linkOut);
    EXPECT_EQ(linkOut, nullptr);
}

INSTANTIATE_TEST_SUITE_P(ToolchainBinaries, KernelRoad, ::testing::ValuesIn(kKernels),
                         [](const ::testing::TestParamInfo<Kernel> &info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
