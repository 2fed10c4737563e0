/*
 * Prints one FileReport as indented text, in a fixed order: the verdict and kernel functions, the
 * sections and sizes, the execution info and version, then disagreements, the compile output and
 * lint. Two flags decide what appears. `accepted` admits the figures in report.kernel, and
 * raw.loaded admits the kernel info line and the .bss and .heap sizes, so a rejected binary that
 * loaded still shows its sections. stackSource and location build phrases, and line writes them
 * with the common indent.
 */
#include "names.h"
#include "render.h"

namespace ci_inspect {
namespace {

// Says where a stack size came from, separating a section that is absent from one that is there
// without bytes. The quoted text is followed by " = N" only when stackValue can read a number from
// it, so unreadable text appears alone.
std::string stackSource(const RawSection &section) {
    if (!section.present)
        return "no " + section.name + " section";
    if (!section.hasBytes)
        return section.name + " without bytes";
    uint32_t value = 0;
    // The condition runs before the branch it selects, so `value` has been filled in by the time
    // to_string reads it.
    return section.name + " " + quoted(section.text()) +
           (stackValue(section, &value) ? " = " + std::to_string(value) : "");
}

// The range is inclusive: offset 8 and length 4 give "bytes 8-11", and length 1 gives "byte 8".
// Length 0 has to be handled first, because the same sum would end the range before its start, at
// "8-7".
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

void line(std::FILE *out, const std::string &text) {
    std::fprintf(out, "  %s\n", text.c_str());
}

} // namespace

void renderText(std::FILE *out, const FileReport &report) {
    const RawView &raw = report.raw;
    const KernelFacts &kernel = report.kernel;
    if (report.accepted) {
        std::fprintf(out, "%s:\n", report.name.c_str());
        for (const FunctionFacts &function : kernel.functions) {
            // The count picks the wording as well as the loop bound: 0 gives "no arguments", 1 "1
            // argument" and 2 "2 arguments".
            size_t count = function.arguments.size();
            line(out, "function " + function.name + ": " +
                          (count ? std::to_string(count) + (count == 1 ? " argument" : " arguments")
                                 : std::string("no arguments")));
            for (size_t i = 0; i < count; ++i) {
                const ArgumentFacts &argument = function.arguments[i];
                // These two spaces add to the two that line() writes, so arguments stand four
                // columns in, under their function.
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
        // The joined string is a temporary that lives until the whole fprintf call has finished,
        // so its c_str() is still valid while it is printed.
        std::fprintf(out, "%s: rejected by the library%s\n", report.name.c_str(),
                     report.rejection.empty() ? "" : (": " + report.rejection).c_str());
    }
    // Outside the `accepted` test, so that a rejected binary still shows the kernel info text if
    // it was loaded.
    if (raw.loaded) {
        const RawSection &info = raw.kernelInfo;
        line(out, "kernel info: " + (!info.present    ? "no " + info.name + " section"
                                     : !info.hasBytes ? info.name + " without bytes"
                                                      : info.name + " " + quoted(info.text())));
    }
    if (report.accepted) {
        line(out, "SPU stack: " + std::to_string(kernel.rvStackSize) + " bytes, from " +
                      stackSource(raw.stackRv));
        line(out, "VCU stack: " + std::to_string(kernel.vcuStackSize) + " bytes, from " +
                      stackSource(raw.stackVcu));
        line(out, "VPU stack: " + std::to_string(kernel.vpuStackSize) + " bytes, from " +
                      stackSource(raw.stackVpu));
        // The breakdown starts with the image size from report.kernel; .bss and .heap come from
        // the raw view and are added only when that was loaded.
        std::string parts = "local-data image " + std::to_string(kernel.localImageSize);
        if (raw.loaded)
            parts +=
                ", .bss " + std::to_string(raw.bssSize) + ", .heap " + std::to_string(raw.heapSize);
        line(out, "local size: " + std::to_string(kernel.localSize) + " bytes, from " + parts);
        line(out, "asyncCopySize: " + std::to_string(kernel.asyncCopySize));
        line(out, "code: " + std::to_string(kernel.codeSize) + " bytes");
        line(out, "constant pool: " + std::to_string(kernel.constPoolSize) + " bytes");
        line(out, "local-data image: " + std::to_string(kernel.localImageSize) + " bytes");
        line(out, "kept binary: " + std::to_string(kernel.binarySize) + " bytes");
    } else if (raw.loaded) {
        // With no accepted kernel there are no sizes to print, so these lines give the section
        // texts alone.
        line(out, "SPU stack: " + stackSource(raw.stackRv));
        line(out, "VCU stack: " + stackSource(raw.stackVcu));
        line(out, "VPU stack: " + stackSource(raw.stackVpu));
    }
    // From here on the lines no longer depend on `accepted`. The flags word is printed in hex even
    // when exeInfoBits names none of its bits.
    std::vector<std::string> flags = exeInfoBits(report.exeInfo);
    line(out,
         "execution info: " + hex(report.exeInfo) + (flags.empty() ? "" : " " + join(flags, "|")));
    line(out, "binary version: " + std::to_string(report.binaryVersion));
    for (const Disagreement &disagreement : report.disagreements)
        line(out, "differs from the library: " + disagreement.message);
    if (report.compileOut.done)
        line(out, "compile output: " + std::to_string(report.compileOut.bytes) + " bytes, " +
                      (report.compileOut.readsBack
                           ? std::string("reads back identical")
                           : "does not read back: " + report.compileOut.problem));
    // A binary that did not load gets its own line, so that an empty warning list is not mistaken
    // for "no warnings".
    if (report.linted && !raw.loaded) {
        line(out, "lint: not done, the device ELF service does not load the binary");
    } else if (report.linted) {
        size_t count = report.warnings.size();
        line(out,
             "lint: " + (count ? std::to_string(count) + (count == 1 ? " warning" : " warnings")
                               : std::string("no warnings")));
        // Warnings bypass line(): each starts at the first column with the file's name, so it can
        // be understood when taken out of a report on several files.
        for (const Warning &warning : report.warnings)
            std::fprintf(out, "%s: warning: %s: %s [%s]\n", report.name.c_str(),
                         location(warning).c_str(), warning.message.c_str(), warning.kind.c_str());
    }
}

} // namespace ci_inspect
