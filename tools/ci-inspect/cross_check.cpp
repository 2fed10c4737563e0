/*
 * Compares the library's answers in a FileReport with what the tool reads from the raw sections,
 * and collects the differences as Disagreement records. Acceptance comes first; arguments and
 * sizes are compared only when both sides accept, the execution info and binary version whenever
 * the ELF was loaded. stackReading and localSizeReading prepare the size rows by passing raw
 * values through the ci_compiler size rules, and one loop then reports the rows that differ.
 */
#include "cross_check.h"

#include "attributes.h"
#include "decode/link_sizes.h"
#include "inspect.h"
#include "names.h"

namespace ci_inspect {
namespace {

// The pointer goes into raw.copied and lasts no longer than that vector's elements; null means no
// record has this name.
const RawSection *copiedSection(const RawView &raw, const std::string &name) {
    for (const RawSection &section : raw.copied)
        if (section.name == name)
            return &section;
    return nullptr;
}

// The sizes the link output records, from the raw sections, with the rules
// of the decoding layer; `known` false where the tool cannot tell.
struct SizeReading {
    const char *what; // the member of CiLinkOutInfo
    const char *label;
    uint32_t library;
    bool known;
    uint32_t tool;
    std::string source; // what the tool read
};

// sizeFor is the rule for this one stack and runs only on a value that stackValue could read.
// Otherwise tool is a placeholder 0, which crossCheck never compares because known is false.
SizeReading stackReading(const char *what, const char *label, uint32_t library,
                         const RawSection &section, uint32_t (*sizeFor)(uint32_t)) {
    uint32_t value = 0;
    const bool known = stackValue(section, &value);
    return {what,
            label,
            library,
            known,
            known ? sizeFor(value) : 0,
            section.name + " = " + std::to_string(value)};
}

// Starts out as unknown and stays so when one of the three section records is missing or
// localImageLayout refuses their sizes.
SizeReading localSizeReading(const FileReport &report) {
    SizeReading reading{"localSize", "local size", report.kernel.localSize, false, 0, {}};
    const RawSection *data = copiedSection(report.raw, ".data");
    const RawSection *mapData = copiedSection(report.raw, ".tarn.map.data");
    const RawSection *mapRodata = copiedSection(report.raw, ".tarn.map.rodata");
    ci_compiler::LocalImageLayout image;
    if (!data || !mapData || !mapRodata ||
        !ci_compiler::localImageLayout(data->size, mapData->size, mapRodata->size, &image))
        return reading;
    // Every size cut to 32 bits, as the link output records them.
    reading.known = true;
    reading.tool = ci_compiler::localSizeFor(static_cast<uint32_t>(image.size),
                                             static_cast<uint32_t>(report.raw.bssSize),
                                             static_cast<uint32_t>(report.raw.heapSize));
    // The source text gives the sizes before the cut: an image of 4294967312 bytes is printed
    // whole here but enters localSizeFor as 16.
    reading.source = "local-data image " + std::to_string(image.size) + ", .bss " +
                     std::to_string(report.raw.bssSize) + ", .heap " +
                     std::to_string(report.raw.heapSize);
    return reading;
}

} // namespace

// An empty toolRejection means that the tool accepts the binary. The records come in a fixed
// order: acceptance, arguments, sizes, execution info, binary version. An empty result means that
// nothing compared differed, which is less than everything having been compared, as unknown sizes
// are passed over.
std::vector<Disagreement> crossCheck(const FileReport &report, const std::string &toolRejection,
                                     const std::vector<Token> &tokens) {
    std::vector<Disagreement> found;
    const bool toolAccepts = toolRejection.empty();
    if (report.accepted != toolAccepts) {
        Disagreement d;
        d.what = "accepted";
        d.form = Disagreement::kBoolean;
        d.library = report.accepted;
        d.tool = toolAccepts;
        d.message = report.accepted
                        ? "the library accepts the binary, but by the tool's reading it rejects "
                          "it: " +
                              toolRejection
                        : "the library rejects the binary, but the tool's reading finds no "
                          "reason to";
        found.push_back(d);
    }
    // Without acceptance on both sides there are no two argument lists to set against each other.
    // The tokens are compared with the first function's arguments alone.
    if (report.accepted && toolAccepts && !report.kernel.functions.empty()) {
        const std::vector<ArgumentFacts> &arguments = report.kernel.functions[0].arguments;
        // Differing counts give a single record. Pairing by index would go wrong after a missing
        // or extra token and report many false differences.
        if (arguments.size() != tokens.size()) {
            Disagreement d;
            d.what = "argumentCount";
            d.library = arguments.size();
            d.tool = tokens.size();
            d.message = "the library gives " + std::to_string(arguments.size()) +
                        " arguments, the tool's reading of .tarn.kernel.info " +
                        std::to_string(tokens.size());
            found.push_back(d);
        } else {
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
    const RawSection &attributes = report.raw.attributes;
    // Walked before the acceptance check because both the asyncCopySize row and the comparisons at
    // the end use the result.
    const LibraryWalk walk = recordLibraryWalk(attributes.bytes.data(), attributes.bytes.size());
    if (report.accepted && toolAccepts) {
        const KernelFacts &kernel = report.kernel;
        // Each row pairs the library's size with the tool's. The asyncCopySize row is built in
        // place: its flag word comes from the attribute walk, so it counts as known once the ELF
        // was loaded.
        const SizeReading sizes[] = {
            stackReading("rvStackSize", "SPU stack size", kernel.rvStackSize, report.raw.stackRv,
                         ci_compiler::rvStackSizeFor),
            stackReading("vcuStackSize", "VCU stack size", kernel.vcuStackSize, report.raw.stackVcu,
                         ci_compiler::vcuStackSizeFor),
            stackReading("vpuStackSize", "VPU stack size", kernel.vpuStackSize, report.raw.stackVpu,
                         ci_compiler::vpuStackSizeFor),
            localSizeReading(report),
            {"asyncCopySize", "asyncCopySize", kernel.asyncCopySize, report.raw.loaded,
             ci_compiler::asyncCopySizeFor(walk.exeInfo),
             "the flag word " + hex(walk.exeInfo) + " of " + attributes.name},
        };
        for (const SizeReading &size : sizes) {
            // An unknown reading is no evidence against the library, so it is passed over like an
            // equal one.
            if (!size.known || size.library == size.tool)
                continue;
            Disagreement d;
            d.what = size.what;
            d.library = size.library;
            d.tool = size.tool;
            d.message = std::string(size.label) + ": the library gives " +
                        std::to_string(d.library) + ", the tool's reading " +
                        std::to_string(d.tool) + ", from " + size.source;
            found.push_back(d);
        }
    }
    // These two values do not depend on acceptance, so a rejected binary that still loaded is
    // checked as well.
    if (report.raw.loaded) {
        if (walk.exeInfo != report.exeInfo) {
            Disagreement d;
            d.what = "exeInfo";
            d.form = Disagreement::kHex;
            d.library = report.exeInfo;
            d.tool = walk.exeInfo;
            d.message = "execution info: the library gives " + hex(d.library) +
                        ", the tool's reading of .riscv.attributes " + hex(d.tool);
            found.push_back(d);
        }
        if (walk.binaryVersion != report.binaryVersion) {
            Disagreement d;
            d.what = "binaryVersion";
            d.library = static_cast<uint64_t>(report.binaryVersion);
            d.tool = static_cast<uint64_t>(walk.binaryVersion);
            d.message = "binary version: the library gives " + std::to_string(d.library) +
                        ", the tool's reading of .riscv.attributes " + std::to_string(d.tool);
            found.push_back(d);
        }
    }
    return found;
}

} // namespace ci_inspect
