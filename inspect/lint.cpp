/*
 * Turns the sections of a binary, and readings already made of them, into warnings that say in
 * words what the library makes of each oddity. lintBinary runs the checks one after another over a
 * shared list, so their order is the order of the warnings. Each check compares what the bytes
 * look like with what the library reads from them, and builds its text from the tables the
 * library's own decoding uses, such as the kind rows and the stack-text endings. Nothing is
 * changed in the binary; suggested corrections appear only as words in a message.
 */
#include "lint.h"

#include <algorithm>
#include <cctype>

#include "attributes.h"
#include "decode/argument_kinds.h"
#include "decode/kernel_sections.h"
#include "decode/signature_tokens.h"
#include "decode/stack_text.h"
#include "device_elf.h"
#include "names.h"
#include "section_readings.h"
#include "tarn_ci_compiler.h"

namespace ci_inspect {
namespace {

// Compares ranges directly, so the answer does not depend on the locale and a negative char is a
// valid argument, which it is not for std::isdigit.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Names a character so that it can be seen in a message: blanks and signs in words, other
// printable ASCII in quotes, and the rest as a hex byte.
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
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7f)
        return std::string("the character '") + c + "'";
    return "the byte " + hex(u);
}

// The line endings a stack-size text may end in, in words.
std::string stackTextEndingWords() {
    // The names come from the table of accepted endings, so the messages follow that table when it
    // changes.
    std::vector<std::string> names;
    for (size_t e = 0; e < ci_compiler::kLinkedStackTextEndings.count; ++e)
        names.push_back(ci_compiler::kLinkedStackTextEndings.endings[e].name);
    return join(names, " or ");
}

// A warning about a byte range, with the offset counted from the start of the section.
Warning located(const char *kind, const RawSection &section, uint64_t offset, uint64_t length,
                std::string message) {
    Warning warning;
    warning.kind = kind;
    warning.section = section.name;
    warning.located = true;
    warning.offset = offset;
    warning.length = length;
    // The bytes are quoted only when the whole range lies inside the section; otherwise the
    // warning keeps its offset and length but shows no bytes.
    if (offset + length <= section.bytes.size())
        warning.bytes = hexBytes(section.bytes.data() + offset, length);
    warning.message = std::move(message);
    return warning;
}

// For a finding with no byte range to point at, such as a missing section or a size.
Warning unlocated(const char *kind, const std::string &section, std::string message) {
    Warning warning;
    warning.kind = kind;
    warning.section = section;
    warning.message = std::move(message);
    return warning;
}

// A section the service reports with a size but no bytes.
bool sizeWithoutBytes(const RawSection &section, std::vector<Warning> *out, const char *effect) {
    // False for an absent section as well, so a caller that cares about absence must test for it
    // separately. True means a warning was added and there are no contents left to check.
    if (!section.present || section.hasBytes)
        return false;
    out->push_back(unlocated("no-bytes", section.name,
                             "has a size of " + std::to_string(section.size) +
                                 " bytes but no bytes in the file (a NOBITS section); " + effect));
    return true;
}

