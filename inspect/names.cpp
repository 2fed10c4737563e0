/*
 * Formats numbers, raw bytes and bit masks as the short strings that reports print. The digit
 * table serves both the number and the byte forms, and the functions returning std::string own
 * their result, while hexText only lends a view.
 */
#include "names.h"

#include "text_escape.h"

namespace ci_inspect {
namespace {

const char kHexDigits[] = "0123456789abcdef";

} // namespace

std::vector<std::string> typeWordBits(uint64_t word) {
    std::vector<std::string> names;
    forEachTypeWordBit(word, [&names](std::string_view name) { names.emplace_back(name); });
    return names;
}

// The view points into the caller's buffer, so it must not outlive that array or its next use. For
// 0x1c the loop stores c, then 1, and the prefix goes in front.
std::string_view hexText(uint64_t value, HexBuffer &buffer) {
    // Digits from the end of the buffer back, then the prefix before them.
    char *at = buffer + sizeof buffer;
    // Testing after the first digit makes zero come out as 0x0 rather than a bare prefix.
    do {
        *--at = kHexDigits[value & 0xf];
        value >>= 4;
    } while (value);
    *--at = 'x';
    *--at = '0';
    return std::string_view(at, static_cast<size_t>(buffer + sizeof buffer - at));
}

std::string hex(uint64_t value) {
    HexBuffer buffer;
    return std::string(hexText(value, buffer));
}

std::string hexBytes(const uint8_t *data, size_t size, size_t limit) {
    std::string out;
    size_t shown = size < limit ? size : limit;
    // Three characters a byte cover two digits and a space; the length note below may still grow
    // the string.
    out.reserve(shown * 3);
    for (size_t i = 0; i < shown; ++i) {
        if (i)
            out += ' ';
        out += kHexDigits[data[i] >> 4];
        out += kHexDigits[data[i] & 0xf];
    }
    if (shown < size)
        out += " ... (" + std::to_string(size) + " bytes)";
    return out;
}

std::string quoted(std::string_view bytes) {
    return quotedText(bytes);
}

std::string join(const std::vector<std::string> &parts, const char *separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

} // namespace ci_inspect
