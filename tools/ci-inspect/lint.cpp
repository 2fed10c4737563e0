/*
 * Warns where the compiler library will reject a loaded binary or read it differently from what
 * its text suggests. lintBinary runs the checks in a fixed order, stack sizes, kernel info,
 * attributes and copied sections, and each appends to the same vector of warnings. The argument
 * and attribute checks repeat the library's reading step by step so that they can name a cause,
 * and use the library's own results from LibraryReading where these fit. stackTextFault also
 * serves the rejection diagnosis in inspect.cpp, so both give the same verdict on a stack-size
 * text.
 */
#include "lint.h"

#include <cctype>

#include "attributes.h"
#include "device_elf.h"
#include "inspect.h"
#include "names.h"
#include "tarn_ci_compiler.h"

namespace ci_inspect {
namespace {

// Compares plain ASCII values, so the locale plays no part and a byte above 0x7f, which may be
// negative as a char, is simply not a digit.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string describeChar(char c) {
    switch (c) {
    case '\r':
        return "a carriage return";
    case '\n':
        return "a line feed";
    case ' ':
        return "a blank";
    case '\t':
        return "a tab";
    case '+':
        return "a sign ('+')";
    case '-':
        return "a sign ('-')";
    default:
        break;
    }
    // Taken as unsigned so that a high byte prints as 0xff and not as a negative number. Only 0x21
    // to 0x7e are shown as characters; control bytes and high bytes appear in hex.
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7f) return std::string("the character '") + c + "'";
    return "the byte " + hex(u);
}

Warning located(const char *kind, const RawSection &section, uint64_t offset, uint64_t length,
                std::string message) {
    Warning warning;
    warning.kind = kind;
    warning.section = section.name;
    warning.located = true;
    warning.offset = offset;
    warning.length = length;
    // The bytes are quoted only when the whole range lies inside the section; otherwise the
    // warning keeps its offset and length but carries no bytes.
    if (offset + length <= section.bytes.size())
        warning.bytes = hexBytes(section.bytes.data() + offset, length);
    warning.message = std::move(message);
    return warning;
}

// For findings with no byte to point at, such as a missing section: located, offset and length
// keep their defaults.
Warning unlocated(const char *kind, const std::string &section, std::string message) {
    Warning warning;
    warning.kind = kind;
    warning.section = section;
    warning.message = std::move(message);
    return warning;
}

// A section the service reports with a size but no bytes.
bool sizeWithoutBytes(const RawSection &section, std::vector<Warning> *out, const char *effect) {
    // True means that a warning was added and that there are no contents to examine, so the caller
    // should stop. An absent section gives false, and whether that deserves a warning is left to
    // the caller.
    if (!section.present || section.hasBytes) return false;
    out->push_back(unlocated("no-bytes", section.name,
                             "has a size of " + std::to_string(section.size) +
                                 " bytes but no bytes in the file (a NOBITS section); " + effect));
    return true;
}

// Gives at most one warning for each stack section: missing, without bytes or with a faulty text,
// in that order, since each test needs the one before it to have passed.
void lintStack(const RawSection &section, const char *core, std::vector<Warning> *out) {
    if (!section.present) {
        out->push_back(unlocated("stack-missing", section.name,
                                 std::string("no such section: the ") + core +
                                     " stack size is missing, and the library rejects the binary "
                                     "without a message"));
        return;
    }
    if (sizeWithoutBytes(section, out,
                         "the library finds no stack-size text and rejects the "
                         "binary without a message"))
        return;
    size_t at = 0, length = 0;
    std::string fault = stackTextFault(section.text(), &at, &length);
    if (fault.empty()) return;
    out->push_back(located("stack-text", section, at, length,
                           std::string("the ") + core + " stack-size text " +
                               quoted(section.text()) + " " + fault +
                               "; the library rejects the binary (its message: \"" + core +
                               " stack size : ... is not a decimal integer\")"));
}

// The library's reading of one argument token, redone here so that the lint
// can say why a token comes out as it does.
struct TokenReading {
    uint64_t word = 0;
    std::string whyUnknown; // set when the word carries CI_TY_UNKNOWN
    std::string whyNoBits;  // set for a 'j' width other than 64
};