// Gives at most one warning per stack section: missing, without bytes, or holding a text the
// library does not read. Each case returns before the next, which depends on it.
void lintStack(const RawSection &section, const ci_compiler::StackSizeRow &stack,
               const ToolReading &tool, std::vector<Warning> *out) {
    const char *core = stack.core;
    if (!section.present) {
        out->push_back(unlocated("stack-missing", section.name,
                                 "no such section: the " + std::string(core) +
                                     " stack size is missing, and the library rejects the binary "
                                     "without a message"));
        return;
    }
    if (sizeWithoutBytes(section, out,
                         "the library finds no stack-size text and rejects the "
                         "binary without a message"))
        return;
    const std::string text(section.text());
    // stackTextFault sets these two only when it finds a fault, and they are used only then.
    size_t at = 0, length = 0;
    std::string fault = stackTextFault(text, &at, &length);
    if (fault.empty())
        return;
    // The line the library writes, as it writes it (less its line feed).
    const ci_compiler::StackTextCheck check = ci_compiler::checkStackText(text.data(), text.size());
    // textSize leaves out the accepted final ending, so the message quotes the value without it.
    // The suffix is built with an explicit size rather than up to a terminator.
    const std::string message =
        stack.messagePrefix + text.substr(0, check.textSize) +
        std::string(ci_compiler::kBadStackSizeSuffix, ci_compiler::kBadStackSizeWordsSize);
    // The library writes the message of the first bad text only, and none
    // when it refuses the binary before it reads the texts.
    const bool reported = tool.refusal.reason == ci_compiler::KernelRefusal::BadStackText &&
                          tool.refusal.section == stack.section;
    // Both the reason and the section must match: with two bad stack texts, only the one the
    // refusal names is described as reported, and the other is said to be hidden behind the
    // earlier refusal.
    const std::string effect =
        reported ? "; the library rejects the binary with the message " + quoted(message)
                 : "; the library would reject the binary with the message " + quoted(message) +
                       ", but refuses it first: " + tool.rejection;
    out->push_back(located("stack-text", section, at, length,
                           "the " + std::string(core) + " stack-size text " + quoted(text) + " " +
                               fault + effect));
}

// Why the decoding layer reads one argument token as it does, so that the
// lint can say why a token comes out as it does.
struct TokenReading {
    // The word and the pointer flag are copied from the reading; the two reasons are worked out by
    // explainToken, which sets at most one of them. Both stay empty when there is nothing to
    // explain.
    uint64_t word = 0;
    bool pointer = false;
    std::string whyUnknown; // set when the word carries CI_TY_UNKNOWN
    std::string whyNoBits;  // set for a width that gives no type bits ('j' other than 64)
};

// What the kind rows say about a token's first character: its base bits,
// the widths it knows (smallest first) and the bits the smallest one adds.
struct KindRules {
    uint64_t base = 0;
    std::vector<unsigned> widths;
    // Stays 0 when the kind has no widths, so test `widths` before using it.
    uint64_t namedBits = 0;
};

// A letter without a row gets no widths and no named bits, only the base bits shared by all other
// kinds.
KindRules kindRules(char kind) {
    KindRules rules;
    const ci_compiler::ArgumentKindRow *row = ci_compiler::argumentKindRow(kind);
    if (!row) {
        rules.base = ci_compiler::kOtherKindBits;
        return rules;
    }
    rules.base = row->baseBits;
    // Sorts a copy, since the table is shared and its order is not relied on. Sorting the full
    // entries keeps each width with its bits, so that widths[0] supplies both the smallest width
    // and namedBits.
    std::vector<ci_compiler::ArgumentWidth> widths(row->widths, row->widths + row->widthCount);
    std::sort(widths.begin(), widths.end(),
              [](const ci_compiler::ArgumentWidth &a, const ci_compiler::ArgumentWidth &b) {
                  return a.width < b.width;
              });
    for (const ci_compiler::ArgumentWidth &width : widths)
        rules.widths.push_back(width.width);
    if (!widths.empty())
        rules.namedBits = widths[0].bits;
    return rules;
}

// The kind letters whose tokens can be recognised, in alphabetical order.
std::vector<std::string> knownKinds() {
    // A row whose base bits already carry CI_TY_UNKNOWN is left out: its letter has rules, but no
    // width can make its tokens recognised, so it must not be offered as a valid choice.
    std::vector<std::string> kinds;
    for (const ci_compiler::ArgumentKindRow &kind : ci_compiler::kArgumentKinds)
        if (!(kind.baseBits & CI_TY_UNKNOWN))
            kinds.push_back(std::string(1, kind.letter));
    std::sort(kinds.begin(), kinds.end());
    return kinds;
}

