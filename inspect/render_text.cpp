/*
 * Builds the plain-text form of one inspection report as a single string. renderText walks the
 * report in a fixed order and hands pieces to a TextOut, which gathers them in a stack buffer in
 * front of that string. Escaped and quoted text bypasses the buffer, so pending pieces are flushed
 * before it, and once more before the string is returned. An accepted binary gets its functions
 * and sizes, a refused one its refusal and what its raw sections say.
 */
#include <charconv>
#include <cstring>

#include "names.h"
#include "render.h"
#include "section_readings.h"
#include "text_escape.h"

namespace ci_inspect {
namespace {

using ci_compiler::KernelSection;

// The report is appended piece by piece: small pieces gather in a buffer on
// the stack that goes to the report's text in one append when it fills, so
// no line is built on the side and each piece costs a copy.
class TextOut {
public:
    // The last pieces reach the text with flush(), never in a destructor: a
    // throw unwinding past a writer must not allocate.
    explicit TextOut(std::string &out) : out_(out) {}
    // Two writers holding the same pending bytes would each append them to the one string, so a
    // writer cannot be copied.
    TextOut(const TextOut &) = delete;
    TextOut &operator=(const TextOut &) = delete;

    // With 250 bytes pending, a piece of 10 flushes those and starts the buffer anew; a piece of
    // 300 flushes them and then goes straight to the string, as it could never fit.
    TextOut &operator<<(std::string_view text) {
        if (text.size() > sizeof pending_ - used_) {
            flush();
            if (text.size() > sizeof pending_) {
                out_ += text;
                return *this;
            }
        }
        if (text.empty()) // an empty view may have no data at all
            return *this;
        std::memcpy(pending_ + used_, text.data(), text.size());
        used_ += text.size();
        return *this;
    }
    TextOut &operator<<(char c) {
        // A piece that fills the buffer exactly leaves it full until the next one arrives, so the
        // room is checked before the write.
        if (used_ == sizeof pending_)
            flush();
        pending_[used_++] = c;
        return *this;
    }
    TextOut &operator<<(uint64_t value) { return number(value); }
    TextOut &operator<<(uint32_t value) { return number(value); }
    TextOut &operator<<(int value) { return number(value); }

    // A line of the report: indented, ended by a line feed.
    TextOut &line() { return *this << "  "; }
    void end() { *this << '\n'; }

    // The digits are copied out before the local buffer goes out of scope.
    TextOut &hex(uint64_t value) {
        HexBuffer buffer;
        return *this << hexText(value, buffer);
    }
    // Bytes from outside, escaped; between double quotes.
    TextOut &escaped(std::string_view bytes) {
        // The escaper appends to the string itself, so without this flush its bytes would land
        // ahead of pieces written earlier.
        flush();
        appendEscapedText(out_, bytes);
        return *this;
    }
    TextOut &quoted(std::string_view bytes) {
        flush();
        appendQuotedText(out_, bytes);
        return *this;
    }
    // Names of the set bits (names.h), joined by '|'.
    template <size_t N> TextOut &bitNames(uint64_t value, const BitNameTable<N> &table) {
        // The bar goes before every name but the first, so a value that yields no names writes
        // nothing.
        bool first = true;
        forEachBitName(value, table, [&](std::string_view name) {
            if (!first)
                *this << '|';
            first = false;
            *this << name;
        });
        return *this;
    }

    void flush() {
        // The count is reset only after the append, so one that throws leaves the pieces pending.
        out_.append(pending_, used_);
        used_ = 0;
    }

private:
    template <class Integer> TextOut &number(Integer value) {
        // 20 digits are the most a 64-bit value needs, so the conversion cannot run out of room
        // and its error code is not looked at.
        char buffer[24];
        return *this << std::string_view(
                   buffer, static_cast<size_t>(
                               std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer));
    }

