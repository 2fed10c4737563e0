// Every accessor on every failure path (null, out of memory, empty, not
// loaded, refused after loading, accepted without the options), each bound
// met exactly, and the rule for out-parameters: an accessor that answers 0
// leaves *out as it was, except ciInspectSizes, which zeroes it. Also: the
// report texts do not invalidate each other, and the compile-output check's
// problem text is cut to its buffer exactly, and the sections' bytes outlive
// the caller's binary.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/elf_builder.h"
#include "support/alloc_injector.h"
#include "tarn_ci_compiler.h"
#include "tarn_ci_inspect.h"

namespace {

// What kernel creation reads, from the format: three stack-size texts, the
// kernel info, .bss, .heap, the attributes, and the five copied sections.
constexpr size_t kSectionsRead = 12;
constexpr size_t kStacks = 3;

// An out-parameter that holds a byte pattern before the call, compared
// byte for byte after it (padding included: nothing may be written).
template <class T> class Filled {
public:
    Filled() { std::memset(bytes_, 0xa5, sizeof bytes_); }
    T *get() { return reinterpret_cast<T *>(bytes_); }
    bool untouched() const {
        for (const unsigned char byte : bytes_)
            if (byte != 0xa5)
                return false;
        return true;
    }

private:
    alignas(T) unsigned char bytes_[sizeof(T)];
};

struct FailureCase {
    const char *label;
    const char *fixture; // null: the inspection is made by `make`
    unsigned options;
    bool loaded;   // the service loads it: sections and stacks are there
    bool accepted; // functions and sizes are there
    bool hasReports;
};

CiInspection *outOfMemory() {
    const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
    ci_test::AllocInjector inject(0);
    return ciInspectBinary(binary.data(), binary.size(), 0);
}

CiInspection *make(const FailureCase &c) {
    const std::string label = c.label;
    if (label == "null")
        return nullptr;
    if (label == "out-of-memory")
        return outOfMemory();
    if (label == "empty")
        return ciInspectBinary("x", 0, c.options);
    const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath(c.fixture));
    return ciInspectBinary(binary.data(), binary.size(), c.options);
}

const FailureCase kCases[] = {
    {"null", nullptr, 0, false, false, false},
    {"out-of-memory", nullptr, 0, false, false, false},
    {"empty", nullptr, CI_INSPECT_LINT | CI_INSPECT_COMPILE_OUT, false, false, true},
    {"not-loaded", "inspect_not_elf.txt", CI_INSPECT_LINT | CI_INSPECT_COMPILE_OUT, false, false,
     true},
    {"refused", "inspect_stack_sign_blank.elf", CI_INSPECT_COMPILE_OUT, true, false, true},
    {"accepted", "kernel_basic.elf", 0, true, true, true},
};