// Worded to stand inside brackets: a single width 32 gives "only 32", while 8 and 16 give "8, 16".
std::string widthList(const std::vector<unsigned> &widths) {
    if (widths.size() == 1)
        return "only " + std::to_string(widths[0]);
    std::vector<std::string> parts;
    parts.reserve(widths.size());
    for (unsigned width : widths)
        parts.push_back(std::to_string(width));
    return join(parts, ", ");
}

// `reading` is the decoding layer's reading of `token`.
TokenReading explainToken(std::string_view token, const ci_compiler::SignatureToken &reading,
                          bool first) {
    // The causes are tried in the order the token is read: empty text, kind letter, missing width,
    // unknown width. The first that applies is kept, because a bad kind letter makes remarks about
    // the width pointless.
    TokenReading why;
    why.word = reading.word;
    why.pointer = reading.pointer;
    if (token.empty()) {
        why.whyUnknown = first ? "the token is empty (the text starts with a comma)"
                               : "the token is empty (two commas in a row)";
        return why;
    }
    const char kind = token[0];
    // The kind's rules are only needed to explain a token that is not read
    // as it looks; most tokens are, and never build them.
    if (reading.kindBits & CI_TY_UNKNOWN) {
        // The tests below go from the special to the general. Blanks and digits come first because
        // they suggest a misplaced character rather than a wrong letter; then letters that have a
        // row but stay unknown; then other printable characters, and last the unprintable bytes.
        const KindRules rules = kindRules(kind);
        // The known kinds' list, only for the explanations that name them.
        if (isBlank(kind)) {
            why.whyUnknown = "it begins with " + describeChar(kind) +
                             ", so its kind letter is that blank" +
                             (first ? "" : " (a blank after the comma?)");
        } else if (isDigit(kind)) {
            // The last letter is split off to follow "or", so a, b and c read as "a, b or c". This
            // needs at least one known kind: end() - 1 and back() are undefined on an empty list.
            const std::vector<std::string> kinds = knownKinds();
            why.whyUnknown = std::string("it begins with a digit, so its kind letter is '") + kind +
                             "': the kind letter (" + join({kinds.begin(), kinds.end() - 1}, ", ") +
                             " or " + kinds.back() + ") must come first";
        } else if (reading.kindRow != 0 && !rules.widths.empty()) {
            // A letter with rules of its own that still marks every token unknown.
            why.whyUnknown = std::string("the library marks every token of kind '") + kind +
                             "' unknown (" + kind + std::to_string(rules.widths[0]) +
                             " also gets " + join(typeWordBits(rules.namedBits), "|") + ")";
        } else if (static_cast<unsigned char>(kind) >= 0x21 &&
                   static_cast<unsigned char>(kind) < 0x7f) {
            // The range 0x21 to 0x7e is what can be put between quotes as it is.
            why.whyUnknown = std::string("the kind letter '") + kind +
                             "' is not one the library knows (" + join(knownKinds(), ", ") + ")";
        } else {
            // Control characters and bytes from 0x7f up arrive here, and describeChar spells them
            // out instead of putting them raw into the message.
            why.whyUnknown = "it begins with " + describeChar(kind) +
                             ", not a kind letter the library knows (" + join(knownKinds(), ", ") +
                             ")";
        }
    }
    // Without a run there are no offsets to work with below, so this must return. A reason already
    // found for the kind letter is kept.
    if (!reading.hasRun) {
        if (why.whyUnknown.empty())
            why.whyUnknown = "it has no width (no digit 1 to 9)";
        return why;
    }
    // Either the width is fine or the kind letter has already been blamed; from here on the kind
    // is known and its width is not.
    if (reading.widthRecognised || (reading.kindBits & CI_TY_UNKNOWN))
        return why;
    // The digits around the run, to show where a 0 ends it ("u10" has width 1).
    // The reading's offsets are in the section; the token's text starts at its offset.
    const size_t start = reading.runOffset - reading.offset, end = start + reading.runLength;
    const std::string run(token.substr(start, reading.runLength));
    // Widens the run over neighbouring digits on both sides, which can only add zeros next to it.
    // For "u10" the run is "1" and the digits are "10"; for "u016" they are "16" and "016". The
    // message explains the rule only when the two differ.
    size_t span = start;
    while (span > 0 && isDigit(token[span - 1]))
        --span;
    size_t spanEnd = end;
    while (spanEnd < token.size() && isDigit(token[spanEnd]))
        ++spanEnd;
    const std::string digits(token.substr(span, spanEnd - span));
    const std::string widthText =
        digits == run
            ? "width " + run
            : "width " + run + " (the width is the first run of the digits 1 to 9, so \"" + digits +
                  "\" reads as " + run + ")";
    const std::string known = " is not one the library knows for '" + std::string(1, kind) + "' (" +
                              widthList(kindRules(kind).widths) + ")";
    // An unknown width shows in one of two ways: it sets CI_TY_UNKNOWN, or it adds nothing,
    // leaving a word with at most the pointer and by-value bits. If the word still has other bits,
    // neither reason is set.
    if (reading.widthBits & CI_TY_UNKNOWN)
        why.whyUnknown = widthText + known;
    else if (!(reading.word & ~(CI_TY_POINTER | CI_TY_BY_VALUE)))
        why.whyNoBits = widthText + known;
    return why;
}

