// One small binary per reason code, each checked for its code, section and
// byte through the C interface and the C++ form, and its JSON document
// against the schema.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode/kernel_sections.h"
#include "fixtures/elf_builder.h"
#include "tarn_ci_compiler.h"
#include "tarn_ci_inspect.h"
#include "tarn_ci_inspect.hpp"

namespace {

using ci_test::Bytes;
using ci_test::ElfBuilder;
using ci_test::kernelWithAttributes;

// The sections a kernel needs; `skip` leaves one out, `replace` gives one
// other bytes (or, with `nobits`, none).
struct KernelSpec {
    std::string skip;
    std::string replace;
    std::string text;
    bool nobits = false;
};

Bytes kernel(const KernelSpec &spec) {
    const std::pair<const char *, const char *> sections[] = {
        {".tarn.stack.rv", "1000\n"},  {".tarn.stack.vcu", "256\n"},
        {".tarn.stack.vpu", "128\n"},  {".tarn.kernel.info", "u32,f32p\n"},
        {".text", "\x13\x05\x15\x01"}, {".data", "abcd"},
        {".tarn.map.data", "efgh"},    {".tarn.map.rodata", "ijkl"},
    };
    ElfBuilder builder;
    for (const auto &[name, text] : sections) {
        if (spec.skip == name)
            continue;
        if (spec.replace != name)
            builder.section(name, std::string(text));
        else if (spec.nobits)
            builder.nobits(name, 16);
        else
            builder.section(name, spec.text);
    }
    return builder.build();
}

// The stack-size rule as kernel creation words it, less its line feed.
std::string badStackText(const char *section) {
    return section +
           std::string(ci_compiler::kBadStackSizeSuffix, ci_compiler::kBadStackSizeWordsSize);
}

struct ReasonCase {
    const char *label;
    Bytes binary;
    CiInspectReason reason;
    const char *name;
    const char *section; // null: none
    long offset;         // -1: none
    std::string message;
};

std::vector<ReasonCase> reasonCases() {
    const std::string notElf = "not a device binary\n";
    return {
        {"accepted", kernel({}), CI_INSPECT_ACCEPTED, "accepted", nullptr, -1, ""},
        {"empty", {}, CI_INSPECT_EMPTY_BINARY, "empty-binary", nullptr, -1, "the binary is empty"},
        {"not_elf", Bytes(notElf.begin(), notElf.end()), CI_INSPECT_NOT_LOADED, "not-loaded",
         nullptr, -1, "the device ELF service does not load it"},
        {"no_vcu_stack", kernel({".tarn.stack.vcu", "", ""}), CI_INSPECT_NO_STACK_TEXT,
         "no-stack-text", ".tarn.stack.vcu", -1, "it has no .tarn.stack.vcu section"},
        {"vpu_stack_without_bytes", kernel({"", ".tarn.stack.vpu", "", true}),
         CI_INSPECT_NO_STACK_TEXT, "no-stack-text", ".tarn.stack.vpu", -1,
         ".tarn.stack.vpu has a size but no bytes"},
        // "25x\n": the 'x' at byte 2.
        {"vcu_stack_not_digits", kernel({"", ".tarn.stack.vcu", "25x\n"}),
         CI_INSPECT_BAD_STACK_TEXT, "bad-stack-text", ".tarn.stack.vcu", 2,
         badStackText(".tarn.stack.vcu")},
        // One above 2147483647: the last digit takes it past.
        {"rv_stack_too_large", kernel({"", ".tarn.stack.rv", "2147483648\n"}),
         CI_INSPECT_BAD_STACK_TEXT, "bad-stack-text", ".tarn.stack.rv", 9,
         badStackText(".tarn.stack.rv")},
        // A section of size 0 is there, with no text: a bad one, not a
        // missing one.
        {"vpu_stack_of_size_0", kernel({"", ".tarn.stack.vpu", ""}), CI_INSPECT_BAD_STACK_TEXT,
         "bad-stack-text", ".tarn.stack.vpu", 0, badStackText(".tarn.stack.vpu")},
        // Only the line feed: no digits, the fault at byte 0.
        {"vpu_stack_empty", kernel({"", ".tarn.stack.vpu", "\n"}), CI_INSPECT_BAD_STACK_TEXT,
         "bad-stack-text", ".tarn.stack.vpu", 0, badStackText(".tarn.stack.vpu")},
        {"kernel_info_without_bytes", kernel({"", ".tarn.kernel.info", "", true}),
         CI_INSPECT_SIZE_WITHOUT_BYTES, "size-without-bytes", ".tarn.kernel.info", -1,
         ".tarn.kernel.info has a size but no bytes"},
        {"map_data_without_bytes", kernel({"", ".tarn.map.data", "", true}),
         CI_INSPECT_SIZE_WITHOUT_BYTES, "size-without-bytes", ".tarn.map.data", -1,
         ".tarn.map.data has a size but no bytes"},
        {"text_without_bytes", kernel({"", ".text", "", true}), CI_INSPECT_SIZE_WITHOUT_BYTES,
         "size-without-bytes", ".text", -1, ".text has a size but no bytes"},
        // CI_INSPECT_TOO_LARGE_FOR_HOST and CI_INSPECT_LOCAL_IMAGE_TOO_LARGE
        // need sizes above SIZE_MAX, which a 64-bit host never meets.
    };
}

void PrintTo(const ReasonCase &c, std::ostream *os) {
    *os << c.label;
}

class Reasons : public ::testing::TestWithParam<ReasonCase> {};

void expectRefusal(const ReasonCase &c, CiInspectReason reason, const char *name,
                   const char *section, bool hasOffset, uint64_t offset, const char *message,
                   const char *form) {
    SCOPED_TRACE(form);
    EXPECT_EQ(reason, c.reason);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.name);
    if (c.section) {
        EXPECT_STREQ(section, c.section);
    } else {
        EXPECT_EQ(section, nullptr);
    }
    EXPECT_EQ(hasOffset, c.offset >= 0);
    if (c.offset >= 0) {
        EXPECT_EQ(offset, static_cast<uint64_t>(c.offset));
    }
    EXPECT_EQ(std::string(message), c.message);
}

