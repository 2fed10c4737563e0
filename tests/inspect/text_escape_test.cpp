// The escape of outside text, against a table written from the convention
// (inspect/text_escape.h): each row a byte string, its text form and its
// JSON form; and the library's reports, which use it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixtures/elf_builder.h"
#include "hostile_binary.h"
#include "json_writer.h"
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

// The reports gather small pieces in a buffer and append long ones whole: a
// label of every length up to past the buffers' sizes (the text's pieces,
// the JSON document's first reservation) takes its place in the report and
// changes nothing else, with or without a byte to escape at its end.
TEST(TextEscape, ALabelOfAnyLengthChangesOnlyItsPlace) {
    const ci_test::Bytes basic = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
    CiInspection *inspection = ciInspectBinary(basic.data(), basic.size(), CI_INSPECT_LINT);
    ASSERT_TRUE(ciInspectAccepted(inspection));
    const std::string plainText = ciInspectTextReport(inspection, "@");
    const std::string plainJson = ciInspectJsonReport(inspection, "@");
    ASSERT_GT(2200u, plainJson.size());
    for (size_t length = 0; length <= 2200 - plainJson.size() + 16; ++length) {
        for (const char *tail : {"", "\n"}) {
            const std::string label = std::string(length, 'n') + tail;
            const std::string shown = std::string(length, 'n') + (*tail ? "\\n" : "");
            ASSERT_EQ(ciInspectTextReport(inspection, label.c_str()),
                      replaceAll(plainText, "@", shown))
                << length;
            ASSERT_EQ(ciInspectJsonReport(inspection, label.c_str()),
                      replaceAll(plainJson, "\"file\":\"@\"", "\"file\":\"" + shown + "\""))
                << length;
        }
    }
    ciInspectFree(inspection);
}

} // namespace