TEST(Accessors, EveryFailurePathAnswersItsResultAndLeavesOutAlone) {
    for (const FailureCase &c : kCases) {
        SCOPED_TRACE(c.label);
        CiInspection *inspection = make(c);
        EXPECT_EQ(inspection == nullptr, std::string(c.label) == "null");
        EXPECT_EQ(ciInspectAccepted(inspection), c.accepted ? 1 : 0);

        CiInspectSizes sizes;
        std::memset(&sizes, 0xa5, sizeof sizes);
        EXPECT_EQ(ciInspectSizes(inspection, &sizes), c.accepted ? 1 : 0);
        if (!c.accepted) {
            const CiInspectSizes zero{};
            EXPECT_EQ(std::memcmp(&sizes, &zero, sizeof sizes), 0);
        }
        EXPECT_EQ(ciInspectSizes(inspection, nullptr), 0);

        const size_t functions = ciInspectFunctionCount(inspection);
        EXPECT_EQ(functions, c.accepted ? 1u : 0u);
        EXPECT_EQ(ciInspectFunctionName(inspection, functions), nullptr);
        EXPECT_EQ(ciInspectArgumentCount(inspection, functions), 0u);
        Filled<CiInspectArgument> noArgument;
        EXPECT_EQ(ciInspectArgument(inspection, functions, 0, noArgument.get()), 0);
        EXPECT_TRUE(noArgument.untouched());
        if (c.accepted) {
            // The last argument of the last function is there; one past it is not.
            const size_t arguments = ciInspectArgumentCount(inspection, functions - 1);
            ASSERT_GT(arguments, 0u);
            EXPECT_NE(ciInspectFunctionName(inspection, functions - 1), nullptr);
            CiInspectArgument argument{};
            EXPECT_EQ(ciInspectArgument(inspection, functions - 1, arguments - 1, &argument), 1);
            Filled<CiInspectArgument> pastArguments;
            EXPECT_EQ(ciInspectArgument(inspection, functions - 1, arguments, pastArguments.get()),
                      0);
            EXPECT_TRUE(pastArguments.untouched());
            EXPECT_EQ(ciInspectArgument(inspection, 0, 0, nullptr), 0);
        }

        const size_t sections = ciInspectSectionCount(inspection);
        EXPECT_EQ(sections, c.loaded ? kSectionsRead : 0u);
        Filled<CiInspectSection> pastSections;
        EXPECT_EQ(ciInspectSection(inspection, sections, pastSections.get()), 0);
        EXPECT_TRUE(pastSections.untouched());
        CiInspectSection section{};
        if (c.loaded) {
            EXPECT_EQ(ciInspectSection(inspection, sections - 1, &section), 1);
        }
        EXPECT_EQ(ciInspectSection(inspection, 0, nullptr), 0);

        EXPECT_EQ(ciInspectStackCount(), kStacks);
        Filled<CiInspectStack> pastStacks;
        EXPECT_EQ(ciInspectStack(inspection, kStacks, pastStacks.get()), 0);
        EXPECT_TRUE(pastStacks.untouched());
        Filled<CiInspectStack> lastStack;
        EXPECT_EQ(ciInspectStack(inspection, kStacks - 1, lastStack.get()), c.loaded ? 1 : 0);
        EXPECT_EQ(lastStack.untouched(), !c.loaded);

        // No warnings where not asked for or not loaded; past the count, none.
        const size_t warnings = ciInspectWarningCount(inspection);
        if (!c.loaded || !(c.options & CI_INSPECT_LINT)) {
            EXPECT_EQ(warnings, 0u);
        }
        Filled<CiInspectWarning> pastWarnings;
        EXPECT_EQ(ciInspectWarning(inspection, warnings, pastWarnings.get()), 0);
        EXPECT_TRUE(pastWarnings.untouched());
        Filled<CiInspectDisagreement> pastDisagreements;
        EXPECT_EQ(ciInspectDisagreement(inspection, ciInspectDisagreementCount(inspection),
                                        pastDisagreements.get()),
                  0);
        EXPECT_TRUE(pastDisagreements.untouched());

        // A compile output only for an accepted binary inspected for it.
        Filled<CiInspectCompileOut> compileOut;
        EXPECT_EQ(ciInspectCompileOut(inspection, compileOut.get()), 0);
        EXPECT_TRUE(compileOut.untouched());

        uint64_t flags = 0xa5;
        int version = 0xa5;
        const int hasFlags = ciInspectExeInfo(inspection, &flags);
        const int hasVersion = ciInspectBinaryVersion(inspection, &version);
        if (!c.loaded) {
            EXPECT_EQ(hasFlags, 0);
            EXPECT_EQ(hasVersion, 0);
        }
        if (!hasFlags) {
            EXPECT_EQ(flags, 0xa5u);
        }
        if (!hasVersion) {
            EXPECT_EQ(version, 0xa5);
        }

        EXPECT_EQ(ciInspectTextReport(inspection, "x") != nullptr, c.hasReports);
        EXPECT_EQ(ciInspectJsonReport(inspection, "x") != nullptr, c.hasReports);
        ciInspectFree(inspection);
    }
}

