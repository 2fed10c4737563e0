// The one way text taken from outside (a file name, a byte of a binary) is
// shown: in text output it can neither start nor end a line nor reach the
// terminal as a control sequence; in JSON it is valid UTF-8.
//
// Text: printable ASCII and valid UTF-8 code points as they are; a backslash
// as \\; a line feed, carriage return and tab as \n, \r and \t; every other
// byte of a C0 control, DEL, a C1 control (U+0080 to U+009F), a line or
// paragraph separator (U+2028, U+2029), a bidirectional embedding, override
// or isolate (U+202A to U+202E, U+2066 to U+2069), and every byte that is not
// part of valid UTF-8, as \xHH (lowercase hex).
// JSON: valid UTF-8 as it is; each byte that is not part of valid UTF-8
// becomes U+FFFD (the JSON writer escapes the controls itself).
// Valid UTF-8 is the shortest form of a code point up to U+10FFFF that is
// not a surrogate.
#ifndef CI_INSPECT_TEXT_ESCAPE_H
#define CI_INSPECT_TEXT_ESCAPE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ci_inspect {

// The length (1 to 4) of the valid UTF-8 sequence at the start of
// [data, data + size), with its code point in *codePoint; 0 when the first
// byte does not start one (or size is 0).
size_t utf8SequenceAt(const unsigned char *data, size_t size, uint32_t *codePoint);

// The text form of `bytes`, as above (appended to `out`, or returned).
void appendEscapedText(std::string &out, std::string_view bytes);
std::string escapedText(std::string_view bytes);

// The text form between double quotes, a double quote inside as \".
void appendQuotedText(std::string &out, std::string_view bytes);
std::string quotedText(std::string_view bytes);

// The JSON form: valid UTF-8, each invalid byte as U+FFFD.
void appendValidUtf8(std::string &out, std::string_view bytes);
std::string validUtf8(std::string_view bytes);

} // namespace ci_inspect

#endif
