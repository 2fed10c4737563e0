// Every file in the fixture directory (toolchain-built kernels, rejected
// binaries, files that are no binary at all) through the C++ layer and
// through the C interface: the answers must be the same, field by field.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "entry_addresses.h"
#include "fixtures/elf_builder.h"
#include "tarn_ci_compiler.h"
#include "tarn_ci_compiler.hpp"

namespace {

using ci_test::Bytes;

// Every member, reserved ones too; the record has padding, so not memcmp.
bool sameSizes(const CiLinkOutInfo &a, const CiLinkOutInfo &b) {
    return a.textSize == b.textSize && a.reserved0 == b.reserved0 && a.reserved1 == b.reserved1 &&
           a.reserved2 == b.reserved2 && a.reserved3 == b.reserved3 &&
           a.vpuStackSize == b.vpuStackSize && a.localSize == b.localSize &&
           a.vcuStackSize == b.vcuStackSize && a.rvStackSize == b.rvStackSize &&
           a.asyncCopySize == b.asyncCopySize && a.reserved4 == b.reserved4 &&
           a.reserved5 == b.reserved5 && a.reserved6 == b.reserved6 && a.reserved7 == b.reserved7 &&
           a.reserved8 == b.reserved8 && a.reserved9 == b.reserved9 && a.reserved10 == b.reserved10;
}

std::vector<std::string> fixtureFiles() {
    std::vector<std::string> names;
    if (DIR *dir = opendir(CI_FIXTURE_DIR)) {
        while (dirent *entry = readdir(dir)) {
            const std::string path = std::string(CI_FIXTURE_DIR) + "/" + entry->d_name;
            struct stat st {};
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                names.push_back(entry->d_name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What the C interface says about a compile output, read by its chain of
// info queries.
struct FuncAnswer {
    const char *name;
    std::vector<uint64_t> words;
    std::vector<uint32_t> sizes;
    bool operator==(const FuncAnswer &o) const {
        return name == o.name && words == o.words && sizes == o.sizes;
    }
};

std::vector<FuncAnswer> cFunctions(const CiCompileOut *out) {
    CiCompileOutInfo info{};
    ciGetCompileOutInfo(&info, out);
    std::vector<FuncAnswer> funcs;
    for (uint32_t i = 0; i < info.funcCount; ++i) {
        CiFuncOutInfo func{};
        ciGetFuncOutInfo(&func, info.funcs, i);
        FuncAnswer answer{func.name, {}, {}};
        for (uint32_t k = 0; k < func.argCount; ++k) {
            CiArgOutInfo arg{};
            ciGetArgOutInfo(&arg, func.argTypes, k);
            answer.words.push_back(arg.argType);
            answer.sizes.push_back(ciGetTySize(arg.argType));
        }
        funcs.push_back(answer);
    }
    return funcs;
}

std::vector<FuncAnswer> cxxFunctions(tarn_ci::FunctionRange range) {
    std::vector<FuncAnswer> funcs;
    for (tarn_ci::Function func : range) {
        FuncAnswer answer{func.name(), {}, {}};
        EXPECT_EQ(func.argCount(), func.args().size());
        for (tarn_ci::Argument arg : func.args()) {
            answer.words.push_back(arg.type());
            answer.sizes.push_back(arg.size());
        }
        funcs.push_back(answer);
    }
    return funcs;
}

Bytes bytesOf(CiBuffer buffer) {
    return Bytes(buffer.data, buffer.data + buffer.size);
}
Bytes bytesOf(tarn_ci::ByteView view) {
    return Bytes(view.begin(), view.end());
}

Bytes cSerialize(CiCompileOutList *list) {
    CiReadWriteStream *stream = ciCreateWriteStream(nullptr);
    Bytes bytes;
    if (ciSerializeCompileOutList(stream, nullptr, list) != 0) {
        uint32_t size = 0;
        if (void *block = ciFlushWriteStream(stream, &size)) {
            bytes.assign(static_cast<uint8_t *>(block), static_cast<uint8_t *>(block) + size);
            std::free(block);
        }
    }
    ciFreeReadWriteStream(stream);
    return bytes;
}

// A read through the C interface: the functions of every compile output
// and their userData, or nothing when the read failed.
struct ReadAnswer {
    bool ok = false;
    std::vector<std::vector<FuncAnswer>> outs;
    std::vector<void *> userData;
    bool operator==(const ReadAnswer &o) const {
        return ok == o.ok && outs == o.outs && userData == o.userData;
    }
};

ReadAnswer cRead(const Bytes &bytes, void *userData) {
    ReadAnswer answer;
    auto *list = static_cast<CiCompileOutList *>(std::calloc(1, sizeof(CiCompileOutList)));
    CiReadWriteStream *stream =
        ciCreateReadStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    answer.ok = ciSerializeCompileOutList(stream, userData, list) != 0;
    for (uint32_t i = 0; answer.ok && i < ciGetCompileOutCount(list); ++i) {
        const CiCompileOut *out = ciGetCompileOut(list, i);
        answer.outs.push_back(cFunctions(out));
        answer.userData.push_back(out != nullptr ? out->userData : nullptr);
    }
    ciFreeReadWriteStream(stream);
    ciFreeCompileOutList(&list);
    return answer;
}

ReadAnswer cxxRead(const Bytes &bytes, void *userData) {
    ReadAnswer answer;
    tarn_ci::CompileOutList list = tarn_ci::readCompileOutList(bytes, userData);
    answer.ok = static_cast<bool>(list);
    for (tarn_ci::CompileOutView out : list) {
        answer.outs.push_back(cxxFunctions(out.functions()));
        answer.userData.push_back(out.userData());
    }
    return answer;
}

void *allocCopy(size_t size) {
    return std::malloc(size);
}
void freeCopy(void *block) {
    std::free(block);
}

TEST(CxxLayerAgreement, EveryFixtureGivesWhatTheCInterfaceGives) {
    const std::vector<std::string> names = fixtureFiles();
    // The table must hold the toolchain kernels, not just whatever is there.
    for (const char *expected : {"kernel_road.elf", "kernel_basic.elf", "kernel_basic64.elf",
                                 "kernel_no_attributes.elf", "kernel_bare.elf"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    }
    int accepted = 0;
    int userTag = 0;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const Bytes binary = ci_test::readFile(std::string(CI_FIXTURE_DIR) + "/" + name);
        const uint32_t size32 = static_cast<uint32_t>(binary.size());

        EXPECT_EQ(tarn_ci::exeInfoOrAllOnes(binary), _ciGetExeInfo(binary.data(), size32));
        EXPECT_EQ(tarn_ci::binaryVersionOrZero(binary), _ciGetBinaryVersion(binary.data(), size32));

        // The bytes of a file as a stream: a read of anything but a list
        // fails the same way through both.
        EXPECT_EQ(cxxRead(binary, &userTag), cRead(binary, &userTag));

        CiLinkOut *cOut = nullptr;
        testing::internal::CaptureStderr(); // a bad stack size prints its line
        const int32_t created = _ciCreateKernelWithBinary(binary.data(), binary.size(), &cOut);
        tarn_ci::LinkOut kernel = tarn_ci::createKernel(binary);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(static_cast<bool>(kernel), created == 1);
        if (!kernel) {
            EXPECT_EQ(kernel.get(), nullptr);
            continue;
        }
        ++accepted;

        CiLinkOutInfo cSizes;
        std::memset(&cSizes, 0, sizeof cSizes);
        ciGetLinkOutInfo(&cSizes, cOut);
        const CiLinkOutInfo sizes = kernel.sizes();
        EXPECT_TRUE(sameSizes(sizes, cSizes));

        // The views lend the link output's own blocks, and hold what C's do.
        EXPECT_EQ(kernel.code().data(), ciGetLinkOutInstrBuf(kernel.get()).data);
        EXPECT_EQ(kernel.constPool().data(), ciGetLinkOutConstPool(kernel.get()).data);
        EXPECT_EQ(kernel.localData().data(), ciGetLinkOutLocal(kernel.get()).data);
        EXPECT_EQ(bytesOf(kernel.code()), bytesOf(ciGetLinkOutInstrBuf(cOut)));
        EXPECT_EQ(bytesOf(kernel.constPool()), bytesOf(ciGetLinkOutConstPool(cOut)));
        EXPECT_EQ(bytesOf(kernel.localData()), bytesOf(ciGetLinkOutLocal(cOut)));
        EXPECT_EQ(kernel.elfSize(), ciGetLinkOutELFSize(cOut));

        EXPECT_EQ(kernel.compileOut().get(), ciGetBinaryCompileOut(kernel.get()));
        const std::vector<FuncAnswer> funcs = cFunctions(ciGetBinaryCompileOut(cOut));
        EXPECT_EQ(cxxFunctions(kernel.functions()), funcs);
        EXPECT_EQ(funcs.size(), 1u);

        // Same records, same bytes but for the entries' addresses (the
        // layer writes a copy of them); the allocation-function form gives
        // them too.
        const Bytes cBytes = cSerialize(kernel.compileOuts());
        ASSERT_FALSE(cBytes.empty());
        EXPECT_TRUE(ci_test::sameButEntryAddresses(tarn_ci::serialize(kernel.compileOuts()), cBytes,
                                                   kernel.compileOuts()));
        const tarn_ci::AllocatedBytes block =
            tarn_ci::serializeWith(kernel.compileOuts(), allocCopy, freeCopy);
        ASSERT_TRUE(block);
        EXPECT_TRUE(
            ci_test::sameButEntryAddresses(bytesOf(block.view()), cBytes, kernel.compileOuts()));

        const ReadAnswer back = cxxRead(cBytes, &userTag);
        EXPECT_EQ(back, cRead(cBytes, &userTag));
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.outs, std::vector<std::vector<FuncAnswer>>{funcs});
        EXPECT_EQ(back.userData, std::vector<void *>{&userTag});

        ciFreeLinkOut(&cOut);
    }
    EXPECT_GE(accepted, 5);
}

// The named tests read the bits that ciGetTySize reads.
TEST(CxxLayerAgreement, ArgumentBitTests) {
    const struct {
        uint64_t word;
        bool pointer, byValue, isFloat, isUnsigned, unknown;
        unsigned width;
    } cases[] = {
        {0x821, false, true, false, true, false, 32},          // u32
        {0x808, false, true, false, false, false, 8},          // s8
        {0x410, true, false, false, false, false, 16},         // s16p
        {0x441, true, false, false, true, false, 64},          // u64p
        {0x880, false, true, true, false, false, 0},           // f32
        {0x8000000880, false, true, true, false, true, 0},     // f64
        {0x18000000800, false, true, false, false, true, 0},   // h32
        {0x400000000800, false, true, false, false, false, 0}, // j64
        // Two widths: the higher decides, for each pair of neighbours too.
        {0x48, false, false, false, false, false, 64},
        {0x18, false, false, false, false, false, 16},
        {0x30, false, false, false, false, false, 32},
        {0x60, false, false, false, false, false, 64},
        {0, false, false, false, false, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        const tarn_ci::Argument arg(c.word);
        EXPECT_EQ(arg.type(), c.word);
        EXPECT_EQ(arg.size(), ciGetTySize(c.word));
        EXPECT_EQ(arg.isPointer(), c.pointer);
        EXPECT_EQ(arg.isByValue(), c.byValue);
        EXPECT_EQ(arg.isFloat(), c.isFloat);
        EXPECT_EQ(arg.isUnsigned(), c.isUnsigned);
        EXPECT_EQ(arg.isUnknown(), c.unknown);
        EXPECT_EQ(arg.intWidth(), c.width);
    }
    // The two 64-bit-word kinds are told apart by their own bit alone.
    const struct {
        uint64_t word;
        bool h32, j64;
    } kinds[] = {
        {0x18000000800, true, false},
        {0x400000000800, false, true},
        {CI_TY_H32 | CI_TY_J64, true, true},
        {0x821, false, false},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.word);
        EXPECT_EQ(tarn_ci::Argument(k.word).isH32(), k.h32);
        EXPECT_EQ(tarn_ci::Argument(k.word).isJ64(), k.j64);
    }
    // has() of a group of bits wants all of them.
    EXPECT_TRUE(tarn_ci::Argument(0x421).has(CI_TY_POINTER | CI_TY_INT32));
    EXPECT_FALSE(tarn_ci::Argument(0x401).has(CI_TY_POINTER | CI_TY_INT32));
}

// An empty owner answers as the C queries answer a null record.
TEST(CxxLayerAgreement, EmptyOwnersAnswerAsNullRecords) {
    tarn_ci::LinkOut none;
    CiLinkOutInfo cSizes;
    std::memset(&cSizes, 0, sizeof cSizes);
    ciGetLinkOutInfo(&cSizes, nullptr);
    const CiLinkOutInfo sizes = none.sizes();
    EXPECT_TRUE(sameSizes(sizes, cSizes));
    EXPECT_TRUE(none.code().empty());
    EXPECT_TRUE(none.constPool().empty());
    EXPECT_TRUE(none.localData().empty());
    EXPECT_EQ(none.elfSize(), 0u);
    EXPECT_FALSE(none.compileOut());
    EXPECT_TRUE(none.functions().empty());
    EXPECT_EQ(none.compileOuts(), nullptr);
    EXPECT_TRUE(tarn_ci::serialize(none.compileOuts()).empty());
    EXPECT_FALSE(tarn_ci::serializeWith(none.compileOuts(), nullptr, nullptr));

    const tarn_ci::CompileOutList list;
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.begin(), list.end());
    EXPECT_FALSE(list[0]);

    // A fresh list of null entries: each a view without functions; writing
    // it gives the C bytes, and it reads back as null entries.
    tarn_ci::CompileOutList fresh = tarn_ci::CompileOutList::create(2);
    ASSERT_TRUE(fresh);
    int entries = 0;
    for (tarn_ci::CompileOutView out : fresh) {
        EXPECT_FALSE(out);
        EXPECT_TRUE(out.functions().empty());
        ++entries;
    }
    EXPECT_EQ(entries, 2);
    EXPECT_FALSE(fresh[2]);
    const Bytes bytes = tarn_ci::serialize(fresh.get());
    EXPECT_EQ(bytes, cSerialize(fresh.get()));
    EXPECT_EQ(cxxRead(bytes, nullptr), cRead(bytes, nullptr));
    EXPECT_EQ(tarn_ci::readCompileOutList(bytes).size(), 2u);
}

// A size the C functions' 32-bit parameter cannot hold is refused, not cut:
// nothing is read (under ASan a read past the 16 bytes would stop the test).
TEST(CxxLayerAgreement, ViewsTooLongForA32BitSizeGetTheFailureAnswer) {
    const uint8_t bytes[16] = {};
    const tarn_ci::ByteView huge(bytes, (uint64_t{1} << 32) + sizeof bytes);
    EXPECT_EQ(tarn_ci::exeInfoOrAllOnes(huge), ~uint64_t{0});
    EXPECT_EQ(tarn_ci::binaryVersionOrZero(huge), 0);
    EXPECT_FALSE(tarn_ci::exeInfo(huge));
    EXPECT_FALSE(tarn_ci::binaryVersion(huge));
    EXPECT_FALSE(tarn_ci::ReadStream::create(huge));
    EXPECT_FALSE(tarn_ci::readCompileOutList(huge));
}

} // namespace