// Each section as the binary holds it, from the format: one with bytes, one
// of size 0 (bytes, none of them), one without file bytes, and missing ones.
// The service gives only the size of .bss and .heap: there a size of 0 and
// no section read alike, as absent.
TEST(Sections, EachAnswersWhatTheBinaryHolds) {
    const ci_test::Bytes binary = ci_test::ElfBuilder()
                                      .section(".tarn.stack.rv", "1000\n")
                                      .section(".tarn.stack.vcu", "256\n")
                                      .section(".tarn.stack.vpu", "128\n")
                                      .section(".tarn.kernel.info", "u32\n")
                                      .nobits(".bss", 24)
                                      .section(".heap", std::string())
                                      .section(".text", ci_test::Bytes{0x67, 0x80, 0x00, 0x00})
                                      .section(".data", std::string())
                                      .build();
    struct Expected {
        const char *name;
        bool present;
        bool hasBytes;
        uint64_t size;
        std::string bytes;
    };
    const Expected expected[] = {
        {".tarn.stack.rv", true, true, 5, "1000\n"},
        {".tarn.stack.vcu", true, true, 4, "256\n"},
        {".tarn.stack.vpu", true, true, 4, "128\n"},
        {".tarn.kernel.info", true, true, 4, "u32\n"},
        {".bss", true, false, 24, ""},
        {".heap", false, false, 0, ""},
        {".riscv.attributes", false, false, 0, ""},
        {".text", true, true, 4, std::string("\x67\x80\x00\x00", 4)},
        {".rodata", false, false, 0, ""},
        {".data", true, true, 0, ""},
        {".tarn.map.data", false, false, 0, ""},
        {".tarn.map.rodata", false, false, 0, ""},
    };
    // Released by its owner, also when an assertion ends the test.
    const std::unique_ptr<CiInspection, decltype(&ciInspectFree)> owner(
        ciInspectBinary(binary.data(), binary.size(), 0), &ciInspectFree);
    const CiInspection *inspection = owner.get();
    ASSERT_EQ(ciInspectSectionCount(inspection), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Expected &want = expected[i];
        SCOPED_TRACE(want.name);
        CiInspectSection section{};
        ASSERT_EQ(ciInspectSection(inspection, i, &section), 1);
        EXPECT_STREQ(section.name, want.name);
        EXPECT_EQ(section.present, want.present ? 1 : 0);
        EXPECT_EQ(section.hasBytes, want.hasBytes ? 1 : 0);
        EXPECT_EQ(section.size, want.size);
        if (!want.hasBytes) {
            EXPECT_EQ(section.data, nullptr);
        } else if (want.size > 0) {
            ASSERT_NE(section.data, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(section.data), section.size),
                      want.bytes);
        }
    }
}

// The compile output handed out is the compiler library's own serialization
// of the kernel's list, as long as the library writes it and reading back
// whole, also for a kernel of 4000 arguments, whose stream is longer than
// 64 KiB.
TEST(CompileOutAccessor, IsTheLibrarysStreamWhole) {
    std::string signature;
    for (int i = 0; i < 4000; ++i)
        signature += i ? ",u32" : "u32";
    const ci_test::Bytes binary = ci_test::ElfBuilder()
                                      .section(".tarn.stack.rv", "1000\n")
                                      .section(".tarn.stack.vcu", "256\n")
                                      .section(".tarn.stack.vpu", "128\n")
                                      .section(".tarn.kernel.info", signature + "\n")
                                      .section(".text", ci_test::Bytes{0x67, 0x80, 0x00, 0x00})
                                      .build();
    CiLinkOut *link = nullptr;
    ASSERT_EQ(_ciCreateKernelWithBinary(binary.data(), binary.size(), &link), 1);
    CiReadWriteStream *writer = ciCreateWriteStream(nullptr);
    ASSERT_NE(writer, nullptr);
    EXPECT_NE(ciSerializeCompileOutList(writer, nullptr, link->compileOuts), 0u);
    uint32_t size = 0;
    void *block = ciFlushWriteStream(writer, &size);
    ASSERT_NE(block, nullptr);
    std::free(block);
    ciFreeReadWriteStream(writer);
    ciFreeLinkOut(&link);
    ASSERT_GT(size, uint32_t{1} << 16);

    const std::unique_ptr<CiInspection, decltype(&ciInspectFree)> owner(
        ciInspectBinary(binary.data(), binary.size(), CI_INSPECT_COMPILE_OUT), &ciInspectFree);
    CiInspectCompileOut out{};
    ASSERT_EQ(ciInspectCompileOut(owner.get(), &out), 1);
    EXPECT_EQ(out.readsBack, 1) << out.problem;
    EXPECT_EQ(out.streamSize, size);
    // The bytes hold the writer's addresses: the stream is checked by
    // reading it back whole.
    const CiInspection *const list[] = {owner.get()};
    char problem[128] = "";
    EXPECT_EQ(
        ciInspectCheckCompileOuts(out.stream, out.streamSize, list, 1, problem, sizeof problem), 1)
        << problem;
}