// Builds the word from three independent parts: the first character gives the kind, the first
// digit run the width, and the last character pointer or by value. So "u32p" gives CI_TY_UNSIGNED,
// CI_TY_INT32 and CI_TY_POINTER together.
TokenReading readToken(const std::string &token, bool first) {
    TokenReading reading;
    // Has to come first, as the code below takes the token's first and last characters without
    // asking whether there are any.
    if (token.empty()) {
        reading.word = CI_TY_UNKNOWN | CI_TY_BY_VALUE;
        reading.whyUnknown = first ? "the token is empty (the text starts with a comma)"
                                   : "the token is empty (two commas in a row)";
        return reading;
    }
    const char kind = token[0];
    uint64_t word = 0;
    // 's' and 'j' add no bit here: 's' differs from 'u' only by lacking CI_TY_UNSIGNED, and 'j'
    // gets its bit from the width.
    if (kind == 'f') {
        word = CI_TY_FLOAT;
    } else if (kind == 'u') {
        word = CI_TY_UNSIGNED;
    } else if (kind != 's' && kind != 'j') {
        // An unknown kind does not end the reading, because the width and the pointer marker still
        // add their bits to the word.
        word = CI_TY_UNKNOWN;
        if (isBlank(kind))
            reading.whyUnknown = "it begins with " + describeChar(kind) +
                                 ", so its kind letter is that blank" +
                                 (first ? "" : " (a blank after the comma?)");
        else if (isDigit(kind))
            reading.whyUnknown = std::string("it begins with a digit, so its kind letter is '") +
                                 kind + "': the kind letter (f, j, s or u) must come first";
        else if (kind == 'h')
            reading.whyUnknown = "the library marks every token of kind 'h' unknown "
                                 "(h32 also gets CI_TY_H32)";
        else if (static_cast<unsigned char>(kind) >= 0x21 &&
                 static_cast<unsigned char>(kind) < 0x7f)
            reading.whyUnknown = std::string("the kind letter '") + kind +
                                 "' is not one the library knows (f, j, s, u)";
        else
            reading.whyUnknown = "it begins with " + describeChar(kind) +
                                 ", not a kind letter the library knows (f, j, s, u)";
    }
    // The width: the leftmost run of the digits 1 to 9.
    size_t start = 0;
    while (start < token.size() && !(token[start] >= '1' && token[start] <= '9')) ++start;
    // The run may start anywhere in the token, and whatever stands before it is skipped: "s08" has
    // width 8 and "fx32" has width 32, both accepted.
    size_t end = start;
    while (end < token.size() && token[end] >= '1' && token[end] <= '9') ++end;
    if (start == token.size()) {
        word |= CI_TY_UNKNOWN;
        // An unknown kind letter has already given its reason, which is the better one to show, so
        // a missing width does not replace it.
        if (reading.whyUnknown.empty()) reading.whyUnknown = "it has no width (no digit 1 to 9)";
    } else {
        std::string run = token.substr(start, end - start);
        // The length is tested first because std::stoull throws when a value does not fit. Ten
        // digits fit in 64 bits, so the second test can convert them and compare: "2147483648" is
        // too large, "2147483647" is not.
        bool tooLong = run.size() > 10 || std::stoull(run) > 2147483647ULL;
        // 0 stands for an unreadable width and equals none of the known ones, so such a token
        // falls into the mismatch branches below.
        uint64_t width = tooLong ? 0 : std::stoull(run);
        // A 0 ends the run: "u10" has width 1.
        size_t span = start;
        while (span > 0 && token[span - 1] == '0') --span;
        // Widens the run over the zeros before it and all digits after it, so that the message can
        // show the number as its writer sees it. For "s105" the run is "1" but the digits are
        // "105", and the message says that \"105\" reads as 1.
        size_t spanEnd = end;
        while (spanEnd < token.size() && isDigit(token[spanEnd])) ++spanEnd;
        std::string digits = token.substr(span, spanEnd - span);
        std::string widthText = digits == run ? "width " + run
                                              : "width " + run +
                                                    " (the width is the first run of "
                                                    "the digits 1 to 9, so \"" +
                                                    digits + "\" reads as " + run + ")";
        if (tooLong) widthText = "width " + run + ", too large to read";
        if (kind == 'f') {
            if (width != 32) {
                word |= CI_TY_UNKNOWN;
                reading.whyUnknown = widthText + " is not one the library knows for 'f' (only 32)";
            }
        } else if (kind == 's' || kind == 'u') {
            static const uint64_t kBits[] = {CI_TY_INT8, CI_TY_INT16, CI_TY_INT32, CI_TY_INT64};
            static const uint64_t kWidths[] = {8, 16, 32, 64};
            // Stays 0 when no width matches, which is what tells an unknown width from a known one
            // below.
            uint64_t bit = 0;
            for (int i = 0; i < 4; ++i)
                if (width == kWidths[i]) bit = kBits[i];
            if (bit) {
                word |= bit;
            } else {
                word |= CI_TY_UNKNOWN;
                reading.whyUnknown = widthText +
                                     std::string(" is not one the library knows for '") + kind +
                                     "' (8, 16, 32, 64)";
            }
        } else if (kind == 'h') {
            // No reason is set for other widths, as every 'h' token is already marked unknown
            // along with its reason.
            if (width == 32) word |= CI_TY_H32;
        } else if (kind == 'j') {
            // A wrong 'j' width does not set CI_TY_UNKNOWN, so the word alone would not show the
            // trouble. It goes into whyNoBits, which lintKernelInfo tests separately.
            if (width == 64)
                word |= CI_TY_J64;
            else
                reading.whyNoBits = widthText + " is not one the library knows for 'j' (only 64)";
        }
    }
    // Only the very last character counts: "u32p" is a pointer, while "u32p " with a blank after
    // it is passed by value.
    word |= token.back() == 'p' ? CI_TY_POINTER : CI_TY_BY_VALUE;
    reading.word = word;
    return reading;
}

