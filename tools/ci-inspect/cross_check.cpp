#include "cross_check.h"

#include "attributes.h"
#include "inspect.h"
#include "names.h"

namespace ci_inspect {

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
                          "it: " + toolRejection
                        : "the library rejects the binary, but the tool's reading finds no "
                          "reason to";
        found.push_back(d);
    }
    if (report.accepted && toolAccepts && !report.kernel.functions.empty()) {
        const std::vector<ArgumentFacts> &arguments = report.kernel.functions[0].arguments;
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
                if (arguments[i].word == tokens[i].reading.word) continue;
                Disagreement d;
                d.what = "argument";
                d.form = Disagreement::kHex;
                d.hasIndex = true;
                d.index = i;
                d.library = arguments[i].word;
                d.tool = tokens[i].reading.word;
                d.message = "argument " + std::to_string(i) + " " + quoted(tokens[i].text) +
                            ": the library gives " + hex(d.library) +
                            ", the tool's reading " + hex(d.tool);
                found.push_back(d);
            }
        }
    }
    if (report.raw.loaded) {
        const RawSection &section = report.raw.attributes;
        const LibraryWalk walk = recordLibraryWalk(section.bytes.data(), section.bytes.size());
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