// A text handed out stays as it was while other reports are asked for; the
// same kind and label give the same text again.
TEST(Reports, DoNotInvalidateEachOther) {
    const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
    CiInspection *inspection = ciInspectBinary(binary.data(), binary.size(), CI_INSPECT_LINT);
    const char *text = ciInspectTextReport(inspection, "first.elf");
    const char *json = ciInspectJsonReport(inspection, "first.elf");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(json, nullptr);
    const std::string textCopy = text, jsonCopy = json;
    const char *otherText = ciInspectTextReport(inspection, "second.elf");
    const char *otherJson = ciInspectJsonReport(inspection, nullptr);
    ASSERT_NE(otherText, nullptr);
    ASSERT_NE(otherJson, nullptr);
    EXPECT_EQ(textCopy, text);
    EXPECT_EQ(jsonCopy, json);
    EXPECT_EQ(textCopy.rfind("first.elf:\n", 0), 0u) << textCopy;
    EXPECT_EQ(jsonCopy.rfind("{\"file\":\"first.elf\",", 0), 0u) << jsonCopy;
    EXPECT_EQ(std::string(otherText).rfind("second.elf:\n", 0), 0u) << otherText;
    EXPECT_EQ(std::string(otherJson).rfind("{\"file\":\"\",", 0), 0u) << otherJson;
    EXPECT_EQ(ciInspectTextReport(inspection, "first.elf"), text);
    EXPECT_EQ(ciInspectJsonReport(inspection, ""), otherJson);
    ciInspectFree(inspection);
}

// The problem text is cut to the buffer, always terminated, and a buffer of
// 0 bytes is not written.
TEST(CompileOutCheck, ProblemTextMeetsItsBufferExactly) {
    const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
    CiInspection *inspection =
        ciInspectBinary(binary.data(), binary.size(), CI_INSPECT_COMPILE_OUT);
    CiInspectCompileOut out{};
    ASSERT_EQ(ciInspectCompileOut(inspection, &out), 1);
    ASSERT_EQ(out.readsBack, 1);
    EXPECT_STREQ(out.problem, "");
    std::vector<uint8_t> stream(out.stream, out.stream + out.streamSize);
    const CiInspection *const list[] = {inspection};
    EXPECT_EQ(ciInspectCheckCompileOuts(stream.data(), stream.size(), list, 1, nullptr, 0), 1);
    // Nothing to read and no list: nothing left over.
    EXPECT_EQ(ciInspectCheckCompileOuts(nullptr, 0, nullptr, 0, nullptr, 0), 1);

    stream.push_back(0);
    const std::string why = "1 bytes left over after the last list";
    struct Cut {
        size_t size;
        std::string written;
    };
    const Cut cuts[] = {
        {why.size() + 1, why}, {why.size(), why.substr(0, why.size() - 1)}, {1, ""}};
    for (const Cut &cut : cuts) {
        std::vector<char> problem(cut.size + 1, '#');
        EXPECT_EQ(ciInspectCheckCompileOuts(stream.data(), stream.size(), list, 1, problem.data(),
                                            cut.size),
                  0);
        EXPECT_EQ(std::string(problem.data()), cut.written) << cut.size;
        EXPECT_EQ(problem[cut.size], '#') << cut.size; // nothing past the buffer
    }
    char untouched = '#';
    EXPECT_EQ(ciInspectCheckCompileOuts(stream.data(), stream.size(), list, 1, &untouched, 0), 0);
    EXPECT_EQ(untouched, '#');

    // An inspection without a compile output, or none at all, fails the
    // check by its index.
    CiInspection *without = ciInspectBinary(binary.data(), binary.size(), 0);
    const CiInspection *const two[] = {inspection, without};
    char problem[64];
    EXPECT_EQ(ciInspectCheckCompileOuts(stream.data(), stream.size() - 1, two, 2, problem,
                                        sizeof problem),
              0);
    EXPECT_STREQ(problem, "inspection 1 has no compile output");
    EXPECT_EQ(ciInspectCheckCompileOuts(stream.data(), stream.size() - 1, nullptr, 1, problem,
                                        sizeof problem),
              0);
    EXPECT_STREQ(problem, "inspection 0 has no compile output");
    // A damaged stream does not read back.
    stream[0] ^= 0xff;
    EXPECT_EQ(ciInspectCheckCompileOuts(stream.data(), stream.size() - 1, list, 1, problem,
                                        sizeof problem),
              0);
    EXPECT_STREQ(problem, "the stream does not read back");
    ciInspectFree(without);
    ciInspectFree(inspection);
}

} // namespace

