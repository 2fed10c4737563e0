/*
 * Turns arbitrary bytes into text for two outputs, one with escapes and one where invalid bytes
 * are replaced. Both loops copy runs of unchanged ASCII whole and ask utf8SequenceAt about the
 * byte that ends a run. An answer of 0 makes them deal with that single byte and try again at the
 * next; any other answer is the length to step over, so every turn moves forward. No state is kept
 * between calls.
 */
#include "text_escape.h"

namespace ci_inspect {
namespace {

// Valid code points that move the cursor to another line or reorder what a
// terminal shows, and so are shown as their bytes.
bool shownAsBytes(uint32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f) || codePoint == 0x2028 ||
           codePoint == 0x2029 || (codePoint >= 0x202a && codePoint <= 0x202e) ||
           (codePoint >= 0x2066 && codePoint <= 0x2069);
}

// Both digits are written even for small values, so byte 7 becomes \x07.
void appendByte(std::string &out, unsigned char byte) {
    static const char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xf];
}

// Printable ASCII other than the backslash (and the quote when quoting)
// stands for itself: the usual text is copied in runs.
bool plainAscii(unsigned char byte, bool quote) {
    // A backslash copied as it is would make a typed \n look the same as an escaped line feed.
    return byte >= 0x20 && byte < 0x7f && byte != '\\' && !(quote && byte == '"');
}

void appendEscaped(std::string &out, std::string_view bytes, bool quote) {
    // Plain char may be signed, which would make bytes from 0x80 up negative in the comparisons
    // and shifts.
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    const size_t size = bytes.size();
    for (size_t at = 0; at < size;) {
        size_t run = at;
        while (run < size && plainAscii(data[run], quote))
            ++run;
        if (run != at) {
            out.append(bytes.data() + at, run - at);
            at = run;
            continue;
        }
        uint32_t codePoint = 0;
        const size_t length = utf8SequenceAt(data + at, size - at, &codePoint);
        if (length == 0) {
            // Only the one byte is consumed: in e2 28 the first becomes \xe2 and the second is
            // still read as a parenthesis.
            appendByte(out, data[at++]);
            continue;
        }
        // The short forms come before shownAsBytes, which also matches the line feed, carriage
        // return and tab.
        if (codePoint == '\\' || (quote && codePoint == '"')) {
            out += '\\';
            out += static_cast<char>(codePoint);
        } else if (codePoint == '\n') {
            out += "\\n";
        } else if (codePoint == '\r') {
            out += "\\r";
        } else if (codePoint == '\t') {
            out += "\\t";
        } else if (shownAsBytes(codePoint)) {
            // The bytes of the encoding are shown, not the code point: U+2028 becomes
            // \xe2\x80\xa8.
            for (size_t i = 0; i < length; ++i)
                appendByte(out, data[at + i]);
        } else {
            out.append(bytes.data() + at, length);
        }
        at += length;
    }
}

} // namespace

// The lead byte gives the length and top bits, and each later byte adds six: e2 82 ac goes from 2
// to 0x82 to 0x20ac. *codePoint is written only when the result is not 0.
size_t utf8SequenceAt(const unsigned char *data, size_t size, uint32_t *codePoint) {
    if (size == 0)
        return 0;
    const unsigned char lead = data[0];
    size_t length = 0;
    uint32_t value = 0;
    uint32_t least = 0; // the smallest code point of this length: shorter forms are invalid
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, value = lead & 0x1fu, least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, value = lead & 0x0fu, least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, value = lead & 0x07u, least = 0x10000;
    } else {
        // Bytes 80 to bf only continue a sequence, c0 and c1 could only start overlong forms, and
        // f5 upwards would pass U+10FFFF.
        return 0;
    }
    // Must precede the loop, which would otherwise read past the end of a sequence cut short.
    if (size < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((data[i] & 0xc0) != 0x80)
            return 0;
        value = (value << 6) | (data[i] & 0x3fu);
    }
    // The lead byte alone does not rule these out: e0 80 80 gives 0, ed a0 80 gives the surrogate
    // 0xd800, and f4 90 80 80 gives 0x110000.
    if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    *codePoint = value;
    return length;
}

void appendEscapedText(std::string &out, std::string_view bytes) {
    appendEscaped(out, bytes, false);
}

void appendQuotedText(std::string &out, std::string_view bytes) {
    out += '"';
    appendEscaped(out, bytes, true);
    out += '"';
}

std::string escapedText(std::string_view bytes) {
    std::string out;
    // Enough when nothing is escaped; escapes make the string grow further.
    out.reserve(bytes.size());
    appendEscaped(out, bytes, false);
    return out;
}

std::string quotedText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 2);
    appendQuotedText(out, bytes);
    return out;
}

void appendValidUtf8(std::string &out, std::string_view bytes) {
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    for (size_t at = 0; at < bytes.size();) {
        size_t run = at;
        // Control characters pass unchanged here, unlike in appendEscaped.
        while (run < bytes.size() && data[run] < 0x80)
            ++run;
        if (run != at) {
            out.append(bytes.data() + at, run - at);
            at = run;
            continue;
        }
        uint32_t codePoint = 0;
        const size_t length = utf8SequenceAt(data + at, bytes.size() - at, &codePoint);
        if (length == 0) {
            out += "\xef\xbf\xbd"; // U+FFFD
            ++at;
        } else {
            out.append(bytes.data() + at, length);
            at += length;
        }
    }
}

std::string validUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    appendValidUtf8(out, bytes);
    return out;
}

} // namespace ci_inspect
