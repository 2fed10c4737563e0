/*
 * Writes a FileReport as one JSON object through a single JsonWriter that every helper shares.
 * renderJson opens the object, calls the helpers in document order and closes it, so each helper
 * must close whatever it opens. Which members appear follows the report's flags: a part that does
 * not apply is mostly left out, while null marks a value that was looked for and is not there.
 * Members whose bits matter go out as hex strings, and sizes and counts as plain numbers.
 */
#include <cctype>

#include "json_writer.h"
#include "names.h"
#include "render.h"
#include "section_readings.h"
#include "version.h"

namespace ci_inspect {
namespace {

using ci_compiler::KernelSection;

// Writes only the object, so the caller must have written its key first. withSize adds the size
// taken from the kernel's facts, which stands beside the section's own text and value.
void stackJson(JsonWriter &json, const RawSection &section, bool withSize, uint32_t size) {
    json.beginObject();
    json.member("section", section.name);
    json.member("present", section.present);
    // Asked apart from present, so a section that exists without bytes shows present as true and
    // text as null.
    if (section.hasBytes)
        json.member("text", section.text());
    else
        json.nullMember("text");
    uint32_t value = 0;
    // The value is used only when stackValue succeeds; on failure null keeps the initial zero from
    // passing for a real size.
    if (stackValue(section, &value))
        json.member("value", value);
    else
        json.nullMember("value");
    if (withSize)
        json.member("size", size);
    json.endObject();
}

// The names of the set bits (forEachTypeWordBit, forEachExeInfoBit).
template <class ForEachBit>
void bitsJson(JsonWriter &json, const char *name, uint64_t value, ForEachBit forEachBit) {
    // Bits without a name arrive as one last hex string, and a value of zero gives an empty array.
    json.key(name);
    json.beginArray();
    forEachBit(value, [&json](std::string_view bit) { json.string(bit); });
    json.endArray();
}

// A string keeps all 64 bits exact, where many JSON readers hold numbers as doubles and round
// above 2^53. The view into buffer is used before buffer goes out of scope.
void hexMember(JsonWriter &json, const char *name, uint64_t value) {
    HexBuffer buffer;
    json.member(name, hexText(value, buffer));
}

// An answer in the form its member of the report has.
void answerJson(JsonWriter &json, const char *name, Disagreement::Form form, uint64_t value) {
    // Plain numbers leave the switch and share the last line, as would a form that no enumerator
    // names. As a boolean, any nonzero value reads as true.
    switch (form) {
    case Disagreement::kBoolean:
        json.member(name, value != 0);
        return;
    case Disagreement::kHex:
        hexMember(json, name, value);
        return;
    case Disagreement::kNumber:
        break;
    }
    json.member(name, value);
}

void functionsJson(JsonWriter &json, const KernelFacts &kernel) {
    json.key("functions");
    json.beginArray();
    for (const FunctionFacts &function : kernel.functions) {
        json.beginObject();
        json.member("name", function.name);
        json.key("arguments");
        json.beginArray();
        for (size_t i = 0; i < function.arguments.size(); ++i) {
            const ArgumentFacts &argument = function.arguments[i];
            json.beginObject();
            json.member("index", uint64_t{i});
            hexMember(json, "type", argument.word);
            // The lambda is needed because forEachTypeWordBit is a template and cannot be passed
            // by name; its auto parameter accepts whatever visitor bitsJson hands over.
            bitsJson(json, "bits", argument.word,
                     [](uint64_t word, auto visit) { forEachTypeWordBit(word, visit); });
            json.member("size", argument.size);
            // Null tells an argument without a token apart from one whose token is an empty
            // string.
            if (argument.hasToken)
                json.member("token", argument.token);
            else
                json.nullMember("token");
            json.endObject();
        }
        json.endArray();
        json.endObject();
    }
    json.endArray();
}

void stacksJson(JsonWriter &json, const FileReport &report) {
    const KernelFacts &kernel = report.kernel;
    // One member per core, named after it in lower case ("spu").
    const uint32_t sizes[] = {kernel.rvStackSize, kernel.vcuStackSize, kernel.vpuStackSize};
    json.key("stacks");
    json.beginObject();
    // sizes and kStackSizes are matched by position alone. The table's rows must keep the order
    // rv, vcu, vpu, and a fourth row would need a fourth entry in sizes, or the loop would read
    // past its end.
    for (size_t i = 0; i < ci_compiler::kStackSizeCount; ++i) {
        const ci_compiler::StackSizeRow &stack = ci_compiler::kStackSizes[i];
        std::string key = stack.core;
        // tolower is undefined for negative values other than EOF, hence the step through unsigned
        // char.
        for (char &c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        json.key(key.c_str());
        stackJson(json, report.raw[stack.section], report.accepted, sizes[i]);
    }
    json.endObject();
}

// The local size as kernel creation makes it: the sizes it keeps, and the
// sections' own where it cuts them.
void localSizeJson(JsonWriter &json, const FileReport &report) {
    const KernelFacts &kernel = report.kernel;
    const RawView &raw = report.raw;
    json.key("localSize");
    json.beginObject();
    json.member("size", kernel.localSize);
    json.member("image", kernel.localImageSize);
    // The members below are worked out from the raw sections, so without them only size and image
    // are given.
    if (raw.loaded) {
        const RawSection &bss = raw[KernelSection::Bss];
        const RawSection &heap = raw[KernelSection::Heap];
        json.member("bss", keptSize(bss));
        json.member("heap", keptSize(heap));
        // bss and heap above are the kept sizes. The section's full size is added only where it
        // was cut, so the presence of bssSection or heapSection itself signals the cut.
        if (sizeIsCut(bss))
            json.member("bssSection", bss.size);
        if (sizeIsCut(heap))
            json.member("heapSection", heap.size);
        // Written only when true; a reader must take its absence as no wrap found, not as an
        // error.
        if (localSizeWraps(kernel.localSize, kernel.localImageSize, raw))
            json.member("wraps", true);
    }
    json.endObject();
}

void lintJson(JsonWriter &json, const std::vector<Warning> &warnings) {
    json.key("lint");
    json.beginArray();
    for (const Warning &warning : warnings) {
        json.beginObject();
        json.member("kind", warning.kind);
        json.member("section", warning.section);
        // A warning without a place in the section leaves out all three members instead of giving
        // a misleading offset of zero.
        if (warning.located) {
            json.member("offset", warning.offset);
            json.member("length", warning.length);
            json.member("bytes", warning.bytes);
        }
        json.member("message", warning.message);
        json.endObject();
    }
    json.endArray();
}

void disagreementsJson(JsonWriter &json, const std::vector<Disagreement> &disagreements) {
    json.key("disagreements");
    json.beginArray();
    for (const Disagreement &disagreement : disagreements) {
        json.beginObject();
        json.member("what", disagreement.what);
        // Left out, not null, when the disagreement is not about one numbered item.
        if (disagreement.hasIndex)
            json.member("index", disagreement.index);
        // Both answers use the same form, so a reader can compare the two members directly.
        answerJson(json, "library", disagreement.form, disagreement.library);
        answerJson(json, "tool", disagreement.form, disagreement.tool);
        json.member("message", disagreement.message);
        json.endObject();
    }
    json.endArray();
}

void refusalJson(JsonWriter &json, const Refusal &refusal) {
    json.key("refusal");
    json.beginObject();
    json.member("code", static_cast<int>(refusal.reason));
    json.member("name", reasonName(refusal.reason));
    // A refusal need not concern a section or a byte; null keeps both members in place, and keeps
    // a missing offset distinct from offset zero.
    if (refusal.section)
        json.member("section", refusal.section);
    else
        json.nullMember("section");
    if (refusal.hasOffset)
        json.member("offset", refusal.offset);
    else
        json.nullMember("offset");
    json.member("message", refusal.message);
    json.endObject();
}

} // namespace

// Section texts are raw bytes: bytes that are not UTF-8 become U+FFFD.
std::string renderJson(const FileReport &report) {
    const KernelFacts &kernel = report.kernel;
    JsonWriter json;
    // Must come before the first write to spare the early regrowths.
    json.reserve(kReportReserve);
    json.beginObject();
    json.member("file", report.name);
    json.member("accepted", report.accepted);
    if (!report.accepted)
        json.member("rejection", report.rejection);
    if (report.accepted)
        functionsJson(json, kernel);
    // Depends on the sections having been loaded, not on acceptance, so a refused binary can still
    // show the texts that may explain its refusal.
    if (report.raw.loaded) {
        const RawSection &info = report.raw[KernelSection::KernelInfo];
        if (info.hasBytes)
            json.member("kernelInfo", info.text());
        else
            json.nullMember("kernelInfo");
        stacksJson(json, report);
    }
    // These sizes come from the kernel's facts and are given only for an accepted binary.
    if (report.accepted) {
        localSizeJson(json, report);
        json.member("asyncCopySize", kernel.asyncCopySize);
        json.key("images");
        json.beginObject();
        json.member("code", kernel.codeSize);
        json.member("constPool", kernel.constPoolSize);
        json.member("localData", kernel.localImageSize);
        json.member("binary", kernel.binarySize);
        json.endObject();
    }
    json.key("exeInfo");
    json.beginObject();
    // exeInfo has two meanings: the flags when the query succeeded, otherwise the answer it failed
    // with. The second goes under another name so that it is not decoded as flag bits.
    if (report.exeInfoOk) {
        hexMember(json, "flags", report.exeInfo);
        bitsJson(json, "bits", report.exeInfo,
                 [](uint64_t flags, auto visit) { forEachExeInfoBit(flags, visit); });
    } else {
        json.member("failed", true);
        hexMember(json, "answer", report.exeInfo);
    }
    json.endObject();
    if (report.binaryVersionOk)
        json.member("binaryVersion", report.binaryVersion);
    else
        json.nullMember("binaryVersion");
    // A lint run that found nothing still writes an empty array, which sets it apart from a report
    // that was not linted.
    if (report.linted)
        lintJson(json, report.warnings);
    // problem appears only when the output did not read back; a report without this step has no
    // compileOut at all.
    if (report.compileOut.done) {
        json.key("compileOut");
        json.beginObject();
        json.member("bytes", report.compileOut.bytes);
        json.member("readsBack", report.compileOut.readsBack);
        if (!report.compileOut.readsBack)
            json.member("problem", report.compileOut.problem);
        json.endObject();
    }
    // Unlike lint, an empty list is left out altogether.
    if (!report.disagreements.empty())
        disagreementsJson(json, report.disagreements);
    // Added after the members of the first version: the refusal's code,
    // section and byte.
    if (!report.accepted)
        refusalJson(json, report.refusal);
    // The version of the library that wrote the document.
    json.member("inspectVersion", versionText());
    // Closes the object opened at the start, so new members must be added above; take then hands
    // over the finished text.
    json.endObject();
    return json.take();
}

} // namespace ci_inspect
