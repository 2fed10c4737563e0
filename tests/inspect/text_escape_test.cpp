// The escape of outside text, against a table written from the convention
// (inspect/text_escape.h): each row a byte string, its text form and its
// JSON form; and the library's reports, which use it.
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixtures/elf_builder.h"
#include "hostile_binary.h"
#include "tarn_ci_inspect.h"
#include "text_escape.h"

namespace {

struct EscapeCase {
    const char *what;
    std::string bytes;
    std::string text;
    std::string json;
};

const std::string kFffd = "\xef\xbf\xbd";

const EscapeCase kCases[] = {
    {"printable ASCII", "kernel_entry: u32 ~", "kernel_entry: u32 ~", "kernel_entry: u32 ~"},
    {"a backslash", "a\\b", "a\\\\b", "a\\b"},
    {"line ends and a tab", "a\nb\rc\td", "a\\nb\\rc\\td", "a\nb\rc\td"},
    {"NUL and the last C0 control", std::string("\0\x1f", 2), "\\x00\\x1f",
     std::string("\0\x1f", 2)},
    {"ESC starting a sequence", "\x1b[1mbold", "\\x1b[1mbold", "\x1b[1mbold"},
    {"DEL", "\x7f", "\\x7f", "\x7f"},
    {"a C1 control (CSI) in UTF-8", "\xc2\x9b", "\\xc2\\x9b", "\xc2\x9b"},
    {"the first and last C1 code points", "\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f",
     "\xc2\x80\xc2\x9f"},
    {"printable UTF-8 of each length", "\xc2\xa0\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
     "\xc2\xa0\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
     "\xc2\xa0\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
    {"the line and paragraph separators", "\xe2\x80\xa8\xe2\x80\xa9",
     "\\xe2\\x80\\xa8\\xe2\\x80\\xa9", "\xe2\x80\xa8\xe2\x80\xa9"},
    {"a bidirectional override and isolate", "\xe2\x80\xae\xe2\x81\xa6",
     "\\xe2\\x80\\xae\\xe2\\x81\\xa6", "\xe2\x80\xae\xe2\x81\xa6"},
    {"the first override and the last isolate", "\xe2\x80\xaa\xe2\x81\xa9",
     "\\xe2\\x80\\xaa\\xe2\\x81\\xa9", "\xe2\x80\xaa\xe2\x81\xa9"},
    {"code points beside them", "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
     "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
     "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
    {"bytes that never start UTF-8", "\xff\xfe\x80", "\\xff\\xfe\\x80", kFffd + kFffd + kFffd},
    {"overlong forms", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf",
     kFffd + kFffd + kFffd + kFffd + kFffd},
    // The largest code point of each shorter length, written one byte longer.
    {"overlong forms just below each length's least", "\xe0\x9f\xbf\xf0\x8f\xbf\xbf",
     "\\xe0\\x9f\\xbf\\xf0\\x8f\\xbf\\xbf", kFffd + kFffd + kFffd + kFffd + kFffd + kFffd + kFffd},
    {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", kFffd + kFffd + kFffd},
    {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", kFffd + kFffd + kFffd + kFffd},
    {"the largest code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    {"a sequence cut by the end", "a\xe2\x82", "a\\xe2\\x82", "a" + kFffd + kFffd},
    {"a sequence cut by an ASCII byte", "\xe2\x82z", "\\xe2\\x82z", kFffd + kFffd + "z"},
    {"empty", "", "", ""},
};

TEST(TextEscape, EachByteTakesTheFormOfTheConvention) {
    for (const EscapeCase &c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ci_inspect::escapedText(c.bytes), c.text);
        EXPECT_EQ(ci_inspect::validUtf8(c.bytes), c.json);
    }
}

TEST(TextEscape, QuotedTextEscapesTheQuoteToo) {
    EXPECT_EQ(ci_inspect::quotedText("say \"hi\"\n\\"), "\"say \\\"hi\\\"\\n\\\\\"");
    // Outside quotes a double quote stays as it is.
    EXPECT_EQ(ci_inspect::escapedText("\""), "\"");
}

} // namespace

namespace {

using Json = nlohmann::json;

std::string replaceAll(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The library's own reports escape the label they are given and the texts
// of the binary, whoever calls them: the same escape, reached without the
// tool.
TEST(TextEscape, TheLibrarysReportsEscapeTheLabelAndTheBinarysTexts) {
    const ci_test::Bytes basic = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
    CiInspection *inspection = ciInspectBinary(basic.data(), basic.size(), CI_INSPECT_LINT);
    ASSERT_TRUE(ciInspectAccepted(inspection));
    const std::string plain = ciInspectTextReport(inspection, "plain.elf");
    const std::string hostile =
        ciInspectTextReport(inspection, "x\nforged.elf: accepted\x1b[1m\xff");
    EXPECT_EQ(hostile, replaceAll(plain, "plain.elf", "x\\nforged.elf: accepted\\x1b[1m\\xff"));
    const std::string json = ciInspectJsonReport(inspection, "x\n\xff.elf");
    EXPECT_NE(json.find("{\"file\":\"x\\n\xef\xbf\xbd.elf\","), std::string::npos) << json;
    ciInspectFree(inspection);

    const ci_test::Bytes image = ci_test::hostileTextsBinary();
    inspection = ciInspectBinary(image.data(), image.size(), CI_INSPECT_LINT);
    const std::string text = ciInspectTextReport(inspection, "texts.elf");
    const Json doc = Json::parse(ciInspectJsonReport(inspection, "texts.elf"));
    ci_test::expectHostileTextsShown(text, doc);
    ciInspectFree(inspection);
}

// A label reaches the JSON document as valid UTF-8 and reads back as the
// convention's UTF-8 form of its bytes, short (one copy) or long.
TEST(TextEscape, TheJsonReportCarriesAnyLabelAsValidUtf8) {
    const ci_test::Bytes basic = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
    CiInspection *inspection = ciInspectBinary(basic.data(), basic.size(), 0);
    ASSERT_TRUE(ciInspectAccepted(inspection));
    const std::string longTail(70, 'a');
    const std::string labels[] = {
        "\x80",
        "a\xff.elf",
        "\xc2",
        "\xe2\x82",
        "say \"hi\"\\",
        "\x7f\x1f",
        "\x80" + longTail,
        longTail + "\xf8",
        longTail + "\"",
        "\xc3\xa9.elf",
    };
    for (const std::string &label : labels) {
        SCOPED_TRACE(ci_inspect::escapedText(label));
        const char *json = ciInspectJsonReport(inspection, label.c_str());
        ASSERT_NE(json, nullptr);
        const Json doc = Json::parse(json, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << ci_inspect::escapedText(json);
        EXPECT_EQ(doc["file"], ci_inspect::validUtf8(label));
    }
    ciInspectFree(inspection);
}

} // namespace
