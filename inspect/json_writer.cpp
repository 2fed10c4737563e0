/*
 * Builds JSON text at the end of a string buffer, with no tree in between. Each key, value and
 * opening bracket first goes through separate(), which decides on a comma from what earlier calls
 * left: the key flag, the depth and one bit per level. Callers must therefore nest their calls as
 * the document nests.
 */
#include "json_writer.h"

#include <cstring>

#include "names.h"
#include "text_escape.h"

namespace ci_inspect {
namespace {

// Without the cast, a signed char of 0x80 or above would be negative and count as a control
// character.
bool escapedInJson(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
}

void appendJsonEscape(std::string &out, char c) {
    static const char kDigits[] = "0123456789abcdef";
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        break;
    }
    out += "\\u00";
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[c & 0xf];
}

} // namespace

void appendJsonString(std::string &out, std::string_view text) {
    // Printable ASCII without a quote or backslash, as member names and most
    // values are, stands for itself: one append, quotes included.
    char quoted[64];
    // The two quotes count too, so texts of up to 62 bytes qualify.
    if (text.size() + 2 <= sizeof quoted) {
        size_t plain = 0;
        while (plain < text.size() && !escapedInJson(text[plain]) &&
               static_cast<unsigned char>(text[plain]) < 0x80)
            ++plain;
        if (plain == text.size()) {
            quoted[0] = '"';
            if (!text.empty()) // an empty view may have no data at all
                std::memcpy(quoted + 1, text.data(), text.size());
            quoted[text.size() + 1] = '"';
            out.append(quoted, text.size() + 2);
            return;
        }
    }
    out += '"';
    // The text is made valid UTF-8 first, by the one convention of
    // text_escape.h; most texts then need no escape at all.
    const size_t start = out.size();
    appendValidUtf8(out, text);
    size_t at = start;
    while (at < out.size() && !escapedInJson(out[at]))
        ++at;
    if (at < out.size()) {
        // The tail is copied first because escapes are longer than their characters and would
        // overwrite text not yet read.
        const std::string rest = out.substr(at);
        out.resize(at);
        for (const char c : rest) {
            if (escapedInJson(c))
                appendJsonEscape(out, c);
            else
                out += c;
        }
    }
    out += '"';
}

std::string jsonString(std::string_view text) {
    std::string out;
    appendJsonString(out, text);
    return out;
}

void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // The depth must stay below 64, the number of bits in filled_; a wider shift is undefined.
    const uint64_t bit = uint64_t{1} << depth_;
    if (filled_ & bit)
        out_ += ',';
    filled_ |= bit;
}

void JsonWriter::open(char bracket) {
    separate();
    out_ += bracket;
    ++depth_;
    // An earlier sibling may have left this level's bit set: in [[1],[2]] the 2 would otherwise
    // get a comma.
    filled_ &= ~(uint64_t{1} << depth_);
}

void JsonWriter::close(char bracket) {
    --depth_;
    out_ += bracket;
}

void JsonWriter::key(const char *name) {
    separate();
    appendJsonString(out_, name);
    out_ += ':';
    afterKey_ = true;
}

void JsonWriter::string(std::string_view text) {
    separate();
    appendJsonString(out_, text);
}

void JsonWriter::number(uint64_t value) {
    separate();
    appendNumber(out_, value);
}

void JsonWriter::number(int64_t value) {
    separate();
    appendNumber(out_, value);
}

void JsonWriter::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
}

void JsonWriter::null() {
    separate();
    out_ += "null";
}

} // namespace ci_inspect