TEST_P(Reasons, CodeSectionOffsetAndMessage) {
    const ReasonCase &c = GetParam();
    CiInspection *inspection = ciInspectBinary(c.binary.data(), c.binary.size(), CI_INSPECT_LINT);
    ASSERT_NE(inspection, nullptr);
    CiInspectRefusal refusal{};
    EXPECT_EQ(ciInspectRefusal(inspection, &refusal), c.reason);
    expectRefusal(c, refusal.reason, refusal.name, refusal.section, refusal.hasOffset != 0,
                  refusal.offset, refusal.message, "C");
    EXPECT_EQ(ciInspectAccepted(inspection), c.reason == CI_INSPECT_ACCEPTED ? 1 : 0);
    EXPECT_STREQ(ciInspectReasonName(c.reason), c.name);

    // Both reports place the refusal as the C form does: no section or byte
    // where it has none.
    if (c.reason != CI_INSPECT_ACCEPTED) {
        const std::string section = c.section ? std::string("\"") + c.section + "\"" : "null";
        const std::string offset = c.offset >= 0 ? std::to_string(c.offset) : "null";
        const char *json = ciInspectJsonReport(inspection, c.label);
        ASSERT_NE(json, nullptr);
        EXPECT_NE(std::string(json).find("\"refusal\":{\"code\":" + std::to_string(c.reason) +
                                         ",\"name\":\"" + c.name + "\",\"section\":" + section +
                                         ",\"offset\":" + offset + ",\"message\":"),
                  std::string::npos)
            << json;
        std::string place = std::string("\n  refusal: ") + c.name;
        if (c.section)
            place += std::string(", ") + c.section;
        if (c.offset >= 0)
            place += " byte " + std::to_string(c.offset);
        const char *text = ciInspectTextReport(inspection, c.label);
        ASSERT_NE(text, nullptr);
        EXPECT_NE(std::string(text).find(place + "\n"), std::string::npos) << text;
    }

    // The verdict is the compiler library's own.
    CiLinkOut *link = nullptr;
    const int32_t created = _ciCreateKernelWithBinary(c.binary.data(), c.binary.size(), &link);
    EXPECT_EQ(created == 1, c.reason == CI_INSPECT_ACCEPTED);
    ciFreeLinkOut(&link);
    ciInspectFree(inspection);
    // The refusal's texts are in static storage: they outlive the inspection.
    expectRefusal(c, refusal.reason, refusal.name, refusal.section, refusal.hasOffset != 0,
                  refusal.offset, refusal.message, "C, the inspection released");
    const char *message = tarn_ci::inspect(c.binary).refusal().message();
    const char *section = tarn_ci::inspect(c.binary).refusal().section();
    EXPECT_EQ(std::string(message), c.message) << "C++, the statement over";
    EXPECT_EQ(section ? std::string(section) : "(none)", c.section ? c.section : "(none)");

    // The C++ form, from a temporary (the refusal keeps it) and from an owner.
    const tarn_ci::Refusal fromTemporary = tarn_ci::inspect(c.binary).refusal();
    expectRefusal(c, fromTemporary.code(), fromTemporary.name(), fromTemporary.section(),
                  fromTemporary.hasOffset(), fromTemporary.offset(), fromTemporary.message(),
                  "C++ temporary");
    EXPECT_EQ(static_cast<bool>(fromTemporary), c.reason != CI_INSPECT_ACCEPTED);
    const tarn_ci::Inspection owner = tarn_ci::inspect(c.binary);
    const tarn_ci::Refusal fromOwner = owner.refusal();
    expectRefusal(c, fromOwner.code(), fromOwner.name(), fromOwner.section(), fromOwner.hasOffset(),
                  fromOwner.offset(), fromOwner.message(), "C++ owner");
    EXPECT_EQ(static_cast<bool>(owner), c.reason == CI_INSPECT_ACCEPTED);
    EXPECT_EQ(owner.reason(), c.reason);
}