// The reading of a token that is not in the section (a suggested fix);
// false for the empty text, which holds no token.
bool readToken(const std::string &token, ci_compiler::SignatureToken *reading) {
    // The offsets in this reading count from the start of `token` itself, not from a section, so
    // it must be paired with this same text in explainToken.
    return ci_compiler::readSignatureToken(token.data(), token.size(), 0, reading);
}

// Drops blanks at both ends only; blanks inside stay. A token of nothing but blanks becomes empty,
// which readToken then turns down.
std::string trimmed(std::string_view token) {
    size_t begin = 0, end = token.size();
    while (begin < end && isBlank(token[begin]))
        ++begin;
    while (end > begin && isBlank(token[end - 1]))
        --end;
    return std::string(token.substr(begin, end - begin));
}

// Goes through the argument tokens and warns of those that come out unrecognised, without type
// bits, or by value where a pointer seems meant. The reasons come from explainToken, the result
// from the library where it has one.
void lintKernelInfo(const RawView &raw, const LibraryReading &library,
                    const std::vector<Token> &tokens, std::vector<Warning> *out) {
    const RawSection &section = raw[ci_compiler::KernelSection::KernelInfo];
    if (sizeWithoutBytes(section, out, "the library rejects the binary without a message"))
        return;
    // The library's words are matched to tokens by index, so they are used only if it accepted the
    // binary and the counts agree. Otherwise the decoding layer's own word stands in for each
    // token.
    bool haveWords = library.accepted && library.argumentWords.size() == tokens.size();
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token &token = tokens[i];
        TokenReading reading = explainToken(token.text, token.reading, i == 0);
        uint64_t word = haveWords ? library.argumentWords[i] : reading.word;
        // Built only for a token that gets a warning.
        auto head = [&] { return "argument " + std::to_string(i) + " " + quoted(token.text); };
        // Filled by the by-value test below and again for the suggestion, so its contents belong
        // to whichever readToken call ran last.
        ci_compiler::SignatureToken fixedReading{};
        std::string message;
        // The unknown mark is tested first because it outweighs the other findings. The word may
        // come from the library while the reason comes from the decoding layer, so the reason can
        // be empty and a general phrase takes its place.
        if (word & CI_TY_UNKNOWN) {
            message = head() + " comes out unrecognised (" + hex(word) + ", CI_TY_UNKNOWN): " +
                      (reading.whyUnknown.empty() ? "the library does not recognise it"
                                                  : reading.whyUnknown);
        } else if (!reading.whyNoBits.empty() && !(word & ~(CI_TY_POINTER | CI_TY_BY_VALUE))) {
            message = head() + " gives the word " + hex(word) +
                      ", with no type bits: " + reading.whyNoBits + "; ciGetTySize gives 0";
        } else if (!token.text.empty() && isBlank(token.text.back()) && !(word & CI_TY_POINTER) &&
                   readToken(trimmed(token.text), &fixedReading) && fixedReading.pointer) {
            // Reached when the last character is a blank and the trimmed text would read as a
            // pointer. A token ending in "p " is such a case: the blank, not the 'p', is in the
            // last place.
            message = head() + " is passed by value (" + hex(word) + "): it ends in " +
                      describeChar(token.text.back()) +
                      ", so its last character is not the pointer marker 'p'";
        } else {
            // No finding, so no message is built; this is also why `head` is a lambda and not a
            // ready string.
            continue;
        }
        // The suggestion is made only if trimming changes the token, leaves some text, and gives a
        // reading with no complaint of its own. A token that is wrong for another reason gets no
        // misleading advice.
        std::string fixed = trimmed(token.text);
        if (fixed != token.text && readToken(fixed, &fixedReading)) {
            TokenReading better = explainToken(fixed, fixedReading, i == 0);
            if (better.whyUnknown.empty() && better.whyNoBits.empty())
                message += "; " + quoted(fixed) + " would give " + hex(better.word);
        }
        // The length is that of the untrimmed token, so the marked bytes include the blanks the
        // message talks about; an empty token gives a range of length 0.
        out->push_back(
            located("arg-token", section, token.reading.offset, token.text.size(), message));
    }
}