// The sections' bytes belong to the inspection, accepted or refused: the
// caller may overwrite and release its binary as soon as the call returns.
TEST(Sections, OutliveTheCallersBytes) {
    for (const char *fixture : {"kernel_basic.elf", "inspect_stack_sign_blank.elf"}) {
        SCOPED_TRACE(fixture);
        auto binary =
            std::make_unique<ci_test::Bytes>(ci_test::readFile(ci_test::fixturePath(fixture)));
        CiInspection *inspection = ciInspectBinary(binary->data(), binary->size(), 0);
        std::vector<std::string> before;
        for (size_t i = 0; i < ciInspectSectionCount(inspection); ++i) {
            CiInspectSection section{};
            ASSERT_EQ(ciInspectSection(inspection, i, &section), 1);
            before.emplace_back(reinterpret_cast<const char *>(section.data),
                                section.data ? section.size : 0);
        }
        ASSERT_EQ(before.size(), kSectionsRead);
        std::memset(binary->data(), 0x5a, binary->size());
        binary.reset();
        for (size_t i = 0; i < before.size(); ++i) {
            CiInspectSection section{};
            ASSERT_EQ(ciInspectSection(inspection, i, &section), 1);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(section.data),
                                  section.data ? section.size : 0),
                      before[i])
                << section.name;
        }
        ciInspectFree(inspection);
    }
}