INSTANTIATE_TEST_SUITE_P(Binaries, Reasons, ::testing::ValuesIn(reasonCases()),
                         [](const ::testing::TestParamInfo<ReasonCase> &info) {
                             return std::string(info.param.label);
                         });

// Every code has a distinct name, and a value that is no code has none.
TEST(ReasonNames, AreDistinctAndOnlyForCodes) {
    const CiInspectReason codes[] = {
        CI_INSPECT_ACCEPTED,           CI_INSPECT_EMPTY_BINARY,
        CI_INSPECT_NOT_LOADED,         CI_INSPECT_NO_STACK_TEXT,
        CI_INSPECT_BAD_STACK_TEXT,     CI_INSPECT_SIZE_WITHOUT_BYTES,
        CI_INSPECT_TOO_LARGE_FOR_HOST, CI_INSPECT_LOCAL_IMAGE_TOO_LARGE,
        CI_INSPECT_SERVICE_MISSING,    CI_INSPECT_SERVICE_INCOMPLETE,
        CI_INSPECT_OUT_OF_MEMORY,      CI_INSPECT_UNEXPLAINED,
    };
    std::vector<std::string> seen;
    for (CiInspectReason code : codes) {
        const char *name = ciInspectReasonName(code);
        ASSERT_NE(name, nullptr) << code;
        for (const std::string &other : seen)
            EXPECT_NE(other, name);
        seen.emplace_back(name);
    }
    // Values between and after the codes (within the enumeration's range).
    for (int gap : {8, 99, 104})
        EXPECT_EQ(ciInspectReasonName(static_cast<CiInspectReason>(gap)), nullptr) << gap;
}

