#include "names.h"
#include "render.h"
#include "section_readings.h"
#include "text_escape.h"

namespace ci_inspect {
namespace {

using ci_compiler::KernelSection;

std::string stackSource(const RawSection &section) {
    if (!section.present)
        return "no " + section.name + " section";
    if (!section.hasBytes)
        return section.name + " without bytes";
    uint32_t value = 0;
    return section.name + " " + quoted(section.text()) +
           (stackValue(section, &value) ? " = " + std::to_string(value) : "");
}

std::string location(const Warning &warning) {
    if (!warning.located)
        return warning.section;
    if (warning.length == 0)
        return warning.section + " (empty)";
    std::string range = warning.length == 1
                            ? " byte " + std::to_string(warning.offset)
                            : " bytes " + std::to_string(warning.offset) + "-" +
                                  std::to_string(warning.offset + warning.length - 1);
    return warning.section + range + " (" + warning.bytes + ")";
}

void line(std::string &out, const std::string &text) {
    out += "  ";
    out += text;
    out += '\n';
}

// A piece of the local size as kernel creation keeps it, beside the
// section's own size where it cuts that.
std::string keptPiece(const RawSection &section) {
    std::string text = section.name + " " + std::to_string(keptSize(section));
    if (sizeIsCut(section))
        text += " (the low 32 bits of its size " + std::to_string(section.size) + ")";
    return text;
}

// Where a refusal lies: its reason's name, the section and the byte.
std::string refusalPlace(const Refusal &refusal) {
    std::string text = reasonName(refusal.reason);
    if (refusal.section) {
        text += ", ";
        text += refusal.section;
        if (refusal.hasOffset)
            text += " byte " + std::to_string(refusal.offset);
    }
    return text;
}

} // namespace

std::string renderText(const FileReport &report) {
    std::string out;
    // The file name and the texts below come from outside: escaped.
    const std::string name = escapedText(report.name);
    const RawView &raw = report.raw;
    const KernelFacts &kernel = report.kernel;
    if (report.accepted) {
        out += name + ":\n";
        for (const FunctionFacts &function : kernel.functions) {
            size_t count = function.arguments.size();
            line(out, "function " + escapedText(function.name) + ": " +
                          (count ? std::to_string(count) + (count == 1 ? " argument" : " arguments")
                                 : std::string("no arguments")));
            for (size_t i = 0; i < count; ++i) {
                const ArgumentFacts &argument = function.arguments[i];
                std::string text = "  arg " + std::to_string(i) + ": " + hex(argument.word);
                std::vector<std::string> bits = typeWordBits(argument.word);
                if (!bits.empty())
                    text += " " + join(bits, "|");
                text += ", size " + std::to_string(argument.size);
                if (argument.hasToken)
                    text += ", token " + quoted(argument.token);
                line(out, text);
            }
        }
    } else {
        out += name + ": rejected by the library" +
               (report.rejection.empty() ? "" : ": " + escapedText(report.rejection)) + "\n";
        line(out, "refusal: " + refusalPlace(report.refusal));
    }
    if (raw.loaded) {
        const RawSection &info = raw[KernelSection::KernelInfo];
        line(out, "kernel info: " + (!info.present    ? "no " + info.name + " section"
                                     : !info.hasBytes ? info.name + " without bytes"
                                                      : info.name + " " + quoted(info.text())));
    }
    if (report.accepted) {
        const uint32_t stackSizes[] = {kernel.rvStackSize, kernel.vcuStackSize,
                                       kernel.vpuStackSize};
        for (size_t i = 0; i < ci_compiler::kStackSizeCount; ++i) {
            const ci_compiler::StackSizeRow &stack = ci_compiler::kStackSizes[i];
            line(out, std::string(stack.core) + " stack: " + std::to_string(stackSizes[i]) +
                          " bytes, from " + stackSource(raw[stack.section]));
        }
        std::string parts = "local-data image " + std::to_string(kernel.localImageSize);
        if (raw.loaded)
            for (const KernelSection piece : {KernelSection::Bss, KernelSection::Heap})
                parts += ", " + keptPiece(raw[piece]);
        const bool wraps =
            raw.loaded && localSizeWraps(kernel.localSize, kernel.localImageSize, raw);
        line(out, "local size: " + std::to_string(kernel.localSize) + " bytes" +
                      (wraps ? " (its 32-bit sum wrapped)" : "") + ", from " + parts);
        line(out, "asyncCopySize: " + std::to_string(kernel.asyncCopySize));
        line(out, "code: " + std::to_string(kernel.codeSize) + " bytes");
        line(out, "constant pool: " + std::to_string(kernel.constPoolSize) + " bytes");
        line(out, "local-data image: " + std::to_string(kernel.localImageSize) + " bytes");
        line(out, "kept binary: " + std::to_string(kernel.binarySize) + " bytes");
    } else if (raw.loaded) {
        for (const ci_compiler::StackSizeRow &stack : ci_compiler::kStackSizes)
            line(out, std::string(stack.core) + " stack: " + stackSource(raw[stack.section]));
    }
    if (report.exeInfoOk) {
        std::vector<std::string> flags = exeInfoBits(report.exeInfo);
        line(out, "execution info: " + hex(report.exeInfo) +
                      (flags.empty() ? "" : " " + join(flags, "|")));
    } else {
        line(out, "execution info: failed (_ciGetExeInfo answers " + hex(report.exeInfo) + ")");
    }
    line(out, report.binaryVersionOk ? "binary version: " + std::to_string(report.binaryVersion)
                                     : "binary version: failed (_ciGetBinaryVersion answers " +
                                           std::to_string(report.binaryVersion) + ")");
    for (const Disagreement &disagreement : report.disagreements)
        line(out, "differs from the library: " + disagreement.message);
    if (report.compileOut.done)
        line(out, "compile output: " + std::to_string(report.compileOut.bytes) + " bytes, " +
                      (report.compileOut.readsBack
                           ? std::string("reads back identical")
                           : "does not read back: " + report.compileOut.problem));
    if (report.linted && !raw.loaded) {
        line(out, "lint: not done, the device ELF service does not load the binary");
    } else if (report.linted) {
        size_t count = report.warnings.size();
        line(out,
             "lint: " + (count ? std::to_string(count) + (count == 1 ? " warning" : " warnings")
                               : std::string("no warnings")));
        for (const Warning &warning : report.warnings)
            out += name + ": warning: " + location(warning) + ": " + warning.message + " [" +
                   warning.kind + "]\n";
    }
    return out;
}

} // namespace ci_inspect