// A token made up of blanks alone comes back empty, which the callers test before using its last
// character.
std::string trimmed(const std::string &token) {
    size_t begin = 0, end = token.size();
    while (begin < end && isBlank(token[begin])) ++begin;
    while (end > begin && isBlank(token[end - 1])) --end;
    return token.substr(begin, end - begin);
}

// Gives at most one warning for each argument, and none for a token that reads as it looks.
void lintKernelInfo(const RawView &raw, const LibraryReading &library, std::vector<Warning> *out) {
    const RawSection &section = raw.kernelInfo;
    if (sizeWithoutBytes(section, out, "the library rejects the binary without a message")) return;
    std::vector<Token> tokens = kernelInfoTokens(section.text());
    // The library's words can be matched to tokens only by position, so they are used when the
    // counts agree. Otherwise, as for a rejected binary, the words from readToken take their
    // place.
    bool haveWords = library.accepted && library.argumentWords.size() == tokens.size();
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token &token = tokens[i];
        TokenReading reading = readToken(token.text, i == 0);
        uint64_t word = haveWords ? library.argumentWords[i] : reading.word;
        std::string head = "argument " + std::to_string(i) + " " + quoted(token.text);
        std::string message;
        // The cases run from worst to mildest. An unrecognised word comes first because it may
        // also lack type bits or end in a blank, and its reason already covers the token.
        if (word & CI_TY_UNKNOWN) {
            message = head + " comes out unrecognised (" + hex(word) + ", CI_TY_UNKNOWN): " +
                      (reading.whyUnknown.empty() ? "the library does not recognise it"
                                                  : reading.whyUnknown);
        } else if (!reading.whyNoBits.empty() && !(word & ~(CI_TY_POINTER | CI_TY_BY_VALUE))) {
            // Reached only when the word holds nothing but its pointer or by-value bit, so a
            // library word that does carry type bits is not reported here.
            message = head + " gives the word " + hex(word) +
                      ", with no type bits: " + reading.whyNoBits + "; ciGetTySize gives 0";
        } else if (!token.text.empty() && isBlank(token.text.back()) &&
                   trimmed(token.text).size() && trimmed(token.text).back() == 'p' &&
                   !(word & CI_TY_POINTER)) {
            // The token reads without an error but not as written: trimmed, it ends in 'p', yet
            // the blank after it hides the marker.
            message = head + " is passed by value (" + hex(word) + "): it ends in " +
                      describeChar(token.text.back()) +
                      ", so its last character is not the pointer marker 'p'";
        } else {
            continue;
        }
        // Suggests the token without its outer blanks, but only if that changes it and the result
        // reads without complaint. " u32" is offered as "u32"; " x32" gets no suggestion, since
        // its kind letter would still be unknown.
        std::string fixed = trimmed(token.text);
        if (!fixed.empty() && fixed != token.text) {
            TokenReading better = readToken(fixed, i == 0);
            if (better.whyUnknown.empty() && better.whyNoBits.empty())
                message += "; " + quoted(fixed) + " would give " + hex(better.word);
        }
        // The length is that of the token as it stands, blanks included, so that the warning
        // covers the bytes that cause it.
        out->push_back(located("arg-token", section, token.offset, token.text.size(), message));
    }
}