// The accepted binary's facts are the compiler library's.
TEST(Accepted, SizesProbesAndArgumentsAreTheLibrarys) {
    const Bytes binary = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
    ASSERT_FALSE(binary.empty());
    CiLinkOut *link = nullptr;
    ASSERT_EQ(_ciCreateKernelWithBinary(binary.data(), binary.size(), &link), 1);
    CiLinkOutInfo info{};
    ciGetLinkOutInfo(&info, link);

    tarn_ci::Inspection inspection = tarn_ci::inspect(binary);
    ASSERT_TRUE(inspection);
    const tarn_ci::Maybe<CiInspectSizes> sizes = inspection.sizes();
    ASSERT_TRUE(sizes);
    EXPECT_EQ(sizes.value().rvStackSize, info.rvStackSize);
    EXPECT_EQ(sizes.value().vcuStackSize, info.vcuStackSize);
    EXPECT_EQ(sizes.value().vpuStackSize, info.vpuStackSize);
    EXPECT_EQ(sizes.value().localSize, info.localSize);
    EXPECT_EQ(sizes.value().asyncCopySize, info.asyncCopySize);
    EXPECT_EQ(sizes.value().binarySize, ciGetLinkOutELFSize(link));
    const uint64_t flags = _ciGetExeInfo(binary.data(), static_cast<uint32_t>(binary.size()));
    ASSERT_TRUE(inspection.exeInfo());
    EXPECT_EQ(inspection.exeInfo().value(), flags);
    ASSERT_TRUE(inspection.binaryVersion());
    EXPECT_EQ(inspection.binaryVersion().value(),
              _ciGetBinaryVersion(binary.data(), static_cast<uint32_t>(binary.size())));
    ASSERT_EQ(inspection.functionCount(), 1u);
    EXPECT_EQ(inspection.disagreementCount(), 0u);
    // Each argument's word and size are the library's, with its token.
    CiFuncOutInfo function{};
    ciGetFuncOutInfo(&function, ciGetBinaryCompileOut(link)->funcs->items, 0);
    EXPECT_STREQ(inspection.functionName(0), function.name);
    ASSERT_EQ(inspection.argumentCount(0), function.argCount);
    for (uint32_t i = 0; i < function.argCount; ++i) {
        CiArgOutInfo argument{};
        ciGetArgOutInfo(&argument, function.argTypes, i);
        const tarn_ci::Maybe<CiInspectArgument> inspected = inspection.argument(0, i);
        ASSERT_TRUE(inspected) << i;
        EXPECT_EQ(inspected.value().typeWord, argument.argType) << i;
        EXPECT_EQ(inspected.value().size, ciGetTySize(argument.argType)) << i;
        EXPECT_NE(inspected.value().token, nullptr) << i;
    }
    EXPECT_FALSE(inspection.argument(0, function.argCount));
    EXPECT_FALSE(inspection.argument(1, 0));
    ciFreeLinkOut(&link);
}

// The lint's warnings, through the C++ form: only when asked for.
TEST(Lint, WarningsComeWithTheirPlace) {
    const Bytes binary = ci_test::readFile(ci_test::fixturePath("inspect_stack_crlf.elf"));
    ASSERT_FALSE(binary.empty());
    EXPECT_EQ(tarn_ci::inspect(binary).warningCount(), 0u);
    const tarn_ci::Inspection inspection = tarn_ci::inspect(binary, CI_INSPECT_LINT);
    ASSERT_GE(inspection.warningCount(), 1u);
    const tarn_ci::Maybe<CiInspectWarning> warning = inspection.warning(0);
    ASSERT_TRUE(warning);
    EXPECT_STREQ(warning.value().code, "stack-text");
    EXPECT_STREQ(warning.value().section, ".tarn.stack.rv");
    EXPECT_TRUE(warning.value().located);
    EXPECT_EQ(warning.value().offset, 4u); // the carriage return
    EXPECT_STREQ(warning.value().bytes, "0d");
    EXPECT_FALSE(inspection.warning(inspection.warningCount()));
}

// A sub-section's length counts its own 4 bytes and at least a vendor
// name's NUL: a second sub-section shorter than 5 bytes stops the standard
// reading there, as one that does not fit.
TEST(Lint, ASubSectionShorterThanItsHeaderDoesNotFit) {
    for (const uint8_t length : {0, 3, 4}) {
        SCOPED_TRACE(int{length});
        // 'A', a file sub-sub-section of the vendor "rv" holding 116 = 1,
        // then at byte 15 a sub-section of `length`.
        const Bytes attributes = {'A', 14, 0,   0, 0,      'r', 'v', 0, 1,   7, 0,
                                  0,   0,  116, 1, length, 0,   0,   0, 'x', 0};
        const Bytes binary = kernelWithAttributes(attributes);
        const tarn_ci::Inspection inspection = tarn_ci::inspect(binary, CI_INSPECT_LINT);
        std::string message;
        for (size_t i = 0; i < inspection.warningCount(); ++i)
            if (std::string(inspection.warning(i).value().code) == "attr-standard-layout")
                message = inspection.warning(i).value().message;
        EXPECT_NE(message.find("(standard reading stopped: sub-section at offset 15 has length " +
                               std::to_string(length) + ", which does not fit)"),
                  std::string::npos)
            << message;
    }
}

