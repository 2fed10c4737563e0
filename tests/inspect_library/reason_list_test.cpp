// The list of reasons as shipped (inspect/reason_list.h) against what is
// made from it or copied from it elsewhere: the names both interfaces give,
// the schema's reason pairs, the docs' table of reasons; and the schema's
// bit names against the public bit-name tables. Each comparison runs both
// ways, so a row added on one side only fails it.
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "reason_list.h"
#include "tarn_ci_bit_names.hpp"
#include "tarn_ci_inspect.h"
#include "tarn_ci_inspect.hpp"

namespace {

using Pairs = std::map<int, std::string>; // code -> name

// Both kinds of row go through the same macro, so the plan and other rows end in one map. The map
// sorts by code whatever the order of the list, and the gap check below needs that to find the
// highest code.
Pairs listed() {
    Pairs pairs;
#define CI_TEST_LISTED(code, name, ...) pairs.emplace(static_cast<int>(code), name);
    CI_INSPECT_REASONS(CI_TEST_LISTED, CI_TEST_LISTED)
#undef CI_TEST_LISTED
    return pairs;
}

// A file that can't be opened gives an empty string and no error here. Callers catch it later:
// empty text is no JSON, and it has no "### Reasons" heading.
std::string readText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

nlohmann::json schema() {
    const std::string text = readText(CI_INSPECT_SCHEMA);
    // The last argument turns exceptions off: bad text gives a discarded value, so each caller
    // checks is_discarded() before it reads a key.
    return nlohmann::json::parse(text, nullptr, false);
}

// What one side has and the other lacks, each way.
template <class Set> void expectSame(const Set &shipped, const Set &copy, const char *copyName) {
    // EXPECT rather than ASSERT, so one run lists each difference and not just the first.
    for (const auto &entry : shipped)
        EXPECT_EQ(copy.count(entry), 1u)
            << copyName << " lacks " << ::testing::PrintToString(entry);
    for (const auto &entry : copy)
        EXPECT_EQ(shipped.count(entry), 1u)
            << copyName << " has " << ::testing::PrintToString(entry) << ", which is not shipped";
}

// Whole pairs are compared, not codes alone. A code with another name in the copy therefore fails
// twice: its shipped pair is lacking and the copy's pair is not shipped.
std::set<std::pair<int, std::string>> asSet(const Pairs &pairs) {
    return {pairs.begin(), pairs.end()};
}

TEST(ReasonList, BothInterfacesNameEveryCodeAndNothingElse) {
    const Pairs pairs = listed();
    std::set<std::string> names;
    for (const auto &[code, name] : pairs) {
        const auto reason = static_cast<CiInspectReason>(code);
        EXPECT_STREQ(ciInspectReasonName(reason), name.c_str()) << code;
        EXPECT_STREQ(tarn_ci::reasonName(reason), name.c_str()) << code;
        EXPECT_TRUE(names.insert(name).second) << name << " names two codes";
    }
    // Every value between and just past the codes that is none of them
    // (within the enumeration's range).
    const int past = pairs.rbegin()->first + 2;
    // The bound is inclusive and two above the highest code, so two values after the last code are
    // tried as well as the gaps.
    for (int value = 0; value <= past; ++value) {
        if (pairs.count(value))
            continue;
        const auto reason = static_cast<CiInspectReason>(value);
        EXPECT_EQ(ciInspectReasonName(reason), nullptr) << value;
        EXPECT_EQ(tarn_ci::reasonName(reason), nullptr) << value;
    }
}

// A refusal's document carries every code but the accepted one.
TEST(ReasonList, TheSchemaPairsEveryRefusalCodeWithItsName) {
    // Not const on purpose of the lookups below: operator[] on a mutable document gives null for a
    // missing key, where a const one requires the key to exist.
    nlohmann::json document = schema();
    ASSERT_FALSE(document.is_discarded()) << CI_INSPECT_SCHEMA << " is no JSON";
    // Ties the definition read below to the property that uses it; without this the test could
    // compare a list that refusals no longer refer to.
    ASSERT_EQ(document["properties"]["refusal"]["$ref"], "#/$defs/reason");
    Pairs inSchema;
    for (const nlohmann::json &pair : document["$defs"]["reason"]["oneOf"]) {
        const nlohmann::json &properties = pair["properties"];
        ASSERT_TRUE(properties["code"]["const"].is_number_integer()) << pair;
        ASSERT_TRUE(properties["name"]["const"].is_string()) << pair;
        // The map would silently keep the first of two entries with one code, so the result of
        // emplace is checked.
        EXPECT_TRUE(inSchema
                        .emplace(properties["code"]["const"].get<int>(),
                                 properties["name"]["const"].get<std::string>())
                        .second)
            << "the schema lists code " << properties["code"]["const"] << " twice";
    }
    Pairs refusals = listed();
    refusals.erase(CI_INSPECT_ACCEPTED);
    expectSame(asSet(refusals), asSet(inSchema), "the schema");
}

// The rows of the table under "### Reasons": "| code | `name` | ... |".
TEST(ReasonList, TheDocsTableHasEveryCodeWithItsName) {
    const std::string path = std::string(CI_SOURCE_DIR) + "/docs/ci-inspect.md";
    std::istringstream docs(readText(path));
    std::string line;
    // Stops at the heading or at the end of the file; the assertion after it tells the two apart.
    while (std::getline(docs, line) && line != "### Reasons") {
    }
    ASSERT_EQ(line, "### Reasons") << path << " has no reasons section";
    // Captures the code and the name: "| 10 | `some-name` | text |" gives 10 and some-name. A row
    // without a third cell does not match.
    const std::regex row(R"(^\| *([0-9]+) *\| *`([a-z-]+)` *\|.*\|$)");
    Pairs inDocs;
    bool inTable = false;
    while (std::getline(docs, line)) {
        // Prose between the heading and the table is skipped; the first line after the table
        // without a leading bar ends the reading, so later tables are not taken in.
        if (line.rfind('|', 0) != 0) {
            if (inTable)
                break;
            continue;
        }
        inTable = true;
        std::smatch match;
        // Only the header and the separator may fail to match, so a misspelt row is reported
        // instead of being passed over.
        if (std::regex_match(line, match, row))
            EXPECT_TRUE(inDocs.emplace(std::stoi(match[1]), match[2]).second)
                << "the docs list code " << match[1] << " twice";
        else
            EXPECT_TRUE(line.rfind("| Code", 0) == 0 || line.rfind("|---", 0) == 0)
                << "not a row of the table: " << line;
    }
    expectSame(asSet(listed()), asSet(inDocs), "the docs' table");
}

template <size_t N> std::set<std::string> namesOf(const tarn_ci::BitName (&table)[N]) {
    std::set<std::string> names;
    for (const tarn_ci::BitName &bit : table)
        names.insert(bit.name);
    return names;
}

TEST(BitNames, TheSchemaNamesTheBitsOfTheTables) {
    nlohmann::json document = schema();
    ASSERT_FALSE(document.is_discarded()) << CI_INSPECT_SCHEMA << " is no JSON";
    const struct {
        const char *def;
        std::set<std::string> shipped;
    } enums[] = {
        {"typeBit", namesOf(tarn_ci::typeWordBitNames)},
        {"exeInfoBit", namesOf(tarn_ci::exeInfoBitNames)},
    };
    for (const auto &e : enums) {
        SCOPED_TRACE(e.def);
        const nlohmann::json &values = document["$defs"][e.def]["enum"];
        // A missing definition reads as null and stops here.
        ASSERT_TRUE(values.is_array());
        std::set<std::string> inSchema;
        for (const nlohmann::json &value : values)
            EXPECT_TRUE(inSchema.insert(value.get<std::string>()).second) << value << " twice";
        expectSame(e.shipped, inSchema, "the schema");
    }
}

} // namespace
