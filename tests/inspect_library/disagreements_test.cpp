// The cross-check through the library, on the test builds of the compiler
// library that ci-inspect's tests run on (one rule changed in each; one
// object, linked into an executable per test build, CI_VARIANT in its
// environment naming it): the
// disagreement the command line shows is there through the accessors, with
// its answers, and whole in the JSON document; and the inspection is not
// unexplained where the library accepts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixtures/elf_builder.h"
#include "tarn_ci_inspect.h"
#include "tarn_ci_inspect.hpp"

namespace {

struct VariantCase {
    const char *variant;
    const char *fixture;
    const char *what;
    int hasIndex;
    uint64_t index;
    uint64_t library; // the test build's answer
    uint64_t reading; // what the format gives
    // The two answers as the JSON document gives them, in the form of the
    // report's own member (a boolean, a hex text or a number).
    nlohmann::json libraryJson, readingJson;
};

const VariantCase kCases[] = {
    // A CRLF stack text taken: accepted, where the format refuses it.
    {"stack-crlf", "inspect_stack_crlf.elf", "accepted", 0, 0, 1, 0, true, false},
    // Blanks before the kind letter skipped: " f32p" a float pointer, where
    // the format reads the blank as an unknown kind letter.
    {"signature-blanks", "inspect_args.elf", "argument", 1, 1, 0x480, 0x8000000400, "0x480",
     "0x8000000400"},
    // The first kept attribute's flag bit dropped: 0x12 for 0x16.
    {"exe-info-first-bit-dropped", "kernel_basic.elf", "exeInfo", 0, 0, 0x12, 0x16, "0x12", "0x16"},
    // A VPU margin 4 bytes wider: 368 for the 364 of a 300-byte text.
    {"vpu-margin-wider", "kernel_basic.elf", "vpuStackSize", 0, 0, 368, 364, 368, 364},
    // Each row's version the other one: 1 for 121 = 0x2002000, version 2.
    {"binary-versions-swapped", "inspect_clean.elf", "binaryVersion", 0, 0, 1, 2, 1, 2},
    // The rest after the last comma an argument only when it is empty: two
    // for "u32,f32p,j64", three arguments.
    {"signature-tail-reversed", "kernel_basic.elf", "argumentCount", 0, 0, 2, 3, 2, 3},
};

TEST(Disagreements, TheTestBuildsAnswersAreReachedThroughTheLibrary) {
    const char *variant = std::getenv("CI_VARIANT");
    const VariantCase *found = nullptr;
    for (const VariantCase &c : kCases)
        if (variant && std::string(c.variant) == variant)
            found = &c;
    ASSERT_NE(found, nullptr) << "CI_VARIANT: " << (variant ? variant : "(not set)");
    const VariantCase &c = *found;
    const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath(c.fixture));
    ASSERT_FALSE(binary.empty());
    const tarn_ci::Inspection owner(ciInspectBinary(binary.data(), binary.size(), 0));
    CiInspection *inspection = owner.get();
    EXPECT_EQ(ciInspectAccepted(inspection), 1);
    ASSERT_EQ(ciInspectDisagreementCount(inspection), 1u);
    CiInspectDisagreement disagreement{};
    ASSERT_EQ(ciInspectDisagreement(inspection, 0, &disagreement), 1);
    EXPECT_STREQ(disagreement.what, c.what);
    EXPECT_EQ(disagreement.hasIndex, c.hasIndex);
    EXPECT_EQ(disagreement.index, c.index);
    EXPECT_EQ(disagreement.library, c.library);
    EXPECT_EQ(disagreement.reading, c.reading);
    EXPECT_NE(std::string(disagreement.message), "");
    const std::string text = ciInspectTextReport(inspection, c.fixture);
    EXPECT_NE(text.find(std::string("  differs from the library: ") + disagreement.message + "\n"),
              std::string::npos)
        << text;
    // The same disagreement, whole, in the JSON document.
    nlohmann::json expected = {{"what", c.what},
                               {"library", c.libraryJson},
                               {"tool", c.readingJson},
                               {"message", disagreement.message}};
    if (c.hasIndex)
        expected["index"] = c.index;
    const nlohmann::json doc = nlohmann::json::parse(ciInspectJsonReport(inspection, c.fixture));
    EXPECT_EQ(doc["disagreements"], nlohmann::json::array({expected})) << doc.dump();
}

// The lint judges each argument by the word the library gave it, not by the
// tool's own reading: every word an argument warning quotes is the library's,
// wherever the library gives as many arguments as there are tokens (else
// they do not pair, and the lint has only its own reading).
TEST(Disagreements, TheLintQuotesTheLibrarysWords) {
    for (const char *fixture : {"inspect_args.elf", "kernel_basic.elf"}) {
        SCOPED_TRACE(fixture);
        const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath(fixture));
        ASSERT_FALSE(binary.empty());
        const tarn_ci::Inspection owner(
            ciInspectBinary(binary.data(), binary.size(), CI_INSPECT_LINT));
        CiInspection *inspection = owner.get();
        if (!ciInspectAccepted(inspection))
            continue;
        bool countsDiffer = false;
        CiInspectDisagreement d{};
        for (size_t i = 0; ciInspectDisagreement(inspection, i, &d); ++i)
            countsDiffer = countsDiffer || std::string(d.what) == "argumentCount";
        if (countsDiffer)
            continue;
        for (size_t i = 0; i < ciInspectWarningCount(inspection); ++i) {
            CiInspectWarning warning{};
            ASSERT_EQ(ciInspectWarning(inspection, i, &warning), 1);
            if (std::string(warning.code) != "arg-token")
                continue;
            // "argument N "token" comes out unrecognised (0xWORD", "gives the
            // word 0xWORD", "is passed by value (0xWORD": no token here holds "0x".
            const std::string message = warning.message;
            size_t argument = 0;
            ASSERT_EQ(std::sscanf(message.c_str(), "argument %zu", &argument), 1) << message;
            const size_t word = message.find("0x");
            ASSERT_NE(word, std::string::npos) << message;
            CiInspectArgument facts{};
            ASSERT_EQ(ciInspectArgument(inspection, 0, argument, &facts), 1) << message;
            EXPECT_EQ(std::strtoull(message.c_str() + word, nullptr, 16), facts.typeWord)
                << message;
        }
    }
}

} // namespace