// A binary whose probes fail: no flag word and no version, not all ones.
TEST(Probes, AFailedProbeHasNoValue) {
    const Bytes binary = ci_test::readFile(ci_test::fixturePath("kernel_no_attributes.elf"));
    ASSERT_FALSE(binary.empty());
    CiInspection *inspection = ciInspectBinary(binary.data(), binary.size(), 0);
    uint64_t flags = 7;
    int version = 7;
    EXPECT_EQ(ciInspectExeInfo(inspection, &flags), 0);
    EXPECT_EQ(flags, 7u);
    EXPECT_EQ(ciInspectBinaryVersion(inspection, &version), 0);
    EXPECT_EQ(version, 7);
    EXPECT_EQ(ciInspectAccepted(inspection), 1);
    ciInspectFree(inspection);
}

// The flag word's bits by name, lowest first, and the bits no name covers
// (here bit 39, of the high half) last as one mask, in both reports.
TEST(Probes, UnnamedFlagBitsComeLastAsOneMask) {
    // Tags 122 and 123 set the flag word's low half (2) and high half
    // (0x80000080, ULEB128 80 81 80 80 08).
    const Bytes attributes = {122, 0x02, 123, 0x80, 0x81, 0x80, 0x80, 0x08};
    const Bytes binary = kernelWithAttributes(attributes);
    tarn_ci::Inspection inspection = tarn_ci::inspect(binary);
    ASSERT_TRUE(inspection.exeInfo());
    EXPECT_EQ(inspection.exeInfo().value(), 0x8000008000000002ULL);
    const std::string text = inspection.textReport("x");
    EXPECT_NE(text.find("\n  execution info: 0x8000008000000002 "
                        "CI_EXFB_HAS_ASYNC_COPY|CI_EXFB_UNKNOWN_INFO|0x8000000000\n"),
              std::string::npos)
        << text;
    const std::string json = inspection.jsonReport("x");
    EXPECT_NE(json.find("\"exeInfo\":{\"flags\":\"0x8000008000000002\",\"bits\":["
                        "\"CI_EXFB_HAS_ASYNC_COPY\",\"CI_EXFB_UNKNOWN_INFO\",\"0x8000000000\"]}"),
              std::string::npos)
        << json;
}

// Null and out-of-range arguments answer the failure results.
TEST(Interface, NullAndPastTheEnd) {
    EXPECT_EQ(ciInspectRefusal(nullptr, nullptr), CI_INSPECT_OUT_OF_MEMORY);
    EXPECT_EQ(ciInspectAccepted(nullptr), 0);
    EXPECT_EQ(ciInspectTextReport(nullptr, "x"), nullptr);
    ciInspectFree(nullptr);
    CiInspection *inspection = ciInspectBinary(nullptr, 100, 0);
    EXPECT_EQ(ciInspectRefusal(inspection, nullptr), CI_INSPECT_EMPTY_BINARY);
    CiInspectSizes sizes;
    EXPECT_EQ(ciInspectSizes(inspection, &sizes), 0);
    EXPECT_EQ(ciInspectFunctionName(inspection, 0), nullptr);
    CiInspectArgument argument;
    EXPECT_EQ(ciInspectArgument(inspection, 0, 0, &argument), 0);
    CiInspectWarning warning;
    EXPECT_EQ(ciInspectWarning(inspection, 0, &warning), 0);
    CiInspectSection section;
    EXPECT_EQ(ciInspectSection(inspection, 0, &section), 0);
    ciInspectFree(inspection);
}

// The documents of every case follow the installed schema.
TEST(Json, EveryReasonsDocumentFollowsTheSchema) {
    const std::string path = std::string(CI_TEST_TMP_DIR) + "/reasons.jsonl";
    {
        std::ofstream out(path, std::ios::binary);
        for (const ReasonCase &c : reasonCases()) {
            tarn_ci::Inspection inspection = tarn_ci::inspect(c.binary, CI_INSPECT_LINT);
            const char *json = inspection.jsonReport(c.label);
            ASSERT_NE(json, nullptr);
            out << json << '\n';
        }
    }
    ASSERT_STRNE(CI_PYTHON3, "") << "no python3 with the jsonschema module";
    const std::string command = std::string(CI_PYTHON3) + " " + CI_VALIDATE_JSON + " " +
                                CI_INSPECT_SCHEMA + " " + path + " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

} // namespace
