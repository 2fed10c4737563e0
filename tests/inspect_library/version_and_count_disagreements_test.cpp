// The cross-check of the binary version and of the argument count, each on
// the test build of the compiler library that changes that one rule
// (tests/inspect/other_rules/binary_versions_swapped.cpp and
// signature_tail_reversed.cpp; CI_VARIANT names the one found first on this
// process's search path). Each binary is chosen so that the answers differ
// or agree; a difference is reported alone, with both answers, through the
// accessors, the text report and the JSON document, and the report's own
// member is the library's answer. Where the argument counts differ, no
// argument's word is compared, whichever list is the longer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixtures/elf_builder.h"
#include "tarn_ci_inspect.h"
#include "tarn_ci_inspect.hpp"

namespace {

// The binary version is that of the smallest value of tag 121: 0x2000000
// version 1; 0x2001000, 0x2002000, 0x2002010 and 0x2500000 version 2; any
// other value 0 (the probe fails). A non-empty map without tag 121 is
// version 1. The test build gives each row's version the other one.
struct VersionCase {
    const char *label;
    ci_test::Bytes attributes; // .riscv.attributes in the flat form (tag, value, ...)
    uint64_t library, reading; // equal: no disagreement
};
const VersionCase kVersionCases[] = {
    {"121 = 0x2000000", {121, 0x80, 0x80, 0x80, 0x10}, 2, 1},
    {"121 = 0x2002010", {121, 0x90, 0xC0, 0x80, 0x10}, 1, 2},
    {"121 = 0x2500000, 0x2000000",
     {121, 0x80, 0x80, 0xC0, 0x12, 121, 0x80, 0x80, 0x80, 0x10},
     2,
     1},
    {"no tag 121", {116, 1}, 1, 1},
    {"121 = 0x2000001", {121, 0x81, 0x80, 0x80, 0x10}, 0, 0},
};

// The signature (the section less a final line feed) has one argument per
// comma, and one more when the rest after the last comma is not empty. The
// test build counts that rest only when it is empty: one argument fewer, or
// one more.
struct CountCase {
    const char *info; // .tarn.kernel.info
    uint64_t library, reading;
};
const CountCase kCountCases[] = {
    {"u32\n", 0, 1}, {"u32,f32p\n", 1, 2}, {"u32,\n", 2, 1}, {",\n", 2, 1}, {"\n", 1, 0},
};

struct Expected {
    const char *what;
    uint64_t library, reading;
    std::string message; // empty: no disagreement
};

// Inspects `binary` (with the lint, which reads the arguments beside the
// tokens too): the one disagreement expected, or none, and the JSON
// document and the text report for the caller to read the library's answer
// in.
void expectAlone(const ci_test::Bytes &binary, const Expected &want, nlohmann::json *doc,
                 std::string *text) {
    const tarn_ci::Inspection owner(ciInspectBinary(binary.data(), binary.size(), CI_INSPECT_LINT));
    CiInspection *inspection = owner.get();
    ASSERT_EQ(ciInspectAccepted(inspection), 1);
    *doc = nlohmann::json::parse(ciInspectJsonReport(inspection, "kernel"));
    *text = ciInspectTextReport(inspection, "kernel");
    if (want.message.empty()) {
        EXPECT_EQ(ciInspectDisagreementCount(inspection), 0u);
        EXPECT_FALSE(doc->contains("disagreements")) << doc->dump();
        EXPECT_EQ(text->find("differs from the library"), std::string::npos) << *text;
        return;
    }
    ASSERT_EQ(ciInspectDisagreementCount(inspection), 1u);
    CiInspectDisagreement d{};
    ASSERT_EQ(ciInspectDisagreement(inspection, 0, &d), 1);
    EXPECT_STREQ(d.what, want.what);
    EXPECT_EQ(d.hasIndex, 0);
    EXPECT_EQ(d.library, want.library);
    EXPECT_EQ(d.reading, want.reading);
    EXPECT_EQ(d.message, want.message);
    EXPECT_NE(text->find("  differs from the library: " + want.message + "\n"), std::string::npos)
        << *text;
    // Both answers are numbers, as the report's own members are.
    const nlohmann::json expected = {{"what", want.what},
                                     {"library", want.library},
                                     {"tool", want.reading},
                                     {"message", want.message}};
    EXPECT_EQ((*doc)["disagreements"], nlohmann::json::array({expected})) << doc->dump();
}

void binaryVersions() {
    for (const VersionCase &c : kVersionCases) {
        SCOPED_TRACE(c.label);
        Expected want{"binaryVersion", c.library, c.reading, ""};
        if (c.library != c.reading)
            want.message = "binary version: the library gives " + std::to_string(c.library) +
                           ", the tool's reading of .riscv.attributes " + std::to_string(c.reading);
        nlohmann::json doc;
        std::string text;
        expectAlone(ci_test::kernelWithAttributes(c.attributes), want, &doc, &text);
        if (::testing::Test::HasFatalFailure())
            return;
        // The report's member: the library's version, null where it has none.
        if (c.library == 0) {
            EXPECT_TRUE(doc["binaryVersion"].is_null()) << doc.dump();
            continue;
        }
        EXPECT_EQ(doc["binaryVersion"], c.library);
        EXPECT_NE(text.find("  binary version: " + std::to_string(c.library) + "\n"),
                  std::string::npos)
            << text;
    }
}

void argumentCounts() {
    for (const CountCase &c : kCountCases) {
        SCOPED_TRACE(c.info);
        const Expected want{"argumentCount", c.library, c.reading,
                            "the library gives " + std::to_string(c.library) +
                                " arguments, the tool's reading of .tarn.kernel.info " +
                                std::to_string(c.reading)};
        const ci_test::Bytes binary = ci_test::ElfBuilder()
                                          .section(".tarn.stack.rv", "1000\n")
                                          .section(".tarn.stack.vcu", "256\n")
                                          .section(".tarn.stack.vpu", "128\n")
                                          .section(".tarn.kernel.info", std::string(c.info))
                                          .typed(".riscv.attributes", 0x70000003, {116, 1})
                                          .section(".text", ci_test::Bytes{0x67, 0x80, 0, 0})
                                          .build();
        nlohmann::json doc;
        std::string text;
        expectAlone(binary, want, &doc, &text);
        if (::testing::Test::HasFatalFailure())
            return;
        // The report's arguments: the library's.
        EXPECT_EQ(doc["functions"][0]["arguments"].size(), c.library) << doc.dump();
    }
}

TEST(VersionAndCountDisagreements, EachDifferenceAloneWithBothAnswers) {
    const char *env = std::getenv("CI_VARIANT");
    const std::string variant = env ? env : "";
    if (variant == "binary-versions-swapped")
        binaryVersions();
    else if (variant == "signature-tail-reversed")
        argumentCounts();
    else
        FAIL() << "CI_VARIANT: " << (env ? env : "(not set)");
}

} // namespace