    std::string &out_;
    char pending_[256];
    size_t used_ = 0;
};

// Says what a stack size was read from. The number follows the quoted text only when stackValue
// can read it, so a text of 512 gives "512" = 512, and an unreadable one stands alone.
void stackSource(TextOut &out, const RawSection &section) {
    if (!section.present) {
        out << "no " << section.name << " section";
        return;
    }
    if (!section.hasBytes) {
        out << section.name << " without bytes";
        return;
    }
    out << section.name << ' ';
    out.quoted(section.text());
    uint32_t value = 0;
    if (stackValue(section, &value))
        out << " = " << value;
}

void location(TextOut &out, const Warning &warning) {
    out << warning.section;
    if (!warning.located)
        return;
    // Has to come before the range below, whose last byte would be offset - 1 for an empty one.
    if (warning.length == 0) {
        out << " (empty)";
        return;
    }
    // The range includes its last byte: offset 4 and length 3 print as bytes 4-6.
    if (warning.length == 1)
        out << " byte " << warning.offset;
    else
        out << " bytes " << warning.offset << '-' << (warning.offset + warning.length - 1);
    out << " (" << warning.bytes << ')';
}

// A piece of the local size as kernel creation keeps it, beside the
// section's own size where it cuts that.
void keptPiece(TextOut &out, const RawSection &section) {
    // A size of 4294967304 is kept as 8, and both numbers are then printed.
    out << section.name << ' ' << keptSize(section);
    if (sizeIsCut(section))
        out << " (the low 32 bits of its size " << section.size << ')';
}

// Where a refusal lies: its reason's name, the section and the byte.
void refusalPlace(TextOut &out, const Refusal &refusal) {
    out << reasonName(refusal.reason);
    // An offset means nothing without the section it counts in, so it is printed only after a
    // section name.
    if (refusal.section) {
        out << ", " << refusal.section;
        if (refusal.hasOffset)
            out << " byte " << refusal.offset;
    }
}

// The words for one and many bring their own leading space and the words for none do not: "
// warning" after 1, but "no warnings" by itself.
void countOf(TextOut &out, size_t count, const char *one, const char *many, const char *none) {
    if (count)
        out << uint64_t{count} << (count == 1 ? one : many);
    else
        out << none;
}

void functionLines(TextOut &out, const KernelFacts &kernel) {
    for (const FunctionFacts &function : kernel.functions) {
        const size_t count = function.arguments.size();
        out.line() << "function ";
        out.escaped(function.name) << ": ";
        countOf(out, count, " argument", " arguments", "no arguments");
        out.end();
        for (size_t i = 0; i < count; ++i) {
            const ArgumentFacts &argument = function.arguments[i];
            out.line() << "  arg " << uint64_t{i} << ": ";
            out.hex(argument.word);
            if (argument.word) // a word without bits has no names
                out << ' ';
            out.bitNames(argument.word, kTypeWordBitTable);
            out << ", size " << argument.size;
            if (argument.hasToken) {
                out << ", token ";
                out.quoted(argument.token);
            }
            out.end();
        }
    }
}

void sizeLines(TextOut &out, const FileReport &report) {
    const RawView &raw = report.raw;
    const KernelFacts &kernel = report.kernel;
    // One index picks both the row of kStackSizes and the value here, so the two must keep the
    // same order and length.
    const uint32_t stackSizes[] = {kernel.rvStackSize, kernel.vcuStackSize, kernel.vpuStackSize};
    for (size_t i = 0; i < ci_compiler::kStackSizeCount; ++i) {
        const ci_compiler::StackSizeRow &stack = ci_compiler::kStackSizes[i];
        out.line() << stack.core << " stack: " << stackSizes[i] << " bytes, from ";
        stackSource(out, raw[stack.section]);
        out.end();
    }
    // The wrap is judged from the raw .bss and .heap, so it is asked only when sections were
    // loaded. With an image of 16 and kept sizes 4294967280 and 32, the parts make 4294967328,
    // more than any 32-bit local size, which therefore counts as wrapped.
    const bool wraps = raw.loaded && localSizeWraps(kernel.localSize, kernel.localImageSize, raw);
    out.line() << "local size: " << kernel.localSize << " bytes"
               << (wraps ? " (its 32-bit sum wrapped)" : "") << ", from local-data image "
               << kernel.localImageSize;
    if (raw.loaded) {
        for (const KernelSection piece : {KernelSection::Bss, KernelSection::Heap}) {
            out << ", ";
            keptPiece(out, raw[piece]);
        }
    }
    out.end();
    out.line() << "asyncCopySize: " << kernel.asyncCopySize;
    out.end();
    out.line() << "code: " << kernel.codeSize << " bytes";
    out.end();
    out.line() << "constant pool: " << kernel.constPoolSize << " bytes";
    out.end();
    out.line() << "local-data image: " << kernel.localImageSize << " bytes";
    out.end();
    out.line() << "kept binary: " << kernel.binarySize << " bytes";
    out.end();
}

} // namespace

// The kernel info, execution info, version, disagreement, compile output and lint parts do not
// depend on acceptance; each has its own condition or is printed regardless.
std::string renderText(const FileReport &report) {
    std::string text;
    text.reserve(kReportReserve);
    TextOut out(text);
    // The file name and the texts below come from outside: escaped.
    const std::string name = escapedText(report.name);
    const RawView &raw = report.raw;
    if (report.accepted) {
        out << name << ":\n";
        functionLines(out, report.kernel);
    } else {
        out << name << ": rejected by the library";
        if (!report.rejection.empty())
            out << ": ";
        // Appends nothing for an empty rejection, whose colon is left out above as well.
        out.escaped(report.rejection);
        out << '\n';
        out.line() << "refusal: ";
        refusalPlace(out, report.refusal);
        out.end();
    }
    if (raw.loaded) {
        const RawSection &info = raw[KernelSection::KernelInfo];
        out.line() << "kernel info: ";
        if (!info.present) {
            out << "no " << info.name << " section";
        } else if (!info.hasBytes) {
            out << info.name << " without bytes";
        } else {
            out << info.name << ' ';
            out.quoted(info.text());
        }
        out.end();
    }
    if (report.accepted) {
        sizeLines(out, report);
    } else if (raw.loaded) {
        // Without kernel facts there is no size to print first, so a refused binary shows only the
        // section text and its value.
        for (const ci_compiler::StackSizeRow &stack : ci_compiler::kStackSizes) {
            out.line() << stack.core << " stack: ";
            stackSource(out, raw[stack.section]);
            out.end();
        }
    }
    if (report.exeInfoOk) {
        out.line() << "execution info: ";
        out.hex(report.exeInfo);
        // A zero word has no names to set apart, so the space would trail at the end of the line.
        if (report.exeInfo)
            out << ' ';
        out.bitNames(report.exeInfo, kExeInfoBitTable);
    } else {
        // The failing answer is printed as it came, without bit names, since it is not a flag
        // word.
        out.line() << "execution info: failed (_ciGetExeInfo answers ";
        out.hex(report.exeInfo) << ')';
    }
    out.end();
    if (report.binaryVersionOk)
        out.line() << "binary version: " << report.binaryVersion;
    else
        out.line() << "binary version: failed (_ciGetBinaryVersion answers " << report.binaryVersion
                   << ')';
    out.end();
    for (const Disagreement &disagreement : report.disagreements) {
        out.line() << "differs from the library: " << disagreement.message;
        out.end();
    }
    if (report.compileOut.done) {
        out.line() << "compile output: " << report.compileOut.bytes << " bytes, ";
        if (report.compileOut.readsBack)
            out << "reads back identical";
        else
            out << "does not read back: " << report.compileOut.problem;
        out.end();
    }
    // A lint that had no sections to look at must not read as one that found no warnings, so this
    // case is tested first.
    if (report.linted && !raw.loaded) {
        out.line() << "lint: not done, the device ELF service does not load the binary";
        out.end();
    } else if (report.linted) {
        out.line() << "lint: ";
        countOf(out, report.warnings.size(), " warning", " warnings", "no warnings");
        out.end();
        for (const Warning &warning : report.warnings) {
            // Warning lines start with the file name instead of the indent, so each one makes
            // sense when picked out of the report.
            out << name << ": warning: ";
            location(out, warning);
            out << ": " << warning.message << " [" << warning.kind << "]\n";
        }
    }
    // The writer has no flushing destructor, so without this call the end of the report, up to 256
    // bytes, would be lost.
    out.flush();
    return text;
}

} // namespace ci_inspect