std::string tagList(const std::vector<StandardAttribute> &attributes) {
    std::vector<std::string> parts;
    for (const StandardAttribute &attribute : attributes) {
        std::string part = "tag " + std::to_string(attribute.tag);
        std::string name = attributeTagName(attribute.tag);
        std::string value =
            attribute.isString ? quoted(attribute.text) : std::to_string(attribute.value);
        part += name.empty() ? " = " + value : " (" + name + ") = " + value;
        part += " at byte " + std::to_string(attribute.offset);
        parts.push_back(part);
    }
    return join(parts, ", ");
}

// Compares two readings of the same bytes: the library's walk, which starts at byte 0, and the
// standard layout, which has a header before its attributes. Where they part, the message says
// what the library misses, invents or takes for a number.
void lintAttributes(const RawView &raw, const LibraryReading &library, std::vector<Warning> *out) {
    const RawSection &section = raw.attributes;
    const uint8_t *data = section.bytes.data();
    const size_t size = section.bytes.size();
    LibraryWalk walk = walkLikeLibrary(data, size);
    std::string cutNote;
    if (walk.cutOff)
        cutNote = "; the entry at byte " + std::to_string(walk.cutOffset) +
                  " runs past the section's end, so the walk stops there";
    // Set by the two broader warnings, so that a cut-off walk gets a warning of its own only when
    // neither of them was given.
    bool warned = false;

    StandardLayout layout = readStandardLayout(data, size);
    if (layout.detected) {
        // Attributes that the standard reading finds but the walk does not. An entry counts as the
        // same one only if both its offset and its tag agree.
        std::vector<StandardAttribute> unseen;
        for (const StandardAttribute &attribute : layout.attributes) {
            bool seen = false;
            for (const WalkEntry &entry : walk.entries)
                seen = seen || (entry.offset == attribute.offset && entry.tag == attribute.tag);
            if (!seen) unseen.push_back(attribute);
        }
        std::vector<std::string> header, phantom, retyped;
        uint64_t headerEnd = 0;
        for (const WalkEntry &entry : walk.entries) {
            // An entry that starts before the first attribute is header bytes taken for a tag. The
            // last such entry leaves its end in headerEnd: with attributes from byte 16 and a last
            // header entry from 12 to 20, the walk has run 4 bytes into them.
            if (entry.offset < layout.firstAttribute) {
                header.push_back("tag " + std::to_string(entry.tag) + " at byte " +
                                 std::to_string(entry.offset));
                headerEnd = entry.end;
            }
            const StandardAttribute *same = nullptr;
            for (const StandardAttribute &attribute : layout.attributes)
                if (entry.offset == attribute.offset && entry.tag == attribute.tag)
                    same = &attribute;
            // Only kept entries matter here, as the others do not reach the library's result. A
            // header entry with a kept tag is listed both in the header and here.
            if (entry.kept && !same)
                phantom.push_back("tag " + std::to_string(entry.tag) + " = " +
                                  std::to_string(entry.value) + " at byte " +
                                  std::to_string(entry.offset));
            if (entry.kept && same && same->isString)
                retyped.push_back("the string " + quoted(same->text) + " of tag " +
                                  std::to_string(entry.tag) + " as the number " +
                                  std::to_string(entry.value));
        }
        std::string message =
            "the section is in the standard attribute layout (format version 'A', vendor " +
            quoted(layout.vendor) + ", attributes from byte " +
            std::to_string(layout.firstAttribute) +
            "), but the library reads entries from byte 0: it reads the header as entries (" +
            join(header, ", ") + ")";
        if (headerEnd > layout.firstAttribute)
            message += ", the last of which runs on to byte " + std::to_string(headerEnd);
        // With no attributes at all unseen is empty too, so this case has to be tested before the
        // one that says every tag was seen.
        if (layout.attributes.empty())
            message += "; a standard reading finds no complete attribute";
        else if (unseen.empty())
            message += "; every tag of a standard reading is also seen by the library's walk, but "
                       "only because the header's string skips happen to end in step";
        else
            message += "; a standard reading finds " + tagList(unseen) +
                       ", which the library's walk does not see";
        if (!phantom.empty())
            message += "; the walk records " + join(phantom, ", ") +
                       ", which a standard reading does not find";
        if (!retyped.empty()) message += "; the library reads " + join(retyped, ", ");
        if (!layout.problem.empty())
            message += " (standard reading stopped: " + layout.problem + ")";
        out->push_back(
            located("attr-standard-layout", section, 0, layout.firstAttribute, message + cutNote));
        warned = true;
    }

    // Both conditions are needed: the all-ones word is put down to missing attributes only when
    // the walk kept no tag either.
    if (library.exeInfo == ~0ULL && !walk.keptAny()) {
        const char *effect =
            "so the flag word is all ones (0xffffffffffffffff): every CI_EXFB bit "
            "reads as set, CI_EXFB_HAS_ASYNC_COPY included, and asyncCopySize is 8";
        if (!section.present)
            out->push_back(unlocated("no-attributes", section.name,
                                     std::string("no such section: the binary has no build "
                                                 "attributes, ") +
                                         effect));
        else if (size == 0)
            out->push_back(unlocated("no-attributes", section.name,
                                     std::string(section.hasBytes ? "the section is empty, "
                                                                  : "the section has no bytes, ") +
                                         effect));
        else
            out->push_back(located("no-attributes", section, 0, size,
                                   std::string("the library's walk finds none of the tags it keeps "
                                               "(8, 9, 116 to 123), ") +
                                       effect + cutNote));
        warned = true;
    }
    // The walk can stop at a cut-off entry while the rest of the section reads normally. The range
    // runs from that entry to the section's end, which is what the library leaves unread.
    if (!warned && walk.cutOff)
        out->push_back(located("attr-cut-off", section, walk.cutOffset, size - walk.cutOffset,
                               "the entry at byte " + std::to_string(walk.cutOffset) +
                                   " runs past the section's end: the library's walk stops there "
                                   "and drops it"));
}

} // namespace