// The convention checked against an oracle written from the definitions:
// UTF-8's well-formed byte sequences (each lead byte with the range its
// second byte may take, every later byte 80..BF), the code points the text
// form shows as bytes, and JSON's escapes. Every code point is encoded and
// every byte pattern up to four bytes that matters is swept, through the
// shipped functions.
namespace {

// Well-formed UTF-8, lead byte by lead byte.
struct WellFormedRow {
    unsigned char leadFirst, leadLast;     // lead byte range
    unsigned char secondFirst, secondLast; // its second byte's range
    size_t length;
};
constexpr WellFormedRow kWellFormed[] = {
    {0x00, 0x7f, 0, 0, 1},       {0xc2, 0xdf, 0x80, 0xbf, 2}, {0xe0, 0xe0, 0xa0, 0xbf, 3},
    {0xe1, 0xec, 0x80, 0xbf, 3}, {0xed, 0xed, 0x80, 0x9f, 3}, {0xee, 0xef, 0x80, 0xbf, 3},
    {0xf0, 0xf0, 0x90, 0xbf, 4}, {0xf1, 0xf3, 0x80, 0xbf, 4}, {0xf4, 0xf4, 0x80, 0x8f, 4},
};

// The length of the well-formed sequence at the start of the bytes, with its
// code point; 0 when there is none.
size_t oracleSequence(const unsigned char *p, size_t n, uint32_t *codePoint) {
    if (n == 0)
        return 0;
    for (const WellFormedRow &row : kWellFormed) {
        if (p[0] < row.leadFirst || p[0] > row.leadLast)
            continue;
        if (n < row.length)
            return 0;
        if (row.length > 1 && (p[1] < row.secondFirst || p[1] > row.secondLast))
            return 0;
        for (size_t i = 2; i < row.length; ++i)
            if (p[i] < 0x80 || p[i] > 0xbf)
                return 0;
        // The lead byte keeps 7, 5, 4 or 3 payload bits; each later byte 6.
        static const uint32_t kLeadBits[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
        uint32_t value = p[0] & kLeadBits[row.length];
        for (size_t i = 1; i < row.length; ++i)
            value = value * 64 + (p[i] - 0x80u);
        *codePoint = value;
        return row.length;
    }
    return 0;
}

// UTF-8 of a code point (surrogates too: their bytes are what must be refused).
std::string encode(uint32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
    return out;
}

// Code points the text form shows as their bytes: the C0 controls, DEL and
// the C1 controls, the line and paragraph separators, the bidirectional
// embeddings and overrides, and the isolates.
struct Range {
    uint32_t first, last;
};
constexpr Range kShownAsBytes[] = {
    {0x00, 0x1f}, {0x7f, 0x9f}, {0x2028, 0x2029}, {0x202a, 0x202e}, {0x2066, 0x2069},
};
bool oracleShownAsBytes(uint32_t c) {
    for (const Range &range : kShownAsBytes)
        if (c >= range.first && c <= range.last)
            return true;
    return false;
}

void oracleByte(std::string &out, unsigned char byte) {
    char buffer[5];
    std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
    out += buffer;
}

// Walks the bytes: each well-formed sequence to `valid` (its code point, its
// offset and length), each other byte to `invalid`.
template <class Valid, class Invalid>
void oracleWalk(std::string_view bytes, Valid valid, Invalid invalid) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    for (size_t at = 0; at < bytes.size();) {
        uint32_t c = 0;
        const size_t length = oracleSequence(p + at, bytes.size() - at, &c);
        if (length == 0) {
            invalid(p[at++]);
        } else {
            valid(c, at, length);
            at += length;
        }
    }
}

// The text form (and, with `quote`, the text between the quotes).
std::string oracleText(std::string_view bytes, bool quote = false) {
    std::string out;
    oracleWalk(
        bytes,
        [&](uint32_t c, size_t at, size_t length) {
            if (c == '\\' || (quote && c == '"'))
                out += std::string("\\") + static_cast<char>(c);
            else if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else if (c == '\t')
                out += "\\t";
            else if (oracleShownAsBytes(c))
                for (size_t i = 0; i < length; ++i)
                    oracleByte(out, static_cast<unsigned char>(bytes[at + i]));
            else
                out.append(bytes.data() + at, length);
        },
        [&](unsigned char byte) { oracleByte(out, byte); });
    return out;
}

// The JSON form: well-formed sequences as they are, each other byte U+FFFD.
std::string oracleUtf8(std::string_view bytes) {
    std::string out;
    oracleWalk(
        bytes, [&](uint32_t, size_t at, size_t length) { out.append(bytes.data() + at, length); },
        [&](unsigned char) { out += "\xef\xbf\xbd"; });
    return out;
}

// A JSON string literal of the bytes' JSON form.
std::string oracleJsonString(std::string_view bytes) {
    std::string out = "\"";
    for (const char c : oracleUtf8(bytes)) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                char buffer[7];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", byte);
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// All four forms of `bytes` against the oracle's; false after the first
// difference, which is reported.
bool formsAgree(std::string_view bytes) {
    const std::string what = oracleText(bytes, true);
    const std::string text = ci_inspect::escapedText(bytes);
    if (text != oracleText(bytes)) {
        ADD_FAILURE() << "text form of \"" << what << "\": " << oracleText(text);
        return false;
    }
    if (ci_inspect::quotedText(bytes) != "\"" + what + "\"") {
        ADD_FAILURE() << "quoted form of \"" << what << "\"";
        return false;
    }
    const std::string json = ci_inspect::validUtf8(bytes);
    if (json != oracleUtf8(bytes)) {
        ADD_FAILURE() << "JSON form of \"" << what << "\": " << oracleText(json);
        return false;
    }
    const std::string literal = ci_inspect::jsonString(bytes);
    if (literal != oracleJsonString(bytes)) {
        ADD_FAILURE() << "JSON string of \"" << what << "\": " << oracleText(literal);
        return false;
    }
    return true;
}

// Every code point: its shortest form is read back as that code point,
// unless it is a surrogate; and every form of it, alone and between
// printable ASCII, is the oracle's. No proper prefix of it is a sequence,
// even with the rest of its bytes in memory right after the end.
TEST(TextEscapeOracle, EveryCodePoint) {
    std::string out;
    for (uint32_t c = 0; c <= 0x10ffff; ++c) {
        const std::string bytes = encode(c);
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
        const bool surrogate = c >= 0xd800 && c <= 0xdfff;
        uint32_t read = ~0u;
        const size_t length = ci_inspect::utf8SequenceAt(p, bytes.size(), &read);
        if (length != (surrogate ? 0 : bytes.size()) || (!surrogate && read != c)) {
            ADD_FAILURE() << std::hex << "U+" << c << ": length " << length << ", read " << read;
            return;
        }
        for (size_t cut = 1; cut < bytes.size(); ++cut)
            if (ci_inspect::utf8SequenceAt(p, cut, &read) != 0) {
                ADD_FAILURE() << std::hex << "U+" << c << " cut to " << cut << " bytes is read";
                return;
            }
        // The shipped forms of the bare code point, appended to a buffer in
        // use; the whole oracle only where a form may differ from the bytes.
        out.assign("<");
        ci_inspect::appendEscapedText(out, bytes);
        const bool plain = !surrogate && !oracleShownAsBytes(c) && c != '\\' && c != '\n' &&
                           c != '\r' && c != '\t';
        if (plain ? out.compare(1, std::string::npos, bytes) != 0 : !formsAgree(bytes)) {
            ADD_FAILURE() << std::hex << "U+" << c;
            return;
        }
        if (plain && c >= 0x20 && c != '"') {
            out.assign("<");
            ci_inspect::appendJsonString(out, bytes);
            if (out.compare(1, std::string::npos, "\"" + bytes + "\"") != 0) {
                ADD_FAILURE() << std::hex << "U+" << c << " in a JSON string";
                return;
            }
        }
        out.assign("<");
        ci_inspect::appendValidUtf8(out, bytes);
        if (!surrogate && out.compare(1, std::string::npos, bytes) != 0) {
            ADD_FAILURE() << std::hex << "U+" << c << " in the JSON form";
            return;
        }
    }
    // Each edge of the escaped ranges and of the lengths, between other text
    // and cut short with the rest of its bytes just past the end.
    const uint32_t edges[] = {0x00,   0x1f,   0x20,   0x7e,   0x7f,   0x80,    0x9f,
                              0xa0,   0x7ff,  0x800,  0x2027, 0x2028, 0x2029,  0x202a,
                              0x202e, 0x202f, 0x2065, 0x2066, 0x2069, 0x206a,  0xd7ff,
                              0xd800, 0xdfff, 0xe000, 0xfffd, 0xffff, 0x10000, 0x10ffff};
    for (const uint32_t c : edges) {
        SCOPED_TRACE(c);
        const std::string bytes = encode(c);
        ASSERT_TRUE(formsAgree("ab" + bytes + "cd"));
        ASSERT_TRUE(formsAgree(bytes + bytes));
        for (size_t cut = 1; cut < bytes.size(); ++cut) {
            const std::string_view shortened(bytes.data(), cut);
            ASSERT_TRUE(formsAgree(shortened));
            EXPECT_EQ(ci_inspect::escapedText(shortened).size(), 4 * cut);
        }
    }
}

// Byte patterns: every string of one and two bytes, and of three and four
// bytes every lead byte from 0xc0 up with later bytes at each edge of the
// ranges (every second byte for three), so that each lead byte's second-byte
// range is met at both ends, overlong forms of each length, surrogates, code
// points past U+10FFFF, lead bytes where a continuation belongs and the
// reverse.
TEST(TextEscapeOracle, EveryBytePatternThatMatters) {
    // Second bytes at each end of every lead byte's range; later bytes at
    // each end of the continuation range and beside it.
    const unsigned char edges[] = {0x00, 0x22, 0x41, 0x5c, 0x7f, 0x80, 0x8f, 0x90,
                                   0x9f, 0xa0, 0xbf, 0xc0, 0xc2, 0xe0, 0xf0, 0xff};
    const unsigned char later[] = {0x41, 0x7f, 0x80, 0xbf, 0xc0, 0xff};
    std::string bytes;
    for (unsigned first = 0; first < 256; ++first) {
        bytes.assign(1, static_cast<char>(first));
        ASSERT_TRUE(formsAgree(bytes));
        for (unsigned second = 0; second < 256; ++second) {
            bytes.assign({static_cast<char>(first), static_cast<char>(second)});
            ASSERT_TRUE(formsAgree(bytes));
            if (first < 0xc0)
                continue;
            for (const unsigned char third : later) {
                bytes.assign({static_cast<char>(first), static_cast<char>(second),
                              static_cast<char>(third)});
                ASSERT_TRUE(formsAgree(bytes));
            }
        }
        if (first < 0xf0)
            continue;
        for (const unsigned char second : edges)
            for (const unsigned char third : later)
                for (const unsigned char fourth : later) {
                    bytes.assign({static_cast<char>(first), static_cast<char>(second),
                                  static_cast<char>(third), static_cast<char>(fourth)});
                    ASSERT_TRUE(formsAgree(bytes));
                }
    }
}

// The writer's copy of a plain short string (up to 62 bytes) and its escape
// of a longer one, and the text form's plain runs: every length up to past
// that bound, with each byte that ends a plain run at every position.
TEST(TextEscapeOracle, EveryLengthWithASpecialByteAtEachPosition) {
    const std::string specials[] = {
        "\"",
        "\\",
        std::string(1, '\0'),
        "\b",
        "\x1f",
        "\x7f",
        "\x80",
        "\xff",
        "\xc3\xa9",
        "\xe2\x80\xa8",
        "\xf0\x9f\x98\x80",
        "\xe2\x82",
    };
    for (size_t length = 0; length <= 72; ++length) {
        const std::string plain(length, 'a');
        ASSERT_TRUE(formsAgree(plain)) << length;
        for (const std::string &special : specials)
            for (size_t at = 0; at <= length; ++at) {
                std::string bytes = plain;
                bytes.insert(at, special);
                ASSERT_TRUE(formsAgree(bytes)) << length << " at " << at;
            }
    }
}

} // namespace
