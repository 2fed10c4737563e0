// The inspection library in a process whose library search path has no
// device ELF service (CI_EXPECTED_REASON=service-missing in its environment)
// or one that lacks an entry point (service-incomplete): the service status
// and every binary's refusal say so, through both forms, except an empty
// binary's. One object, linked into an executable per search path.
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/elf_builder.h"
#include "inspect_library/json_schema_check.h"
#include "tarn_ci_inspect.h"
#include "tarn_ci_inspect.hpp"
#include "tarn_elf_service.h"

namespace {

// The reason the environment names; CI_INSPECT_ACCEPTED, which every check
// below then fails, when it names none of the two.
CiInspectReason expectedReason() {
    const char *name = std::getenv("CI_EXPECTED_REASON");
    const std::string which = name ? name : "";
    if (which == "service-missing")
        return CI_INSPECT_SERVICE_MISSING;
    if (which == "service-incomplete")
        return CI_INSPECT_SERVICE_INCOMPLETE;
    ADD_FAILURE() << "CI_EXPECTED_REASON names no service fault: '" << which << "'";
    return CI_INSPECT_ACCEPTED;
}

TEST(Service, TheStatusNamesTheFault) {
    const CiInspectReason expected = expectedReason();
    const char *message = nullptr;
    EXPECT_EQ(ciInspectService(&message), expected);
    ASSERT_NE(message, nullptr);
    EXPECT_NE(std::string(message).find(TARN_ELF_SERVICE_FILE), std::string::npos) << message;
    EXPECT_EQ(std::string(message).find('\n'), std::string::npos);
    // Asked again (the service is looked for again): the same text.
    const char *again = nullptr;
    EXPECT_EQ(tarn_ci::inspectService(&again), expected);
    EXPECT_STREQ(again, message);
}

TEST(Service, EveryBinaryIsRefusedForIt) {
    const CiInspectReason expected = expectedReason();
    const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
    ASSERT_FALSE(binary.empty());
    const char *status = nullptr;
    (void)ciInspectService(&status);

    CiInspection *inspection = ciInspectBinary(binary.data(), binary.size(), CI_INSPECT_LINT);
    CiInspectRefusal refusal{};
    EXPECT_EQ(ciInspectRefusal(inspection, &refusal), expected);
    EXPECT_STREQ(refusal.name, ciInspectReasonName(expected));
    EXPECT_EQ(refusal.section, nullptr);
    EXPECT_EQ(refusal.hasOffset, 0);
    EXPECT_STREQ(refusal.message, status);
    EXPECT_EQ(ciInspectAccepted(inspection), 0);
    EXPECT_EQ(ciInspectSectionCount(inspection), 0u);
    // The document follows the schema, and gives the probes' failure word
    // as their answer: without the service they load nothing.
    const char *json = ciInspectJsonReport(inspection, "kernel_basic.elf");
    ASSERT_NE(json, nullptr);
    std::ifstream schemaFile(CI_INSPECT_SCHEMA);
    const nlohmann::json schema = nlohmann::json::parse(schemaFile);
    const nlohmann::json document = nlohmann::json::parse(json);
    EXPECT_EQ(ci_test::schemaFault(schema, document), "") << json;
    EXPECT_EQ(document["exeInfo"]["answer"], "0xffffffffffffffff") << json;
    EXPECT_TRUE(document["binaryVersion"].is_null()) << json;
    // Both reports give the service's text as the rejection.
    EXPECT_EQ(document["rejection"], status) << json;
    const std::string text = ciInspectTextReport(inspection, "kernel_basic.elf");
    EXPECT_NE(text.find(std::string("kernel_basic.elf: rejected by the library: ") + status + "\n"),
              std::string::npos)
        << text;
    ciInspectFree(inspection);
    // The service's own text, kept for the life of the process; not a copy.
    EXPECT_EQ(refusal.message, status);
    EXPECT_STREQ(refusal.name, ciInspectReasonName(expected));

    // Kernel creation refuses size 0 before it opens the service.
    for (const void *bytes :
         {static_cast<const void *>(binary.data()), static_cast<const void *>(nullptr)}) {
        CiInspection *empty = ciInspectBinary(bytes, bytes ? 0 : binary.size(), CI_INSPECT_LINT);
        EXPECT_EQ(ciInspectRefusal(empty, &refusal), CI_INSPECT_EMPTY_BINARY);
        EXPECT_STREQ(refusal.name, "empty-binary");
        ciInspectFree(empty);
    }

    const tarn_ci::Refusal fromTemporary = tarn_ci::inspect(binary).refusal();
    EXPECT_EQ(fromTemporary.code(), expected);
    EXPECT_STREQ(fromTemporary.message(), status);
}

} // namespace