// Returns an empty string for a good text and leaves *at and *length alone then, so callers set
// them beforehand. For "1024\r\n" the line feed is dropped and the carriage return at byte 4 is
// reported, with the hint about a CRLF ending.
std::string stackTextFault(const std::string &bytes, size_t *at, size_t *length) {
    std::string text = bytes;
    // Only the end is cut, so an index into text is also an offset into bytes. Of two final line
    // feeds the first one stays and is reported below.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty()) {
        *at = 0;
        *length = bytes.size();
        return std::string(bytes.empty() ? "is empty" : "holds only a line feed") +
               ", so the library has no value to read";
    }
    for (size_t i = 0; i < text.size(); ++i) {
        // Signs and blanks are faults like any other character, so " 64" and "+64" both fail at
        // byte 0.
        if (isDigit(text[i])) continue;
        *at = i;
        *length = 1;
        std::string where = " at byte " + std::to_string(i);
        if (text[i] == '\r' && i + 1 == text.size()) where += " (a CRLF line ending?)";
        if (text[i] == '\n') where += " (only one final line feed is dropped)";
        return "holds " + describeChar(text[i]) + where +
               ", and the library reads only the digits 0 to 9 and one final line feed";
    }
    // Leading zeros are accepted. The limit is tested after each digit, so value never passes
    // 21474836479 and cannot overflow, however long the text is.
    uint64_t value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > 2147483647ULL) {
            *at = 0;
            *length = text.size();
            return "is above 2147483647, the largest stack size the library reads";
        }
    }
    return {};
}

std::vector<Warning> lintBinary(const RawView &raw, const LibraryReading &library) {
    std::vector<Warning> warnings;
    // Without a loaded file there are no sections to judge, and the empty list here does not mean
    // that the binary is in order.
    if (!raw.loaded) return warnings;
    lintStack(raw.stackRv, "SPU", &warnings);
    lintStack(raw.stackVcu, "VCU", &warnings);
    lintStack(raw.stackVpu, "VPU", &warnings);
    lintKernelInfo(raw, library, &warnings);
    lintAttributes(raw, library, &warnings);
    // These sections may be absent without a warning; only one that has a size but no bytes is
    // reported.
    for (const RawSection &section : raw.copied)
        sizeWithoutBytes(section, &warnings,
                         "the library cannot copy it and rejects the binary without a message");
    return warnings;
}

} // namespace ci_inspect