// One entry reads like "tag 9 (name) = 4 at byte 20". The bracketed name is left out for a tag
// without one, and string values are quoted to tell them from numbers.
std::string tagList(const std::vector<StandardAttribute> &attributes) {
    std::vector<std::string> parts;
    for (const StandardAttribute &attribute : attributes) {
        std::string part = "tag " + std::to_string(attribute.tag);
        std::string name = attributeTagName(attribute.tag);
        std::string value =
            attribute.isString ? quoted(attribute.text) : std::to_string(attribute.value);
        if (!name.empty())
            part.append(" (").append(name).append(")");
        part += " = " + value;
        part += " at byte " + std::to_string(attribute.offset);
        parts.push_back(part);
    }
    return join(parts, ", ");
}

// Compares two readings of the same section: the library's walk, which takes entries from byte 0,
// and the standard layout, whose attributes start after a header. The layout warning and the one
// for a walk that kept nothing can both appear; a cut-off entry gets its own warning only when
// neither did.
void lintAttributes(const RawView &raw, const LibraryReading &library, const LibraryWalk &walk,
                    std::vector<Warning> *out) {
    const RawSection &section = raw[ci_compiler::KernelSection::Attributes];
    const uint8_t *data = section.bytes.data();
    const size_t size = section.bytes.size();
    std::string cutNote;
    if (walk.cutOff)
        cutNote = "; the entry at byte " + std::to_string(walk.cutOffset) +
                  " runs past the section's end, so the walk stops there";
    // Set by the first two checks, so that the cut-off entry is not reported a second time at the
    // end.
    bool warned = false;

    StandardLayout layout = readStandardLayout(data, size);
    if (layout.detected) {
        // An attribute counts as seen only if a walk entry has both its offset and its tag. The
        // same tag at another offset is a different reading of the bytes.
        std::vector<StandardAttribute> unseen;
        for (const StandardAttribute &attribute : layout.attributes) {
            bool seen = false;
            for (const WalkEntry &entry : walk.entries)
                seen = seen || (entry.offset == attribute.offset && entry.tag == attribute.tag);
            if (!seen)
                unseen.push_back(attribute);
        }
        // Three ways the walk departs from the standard reading: entries that start inside the
        // header, kept entries with no standard counterpart, and strings kept as numbers. A kept
        // entry in the header is listed under both of the first two.
        std::vector<std::string> header, phantom, retyped;
        uint64_t headerEnd = 0;
        for (const WalkEntry &entry : walk.entries) {
            if (entry.offset < layout.firstAttribute) {
                header.push_back("tag " + std::to_string(entry.tag) + " at byte " +
                                 std::to_string(entry.offset));
                // Overwritten for each header entry, so it ends up as the end of the last one
                // listed.
                headerEnd = entry.end;
            }
            // Points into layout.attributes, which must not change while this is in use.
            const StandardAttribute *same = nullptr;
            for (const StandardAttribute &attribute : layout.attributes)
                if (entry.offset == attribute.offset && entry.tag == attribute.tag)
                    same = &attribute;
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
        // With attributes from byte 16 and a last header entry covering bytes 12 to 20, the walk
        // has already passed the first attribute's start, which explains why it misses it.
        if (headerEnd > layout.firstAttribute)
            message += ", the last of which runs on to byte " + std::to_string(headerEnd);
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
        if (!retyped.empty())
            message += "; the library reads " + join(retyped, ", ");
        if (!layout.problem.empty())
            message += " (standard reading stopped: " + layout.problem + ")";
        // The marked range is the header, from byte 0 up to the first attribute, and not the whole
        // section.
        out->push_back(
            located("attr-standard-layout", section, 0, layout.firstAttribute, message + cutNote));
        warned = true;
    }

    // Both conditions are needed: an all-ones flag word is reported here only if the walk also
    // kept no tag that could account for it.
    if (library.exeInfo == ~0ULL && !walk.keptAny()) {
        const std::string effect =
            std::string("so the flag word is all ones (0xffffffffffffffff): every CI_EXFB bit "
                        "reads as set, ") +
            ci_compiler::exeInfoFlagName(CI_EXFB_HAS_ASYNC_COPY) +
            " included, and asyncCopySize is 8";
        // Absent, empty and unproductive sections share the same effect but differ in cause. Only
        // the last has bytes to point at, so only that one is located, and it covers the whole
        // section.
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
                                   "the library's walk finds none of the tags it keeps (" +
                                       keptTagsText() + "), " + effect + cutNote));
        warned = true;
    }
    // The range runs from the cut entry to the end of the section: in 40 bytes with the cut at 36,
    // it has length 4.
    if (!warned && walk.cutOff)
        out->push_back(located("attr-cut-off", section, walk.cutOffset, size - walk.cutOffset,
                               "the entry at byte " + std::to_string(walk.cutOffset) +
                                   " runs past the section's end: the library's walk stops there "
                                   "and drops it"));
}

