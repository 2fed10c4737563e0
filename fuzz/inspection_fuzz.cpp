// The inspection library over arbitrary bytes, through the stand-in
// service: every option set, both reports. Each inspection names a reason
// (never unexplained over the library it was built with, never out of
// memory here); its JSON document is valid against the installed schema
// and says what the accessors say (acceptance, the refusal's code, name,
// section, offset and message, the functions and arguments, the sizes, the
// probes, the warnings, the disagreements, the compile output); its text
// report is lines that start with the label and hold one refusal line, one
// line per warning and per disagreement.
#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "inspect_library/json_schema_check.h"
#include "tarn_ci_inspect.h"

namespace {

using nlohmann::json;

// Both reports are given this label. checkJson expects it as the document's file member, and
// checkText as the start of the first line and of each warning line.
const char kLabel[] = "fuzzed.elf";

// The schema is read and parsed on the first call only, and later inputs share the same object. A
// file that cannot be opened aborts the run here.
const json &schema() {
    static const json loaded = [] {
        std::ifstream in(CI_INSPECT_SCHEMA);
        FUZZ_CHECK(in.good());
        return json::parse(in);
    }();
    return loaded;
}

// Matches the lowercase, unpadded form the document uses for 64-bit words: 255 gives 0xff and 0
// gives 0x0. The longest result is 18 characters and a NUL, which fits the buffer.
std::string hex(uint64_t value) {
    char text[24];
    snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// A null text must appear as JSON null, not as an empty string. The type is tested before get,
// which would throw on a member that is not a string.
bool sameText(const json &member, const char *text) {
    return text ? member.is_string() && member.get<std::string>() == text : member.is_null();
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". The line prefixes searched for below hold one newline, at their start, and
// cannot overlap themselves.
size_t countOf(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Texts the report takes from the binary may hold any byte: compared only
// where they are the library's own.
bool isPlainAscii(const char *text) {
    // As unsigned char a byte such as 0xC3 compares as 195 and fails the upper bound, while tabs
    // and newlines fail the lower one. An empty text passes.
    for (; *text; ++text)
        if (static_cast<unsigned char>(*text) < 0x20 || static_cast<unsigned char>(*text) > 0x7e)
            return false;
    return true;
}

// Holds the document against the accessors of the same inspection. The schema check has to come
// first: doc is const, so operator[] on a missing key is undefined rather than an insertion.
// Members that depend on the outcome or the options are tested with contains before they are read.
void checkJson(const CiInspection *inspection, unsigned options, const char *document) {
    FUZZ_CHECK(document != nullptr);
    // With exceptions turned off, malformed JSON comes back as a discarded value, so it ends in
    // the check below instead of a throw.
    const json doc = json::parse(document, nullptr, false);
    FUZZ_CHECK(!doc.is_discarded());
    const std::string fault = ci_test::schemaFault(schema(), doc);
    // FUZZ_CHECK prints only its condition, so the fault and the whole document are written out
    // before it aborts.
    if (!fault.empty()) {
        fprintf(stderr, "schema: %s\n%s\n", fault.c_str(), document);
        FUZZ_CHECK(fault.empty());
    }
    FUZZ_CHECK(doc["file"] == kLabel);
    const bool accepted = ciInspectAccepted(inspection) == 1;
    FUZZ_CHECK(doc["accepted"] == accepted);

    CiInspectRefusal refusal{};
    const CiInspectReason reason = ciInspectRefusal(inspection, &refusal);
    if (!accepted) {
        const json &why = doc["refusal"];
        FUZZ_CHECK(why["code"] == static_cast<int>(reason));
        FUZZ_CHECK(sameText(why["name"], refusal.name));
        FUZZ_CHECK(sameText(why["section"], refusal.section));
        // Offset 0 is a real position, so hasOffset decides, not the value; without it the member
        // must be null.
        FUZZ_CHECK(refusal.hasOffset ? why["offset"] == refusal.offset : why["offset"].is_null());
        if (isPlainAscii(refusal.message)) {
            FUZZ_CHECK(sameText(why["message"], refusal.message));
            FUZZ_CHECK(sameText(doc["rejection"], refusal.message));
        }
    }

    const size_t functions = ciInspectFunctionCount(inspection);
    // Present exactly when the binary is accepted, so an accepted binary with no functions still
    // needs an empty array.
    FUZZ_CHECK(doc.contains("functions") == accepted);
    if (accepted) {
        FUZZ_CHECK(doc["functions"].size() == functions);
        for (size_t f = 0; f < functions; ++f) {
            const json &arguments = doc["functions"][f]["arguments"];
            // Equal counts let the loop below use one index for both the JSON array and the
            // accessor.
            FUZZ_CHECK(arguments.size() == ciInspectArgumentCount(inspection, f));
            for (size_t a = 0; a < arguments.size(); ++a) {
                CiInspectArgument argument{};
                FUZZ_CHECK(ciInspectArgument(inspection, f, a, &argument) == 1);
                FUZZ_CHECK(arguments[a]["index"] == a);
                FUZZ_CHECK(arguments[a]["type"] == hex(argument.typeWord));
                FUZZ_CHECK(arguments[a]["size"] == argument.size);
                // Only the token's presence is compared, not its text.
                FUZZ_CHECK(arguments[a]["token"].is_null() == (argument.token == nullptr));
            }
        }
        CiInspectSizes sizes{};
        FUZZ_CHECK(ciInspectSizes(inspection, &sizes) == 1);
        FUZZ_CHECK(doc["localSize"]["size"] == sizes.localSize);
        FUZZ_CHECK(doc["localSize"]["image"] == sizes.localImageSize);
        FUZZ_CHECK(doc["asyncCopySize"] == sizes.asyncCopySize);
        FUZZ_CHECK(doc["images"]["code"] == sizes.codeSize);
        FUZZ_CHECK(doc["images"]["constPool"] == sizes.constPoolSize);
        FUZZ_CHECK(doc["images"]["binary"] == sizes.binarySize);
        FUZZ_CHECK(doc["stacks"]["spu"]["size"] == sizes.rvStackSize);
        FUZZ_CHECK(doc["stacks"]["vcu"]["size"] == sizes.vcuStackSize);
        FUZZ_CHECK(doc["stacks"]["vpu"]["size"] == sizes.vpuStackSize);
    }
    // Depends on sections having been read, not on acceptance, so a refused binary may still
    // report its stacks.
    FUZZ_CHECK(doc.contains("stacks") == (ciInspectSectionCount(inspection) != 0));

    uint64_t flags = 0;
    if (ciInspectExeInfo(inspection, &flags))
        FUZZ_CHECK(doc["exeInfo"]["flags"] == hex(flags));
    else
        FUZZ_CHECK(doc["exeInfo"]["failed"] == true);
    int version = 0;
    if (ciInspectBinaryVersion(inspection, &version))
        FUZZ_CHECK(doc["binaryVersion"] == version);
    else
        FUZZ_CHECK(doc["binaryVersion"].is_null());

    const size_t warnings = ciInspectWarningCount(inspection);
    // The option alone decides this member: a run with lint and no warnings has an empty array,
    // and a run without lint must count no warnings.
    FUZZ_CHECK(doc.contains("lint") == ((options & CI_INSPECT_LINT) != 0));
    if (doc.contains("lint")) {
        FUZZ_CHECK(doc["lint"].size() == warnings);
        for (size_t i = 0; i < warnings; ++i) {
            CiInspectWarning warning{};
            FUZZ_CHECK(ciInspectWarning(inspection, i, &warning) == 1);
            FUZZ_CHECK(doc["lint"][i]["kind"] == warning.code);
            FUZZ_CHECK(doc["lint"][i]["section"] == warning.section);
            // A warning without a position leaves the offset out, unlike the refusal, which gives
            // null.
            FUZZ_CHECK(doc["lint"][i].contains("offset") == (warning.located != 0));
        }
    } else {
        FUZZ_CHECK(warnings == 0);
    }

    const size_t disagreements = ciInspectDisagreementCount(inspection);
    // Left out when there are none, where lint would be an empty array.
    FUZZ_CHECK(doc.contains("disagreements") == (disagreements != 0));
    if (disagreements) {
        FUZZ_CHECK(doc["disagreements"].size() == disagreements);
        for (size_t i = 0; i < disagreements; ++i) {
            CiInspectDisagreement disagreement{};
            FUZZ_CHECK(ciInspectDisagreement(inspection, i, &disagreement) == 1);
            FUZZ_CHECK(doc["disagreements"][i]["what"] == disagreement.what);
        }
    }

    CiInspectCompileOut compileOut{};
    const bool hasCompileOut = ciInspectCompileOut(inspection, &compileOut) == 1;
    // Needs both acceptance and the option: a refused binary has no compile output even when it
    // was asked for.
    FUZZ_CHECK(hasCompileOut == (accepted && (options & CI_INSPECT_COMPILE_OUT) != 0));
    FUZZ_CHECK(doc.contains("compileOut") == hasCompileOut);
    if (hasCompileOut) {
        // The library's own list, written and read back by it: always whole.
        FUZZ_CHECK(compileOut.readsBack == 1);
        FUZZ_CHECK(doc["compileOut"]["readsBack"] == true);
        FUZZ_CHECK(doc["compileOut"]["bytes"] == compileOut.streamSize);
    }
}

// Counts lines by prefixes that begin with a newline, so the same words in the middle of a line do
// not match. A newline copied from the binary that started an extra line of this kind would upset
// the count.
void checkText(const CiInspection *inspection, unsigned options, const char *report) {
    FUZZ_CHECK(report != nullptr);
    const std::string text = report;
    FUZZ_CHECK(!text.empty() && text.back() == '\n');
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    FUZZ_CHECK(text.rfind(std::string(kLabel) + ":", 0) == 0);
    const bool accepted = ciInspectAccepted(inspection) == 1;
    CiInspectRefusal refusal{};
    ciInspectRefusal(inspection, &refusal);
    FUZZ_CHECK(countOf(text, "\n  refusal: ") == (accepted ? 0u : 1u));
    if (!accepted)
        FUZZ_CHECK(text.find(std::string("\n  refusal: ") + refusal.name) != std::string::npos);
    const size_t warnings = ciInspectWarningCount(inspection);
    if ((options & CI_INSPECT_LINT) && ciInspectSectionCount(inspection) != 0)
        FUZZ_CHECK(countOf(text, "\n  lint: ") == 1);
    FUZZ_CHECK(countOf(text, std::string("\n") + kLabel + ": warning: ") == warnings);
    FUZZ_CHECK(countOf(text, "\n  differs from the library: ") ==
               ciInspectDisagreementCount(inspection));
}

} // namespace

// Inspects the same bytes afresh for each of the four option sets and requires the same reason
// from all of them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const unsigned optionSets[] = {0, CI_INSPECT_LINT, CI_INSPECT_COMPILE_OUT,
                                   CI_INSPECT_LINT | CI_INSPECT_COMPILE_OUT};
    CiInspectReason first = CI_INSPECT_ACCEPTED;
    for (size_t i = 0; i < sizeof optionSets / sizeof optionSets[0]; ++i) {
        const unsigned options = optionSets[i];
        CiInspection *inspection = ciInspectBinary(data, size, options);
        const CiInspectReason reason = ciInspectRefusal(inspection, nullptr);
        FUZZ_CHECK(ciInspectReasonName(reason) != nullptr);
        FUZZ_CHECK(reason != CI_INSPECT_UNEXPLAINED && reason != CI_INSPECT_OUT_OF_MEMORY);
        // The options add to the reading; they do not change the answer.
        if (i == 0)
            first = reason;
        FUZZ_CHECK(reason == first);
        // The text first, then the JSON: each report keeps its own text.
        const char *text = ciInspectTextReport(inspection, kLabel);
        // The copy is taken before the JSON report is made, so the comparison after it shows
        // whether that call changed the text. A null report becomes an empty string here and fails
        // at that comparison.
        const std::string textCopy = text ? text : "";
        checkJson(inspection, options, ciInspectJsonReport(inspection, kLabel));
        FUZZ_CHECK(text != nullptr && textCopy == text);
        checkText(inspection, options, text);
        // Has to follow checkText, which still queries the inspection and reads the text.
        ciInspectFree(inspection);
    }
    return 0;
}