namespace {

// Each size handed out is its own, from the sections: the code is .text, the
// constant pool .rodata, the local-data image the three pieces one after
// another (16 bytes each, so no alignment falls between them), the kept
// binary the whole file.
TEST(Sizes, EachIsItsOwnSectionsSize) {
    const ci_test::Bytes binary = ci_test::ElfBuilder()
                                      .section(".tarn.stack.rv", "1000\n")
                                      .section(".tarn.stack.vcu", "256\n")
                                      .section(".tarn.stack.vpu", "128\n")
                                      .section(".tarn.kernel.info", "u32\n")
                                      .section(".text", ci_test::Bytes{0x67, 0x80, 0x00, 0x00})
                                      .section(".rodata", std::string(8, 'r'))
                                      .section(".data", std::string(16, 'd'))
                                      .section(".tarn.map.data", std::string(16, 'm'))
                                      .section(".tarn.map.rodata", std::string(16, 'o'))
                                      .build();
    const std::unique_ptr<CiInspection, decltype(&ciInspectFree)> owner(
        ciInspectBinary(binary.data(), binary.size(), 0), &ciInspectFree);
    CiInspectSizes sizes{};
    ASSERT_EQ(ciInspectSizes(owner.get(), &sizes), 1);
    EXPECT_EQ(sizes.codeSize, 4u);
    EXPECT_EQ(sizes.constPoolSize, 8u);
    EXPECT_EQ(sizes.localImageSize, 48u);
    EXPECT_EQ(sizes.binarySize, binary.size());
}

// Each stack is read from its own section: a valid text has its value (with
// or without its line feed), a text the library refuses has none, and a
// missing section none.
TEST(Stacks, EachIsReadFromItsOwnText) {
    struct Want {
        const char *core, *section;
        int hasValue;
        uint32_t value;
    };
    const struct {
        const char *label;
        const char *rv, *vcu, *vpu; // null: left out
        Want stacks[kStacks];
    } cases[] = {
        {"refused by its VCU text",
         "1000\n",
         "25x\n",
         "64",
         {{"SPU", ".tarn.stack.rv", 1, 1000},
          {"VCU", ".tarn.stack.vcu", 0, 0},
          {"VPU", ".tarn.stack.vpu", 1, 64}}},
        {"the SPU text missing",
         nullptr,
         "7\n",
         "2147483648\n",
         {{"SPU", ".tarn.stack.rv", 0, 0},
          {"VCU", ".tarn.stack.vcu", 1, 7},
          {"VPU", ".tarn.stack.vpu", 0, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ci_test::ElfBuilder builder;
        const std::pair<const char *, const char *> texts[] = {
            {".tarn.stack.rv", c.rv}, {".tarn.stack.vcu", c.vcu}, {".tarn.stack.vpu", c.vpu}};
        for (const auto &[name, text] : texts)
            if (text)
                builder.section(name, std::string(text));
        const ci_test::Bytes binary = builder.section(".tarn.kernel.info", "u32\n")
                                          .section(".text", ci_test::Bytes{0x67, 0x80, 0, 0})
                                          .build();
        const std::unique_ptr<CiInspection, decltype(&ciInspectFree)> owner(
            ciInspectBinary(binary.data(), binary.size(), 0), &ciInspectFree);
        for (size_t i = 0; i < kStacks; ++i) {
            SCOPED_TRACE(i);
            CiInspectStack stack{};
            ASSERT_EQ(ciInspectStack(owner.get(), i, &stack), 1);
            EXPECT_STREQ(stack.core, c.stacks[i].core);
            EXPECT_STREQ(stack.section, c.stacks[i].section);
            EXPECT_EQ(stack.hasValue, c.stacks[i].hasValue);
            if (stack.hasValue) {
                EXPECT_EQ(stack.value, c.stacks[i].value);
            }
        }
    }
}

// Lists that differ are told apart, by what differs: the argument words of
// two lists of one length, the length read, and, in a stream of two lists,
// which list. A null stream with a size is an empty one.
TEST(CompileOutCheck, ListsThatDifferAreToldApart) {
    auto withSignature = [](const char *signature) {
        return ci_test::ElfBuilder()
            .section(".tarn.stack.rv", "1000\n")
            .section(".tarn.stack.vcu", "256\n")
            .section(".tarn.stack.vpu", "128\n")
            .section(".tarn.kernel.info", signature)
            .section(".text", ci_test::Bytes{0x67, 0x80, 0x00, 0x00})
            .build();
    };
    const ci_test::Bytes binaries[] = {withSignature("u32\n"), withSignature("f32\n"),
                                       withSignature("u32,u32\n")};
    std::vector<std::unique_ptr<CiInspection, decltype(&ciInspectFree)>> owners;
    std::vector<std::vector<uint8_t>> streams;
    for (const ci_test::Bytes &binary : binaries) {
        owners.emplace_back(ciInspectBinary(binary.data(), binary.size(), CI_INSPECT_COMPILE_OUT),
                            &ciInspectFree);
        CiInspectCompileOut out{};
        ASSERT_EQ(ciInspectCompileOut(owners.back().get(), &out), 1);
        ASSERT_EQ(out.readsBack, 1) << out.problem;
        streams.emplace_back(out.stream, out.stream + out.streamSize);
    }
    const CiInspection *u32 = owners[0].get(), *f32 = owners[1].get(), *two = owners[2].get();
    ASSERT_EQ(streams[0].size(), streams[1].size());
    std::vector<uint8_t> both = streams[0];
    both.insert(both.end(), streams[1].begin(), streams[1].end());
    const struct {
        const char *label;
        const std::vector<uint8_t> *stream;
        std::vector<const CiInspection *> lists;
        std::string problem;
    } cases[] = {
        {"the words differ", &streams[0], {f32}, "the argument words of function 0 differ"},
        {"in order", &both, {u32, f32}, ""},
        {"the first of two differs",
         &both,
         {f32, u32},
         "list 0: the argument words of function 0 differ"},
        {"the second of two differs",
         &both,
         {u32, u32},
         "list 1: the argument words of function 0 differ"},
        {"another length",
         &streams[0],
         {two},
         "reading back took " + std::to_string(streams[0].size()) + " bytes, not " +
             std::to_string(streams[2].size())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        char problem[128] = "#";
        EXPECT_EQ(ciInspectCheckCompileOuts(c.stream->data(), c.stream->size(), c.lists.data(),
                                            c.lists.size(), problem, sizeof problem),
                  c.problem.empty() ? 1 : 0);
        EXPECT_EQ(std::string(problem), c.problem);
    }
    char problem[128] = "#";
    EXPECT_EQ(
        ciInspectCheckCompileOuts(nullptr, streams[0].size(), &u32, 1, problem, sizeof problem), 0);
    EXPECT_STREQ(problem, "the stream does not read back");
}

} // namespace