// The sizes kernel creation adds into the local size in 32 bits.
void lintLocalSize(const RawView &raw, const ToolReading &tool, std::vector<Warning> *out) {
    // Two separate losses are looked for: a single section too large for 32 bits, and a sum that
    // overflows although each part may fit.
    for (const ci_compiler::KernelSection piece :
         {ci_compiler::KernelSection::Bss, ci_compiler::KernelSection::Heap}) {
        const RawSection &section = raw[piece];
        // A size of 4294967312 bytes, which is 2^32 + 16, is kept as 16.
        if (sizeIsCut(section))
            out->push_back(unlocated("size-cut", section.name,
                                     "has a size of " + std::to_string(section.size) +
                                         " bytes, of which the library keeps the low 32 bits: " +
                                         std::to_string(keptSize(section)) + " bytes"));
    }
    // Asked only of an accepted binary, for which the tool has a local size to compare. In 32
    // bits, 4294967000 + 200 + 200 comes out as 104.
    if (tool.accepted && localSizeWraps(tool.sizes.localSize, tool.localImageSize, raw)) {
        const RawSection &bss = raw[ci_compiler::KernelSection::Bss];
        const RawSection &heap = raw[ci_compiler::KernelSection::Heap];
        // The warning carries one section name, so it goes to the larger contributor, with a tie
        // going to the heap. Kept sizes are compared, since they are what enters the sum.
        const RawSection &larger = keptSize(heap) >= keptSize(bss) ? heap : bss;
        out->push_back(unlocated(
            "local-size-wraps", larger.name,
            "the local size is summed in 32 bits and wraps: local-data image " +
                std::to_string(tool.localImageSize) + ", " + bss.name + " " +
                std::to_string(keptSize(bss)) + ", " + heap.name + " " +
                std::to_string(keptSize(heap)) + " give " + std::to_string(tool.sizes.localSize)));
    }
}

} // namespace

