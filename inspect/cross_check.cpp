/*
 * Compares what the library reported about a binary with a second reading of it, and lists each
 * difference as a Disagreement holding both values and a sentence for people. Acceptance comes
 * first and gates part of the rest: arguments and sizes are compared only when both sides accept,
 * while the flag word and the binary version need only the loaded sections. The report, the tokens
 * and the walk must describe the same binary, since nothing here checks that they belong together.
 * An empty list means that none of the comparisons made found a difference.
 */
#include "cross_check.h"

#include "attributes.h"
#include "names.h"

namespace ci_inspect {
namespace {

// A size the link output records: the library's answer and the plan's.
struct SizeReading {
    const char *what; // the member of CiLinkOutInfo
    std::string label;
    uint32_t library;
    uint32_t tool;
    std::string source; // what the plan read
};

// Whether every size the link output records is the plan's: the usual
// answer, found without building the texts a disagreement would need.
bool sizesAgree(const KernelFacts &kernel, const ci_compiler::KernelSizes &plan) {
    // These fields must stay in step with the rows built in crossCheck: a size added only there
    // would go unreported whenever these five agree.
    return kernel.rvStackSize == plan.rvStackSize && kernel.vcuStackSize == plan.vcuStackSize &&
           kernel.vpuStackSize == plan.vpuStackSize && kernel.localSize == plan.localSize &&
           kernel.asyncCopySize == plan.asyncCopySize;
}

} // namespace

std::vector<Disagreement> crossCheck(const FileReport &report, const std::vector<Token> &tokens,
                                     const LibraryWalk &walk) {
    using ci_compiler::KernelSection;
    std::vector<Disagreement> found;
    const bool toolAccepts = report.tool.accepted;
    if (report.accepted != toolAccepts) {
        Disagreement d;
        d.what = "accepted";
        // The form tells how the two numbers are to be shown; here they are just 0 or 1.
        d.form = Disagreement::kBoolean;
        d.library = report.accepted;
        d.tool = toolAccepts;
        d.message = report.accepted
                        ? "the library accepts the binary, but by the tool's reading it rejects "
                          "it: " +
                              report.tool.rejection
                        : "the library rejects the binary, but the tool's reading finds no "
                          "reason to";
        found.push_back(d);
    }
    // If either side rejects, there is no pair of results to compare. The test for an empty list
    // guards functions[0], the only function whose arguments are compared.
    if (report.accepted && toolAccepts && !report.kernel.functions.empty()) {
        const std::vector<ArgumentFacts> &arguments = report.kernel.functions[0].arguments;
        // With different counts the positions cannot be paired, so only the count is reported: 3
        // arguments against 2 tokens give one entry, and no word is compared.
        if (arguments.size() != tokens.size()) {
            Disagreement d;
            d.what = "argumentCount";
            d.library = arguments.size();
            d.tool = tokens.size();
            d.message = "the library gives " + std::to_string(arguments.size()) +
                        " arguments, the tool's reading of " +
                        report.raw[KernelSection::KernelInfo].name + " " +
                        std::to_string(tokens.size());
            found.push_back(d);
        } else {
            // Both lists have the same length here, so one index serves both, and each differing
            // word gets an entry of its own.
            for (size_t i = 0; i < tokens.size(); ++i) {
                if (arguments[i].word == tokens[i].reading.word)
                    continue;
                Disagreement d;
                d.what = "argument";
                d.form = Disagreement::kHex;
                d.hasIndex = true;
                d.index = i;
                d.library = arguments[i].word;
                d.tool = tokens[i].reading.word;
                d.message = "argument " + std::to_string(i) + " " + quoted(tokens[i].text) +
                            ": the library gives " + hex(d.library) + ", the tool's reading " +
                            hex(d.tool);
                found.push_back(d);
            }
        }
    }
    const RawSection &attributes = report.raw[KernelSection::Attributes];
    if (report.accepted && toolAccepts && !sizesAgree(report.kernel, report.tool.sizes)) {
        const KernelFacts &kernel = report.kernel;
        const ci_compiler::KernelSizes &plan = report.tool.sizes;
        // These arrays and kStackSizes are joined by index alone, so all must keep the order rv,
        // vcu, vpu. A further row in kStackSizes needs a further element in each array, or the
        // loop below reads past their ends.
        const uint32_t library[] = {kernel.rvStackSize, kernel.vcuStackSize, kernel.vpuStackSize};
        const uint32_t tool[] = {plan.rvStackSize, plan.vcuStackSize, plan.vpuStackSize};
        const char *what[] = {"rvStackSize", "vcuStackSize", "vpuStackSize"};
        std::vector<SizeReading> sizes;
        for (size_t i = 0; i < ci_compiler::kStackSizeCount; ++i) {
            const ci_compiler::StackSizeRow &stack = ci_compiler::kStackSizes[i];
            // The source text shows the value read from the section, which is kept apart from the
            // planned size in tool[i], so a message gives both the input and the result.
            sizes.push_back({what[i], std::string(stack.core) + " stack size", library[i], tool[i],
                             std::string(report.raw[stack.section].name) + " = " +
                                 std::to_string(report.tool.stackValues[i])});
        }
        sizes.push_back({"localSize", "local size", kernel.localSize, plan.localSize,
                         "local-data image " + std::to_string(report.tool.localImageSize) + ", " +
                             report.raw[KernelSection::Bss].name + " " +
                             std::to_string(report.raw[KernelSection::Bss].size) + ", " +
                             report.raw[KernelSection::Heap].name + " " +
                             std::to_string(report.raw[KernelSection::Heap].size)});
        // The flag word is the one from the walk, not report.exeInfo, so that the message explains
        // the tool's side even when the two words differ.
        sizes.push_back({"asyncCopySize", "asyncCopySize", kernel.asyncCopySize, plan.asyncCopySize,
                         "the flag word " + hex(walk.exeInfo) + " of " + attributes.name});
        // The rows include sizes that agree, because sizesAgree says only that at least one
        // differs. If just localSize differs, five rows give one entry.
        for (const SizeReading &size : sizes) {
            if (size.library == size.tool)
                continue;
            Disagreement d;
            d.what = size.what;
            d.library = size.library;
            d.tool = size.tool;
            d.message = size.label + ": the library gives " + std::to_string(d.library) +
                        ", the tool's reading " + std::to_string(d.tool) + ", from " + size.source;
            found.push_back(d);
        }
    }
    // Acceptance is not asked for here, so a rejected binary whose sections were loaded still has
    // these two values compared.
    if (report.raw.loaded) {
        // A LibraryWalk starts with all bits set in exeInfo and 0 as its version, so it must have
        // been filled by recordLibraryWalk before either comparison means anything.
        if (walk.exeInfo != report.exeInfo) {
            Disagreement d;
            d.what = "exeInfo";
            d.form = Disagreement::kHex;
            d.library = report.exeInfo;
            d.tool = walk.exeInfo;
            d.message = "execution info: the library gives " + hex(d.library) +
                        ", the tool's reading of " + attributes.name + " " + hex(d.tool);
            found.push_back(d);
        }
        if (walk.binaryVersion != report.binaryVersion) {
            Disagreement d;
            d.what = "binaryVersion";
            // The test above compares the values as they are; the casts only fit them to the
            // unsigned 64-bit form that the message prints.
            d.library = static_cast<uint64_t>(report.binaryVersion);
            d.tool = static_cast<uint64_t>(walk.binaryVersion);
            d.message = "binary version: the library gives " + std::to_string(d.library) +
                        ", the tool's reading of " + attributes.name + " " + std::to_string(d.tool);
            found.push_back(d);
        }
    }
    return found;
}

} // namespace ci_inspect