// Returns the fault as words that continue a sentence about the text, or an empty string if there
// is none. `at` and `length` are written only with a fault and give its range within `bytes`.
std::string stackTextFault(const std::string &bytes, size_t *at, size_t *length) {
    using ci_compiler::StackTextFault;
    const ci_compiler::StackTextCheck check =
        ci_compiler::checkStackText(bytes.data(), bytes.size());
    switch (check.fault) {
    case StackTextFault::None:
        return {};
    case StackTextFault::Empty:
        *at = 0;
        *length = bytes.size();
        // A text can be empty in value yet not in bytes: a lone accepted ending is dropped and
        // leaves no digits. The range then covers that ending.
        return (bytes.empty() ? std::string("is empty")
                              : "holds only a " + stackTextEndingWords()) +
               ", so the library has no value to read";
    case StackTextFault::TooLarge:
        *at = 0;
        *length = check.textSize;
        // The range covers the value without its final ending, since all its digits together make
        // it too large.
        return "is above " + std::to_string(ci_compiler::kLargestStackValue) +
               ", the largest stack size the library reads";
    case StackTextFault::NotADigit:
        break;
    }
    // Only a character that is not a digit gets this far, so faultOffset is the index of a real
    // byte.
    const size_t i = check.faultOffset;
    const char c = bytes[i];
    *at = i;
    *length = 1;
    std::string where = " at byte " + std::to_string(i);
    // For "1024\r\n" the dropped line feed leaves a textSize of 5 and the fault is at byte 4, the
    // last one, which suggests a CRLF ending. A carriage return further in gets no such hint.
    if (c == '\r' && i + 1 == check.textSize)
        where += " (a CRLF line ending?)";
    // A line feed can only be at fault if it was not the one dropped: in "10\n\n" the second is
    // dropped and the first, at byte 2, remains.
    if (c == '\n')
        where += " (only one final " + stackTextEndingWords() + " is dropped)";
    return "holds " + describeChar(c) + where +
           ", and the library reads only the digits 0 to 9 and one final " + stackTextEndingWords();
}

std::vector<Warning> lintBinary(const RawView &raw, const LibraryReading &library,
                                const ToolReading &tool, const std::vector<Token> &tokens,
                                const LibraryWalk &walk) {
    std::vector<Warning> warnings;
    // A binary that was not loaded yields an empty list, which therefore does not mean that its
    // sections were checked.
    if (!raw.loaded)
        return warnings;
    for (const ci_compiler::StackSizeRow &stack : ci_compiler::kStackSizes)
        lintStack(raw[stack.section], stack, tool, &warnings);
    lintKernelInfo(raw, library, tokens, &warnings);
    lintAttributes(raw, library, walk, &warnings);
    lintLocalSize(raw, tool, &warnings);
    // Covers the sections whose bytes the library copies; other uses are passed over. The result
    // is ignored because nothing further is checked in them, and absent sections add no warning.
    for (const ci_compiler::KernelSectionRow &row : ci_compiler::kKernelSections)
        if (row.use == ci_compiler::SectionUse::Copied ||
            row.use == ci_compiler::SectionUse::LocalImagePiece)
            sizeWithoutBytes(raw[row.section], &warnings,
                             "the library cannot copy it and rejects the binary without a message");
    return warnings;
}

} // namespace ci_inspect
