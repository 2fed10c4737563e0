#include <cctype>

#include <nlohmann/json.hpp>

#include "names.h"
#include "render.h"
#include "text_escape.h"

namespace ci_inspect {
namespace {

using ci_compiler::KernelSection;

using Json = nlohmann::ordered_json;

Json stackJson(const RawSection &section, bool withSize, uint32_t size) {
    Json stack;
    stack["section"] = section.name;
    stack["present"] = section.present;
    if (section.hasBytes)
        stack["text"] = validUtf8(section.text());
    else
        stack["text"] = nullptr;
    uint32_t value = 0;
    if (stackValue(section, &value))
        stack["value"] = value;
    else
        stack["value"] = nullptr;
    if (withSize)
        stack["size"] = size;
    return stack;
}

Json bitsJson(const std::vector<std::string> &bits) {
    Json array = Json::array();
    for (const std::string &bit : bits)
        array.push_back(bit);
    return array;
}

// An answer in the form its member of the report has.
Json answerJson(Disagreement::Form form, uint64_t value) {
    switch (form) {
    case Disagreement::kBoolean:
        return Json(value != 0);
    case Disagreement::kHex:
        return Json(hex(value));
    case Disagreement::kNumber:
        break;
    }
    return Json(value);
}

} // namespace

std::string renderJson(const FileReport &report) {
    const RawView &raw = report.raw;
    const KernelFacts &kernel = report.kernel;
    Json doc;
    doc["file"] = validUtf8(report.name);
    doc["accepted"] = report.accepted;
    if (!report.accepted)
        doc["rejection"] = validUtf8(report.rejection);

    if (report.accepted) {
        Json functions = Json::array();
        for (const FunctionFacts &function : kernel.functions) {
            Json arguments = Json::array();
            for (size_t i = 0; i < function.arguments.size(); ++i) {
                const ArgumentFacts &argument = function.arguments[i];
                Json arg;
                arg["index"] = i;
                arg["type"] = hex(argument.word);
                arg["bits"] = bitsJson(typeWordBits(argument.word));
                arg["size"] = argument.size;
                if (argument.hasToken)
                    arg["token"] = validUtf8(argument.token);
                else
                    arg["token"] = nullptr;
                arguments.push_back(arg);
            }
            functions.push_back(Json{{"name", validUtf8(function.name)}, {"arguments", arguments}});
        }
        doc["functions"] = functions;
    }
    if (raw.loaded) {
        const RawSection &info = raw[KernelSection::KernelInfo];
        if (info.hasBytes)
            doc["kernelInfo"] = validUtf8(info.text());
        else
            doc["kernelInfo"] = nullptr;
        // One member per core, named after it in lower case ("spu").
        const uint32_t sizes[] = {kernel.rvStackSize, kernel.vcuStackSize, kernel.vpuStackSize};
        Json stacks;
        for (size_t i = 0; i < ci_compiler::kStackSizeCount; ++i) {
            const ci_compiler::StackSizeRow &stack = ci_compiler::kStackSizes[i];
            std::string key = stack.core;
            for (char &c : key)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            stacks[key] = stackJson(raw[stack.section], report.accepted, sizes[i]);
        }
        doc["stacks"] = stacks;
    }
    if (report.accepted) {
        Json local;
        local["size"] = kernel.localSize;
        local["image"] = kernel.localImageSize;
        if (raw.loaded) {
            local["bss"] = raw[KernelSection::Bss].size;
            local["heap"] = raw[KernelSection::Heap].size;
        }
        doc["localSize"] = local;
        doc["asyncCopySize"] = kernel.asyncCopySize;
        doc["images"] = Json{{"code", kernel.codeSize},
                             {"constPool", kernel.constPoolSize},
                             {"localData", kernel.localImageSize},
                             {"binary", kernel.binarySize}};
    }
    if (report.exeInfoOk)
        doc["exeInfo"] =
            Json{{"flags", hex(report.exeInfo)}, {"bits", bitsJson(exeInfoBits(report.exeInfo))}};
    else
        doc["exeInfo"] = Json{{"failed", true}, {"answer", hex(report.exeInfo)}};
    if (report.binaryVersionOk)
        doc["binaryVersion"] = report.binaryVersion;
    else
        doc["binaryVersion"] = nullptr;
    if (report.linted) {
        Json lint = Json::array();
        for (const Warning &warning : report.warnings) {
            Json entry;
            entry["kind"] = warning.kind;
            entry["section"] = warning.section;
            if (warning.located) {
                entry["offset"] = warning.offset;
                entry["length"] = warning.length;
                entry["bytes"] = warning.bytes;
            }
            entry["message"] = validUtf8(warning.message);
            lint.push_back(entry);
        }
        doc["lint"] = lint;
    }
    if (report.compileOut.done) {
        Json compileOut;
        compileOut["bytes"] = report.compileOut.bytes;
        compileOut["readsBack"] = report.compileOut.readsBack;
        if (!report.compileOut.readsBack)
            compileOut["problem"] = validUtf8(report.compileOut.problem);
        doc["compileOut"] = compileOut;
    }
    if (!report.disagreements.empty()) {
        Json disagreements = Json::array();
        for (const Disagreement &disagreement : report.disagreements) {
            Json entry;
            entry["what"] = disagreement.what;
            if (disagreement.hasIndex)
                entry["index"] = disagreement.index;
            entry["library"] = answerJson(disagreement.form, disagreement.library);
            entry["tool"] = answerJson(disagreement.form, disagreement.tool);
            entry["message"] = validUtf8(disagreement.message);
            disagreements.push_back(entry);
        }
        doc["disagreements"] = disagreements;
    }
    // Added after the members of the first version: the refusal's code,
    // section and byte.
    if (!report.accepted) {
        const Refusal &refusal = report.refusal;
        Json why;
        why["code"] = static_cast<int>(refusal.reason);
        why["name"] = reasonName(refusal.reason);
        if (refusal.section)
            why["section"] = refusal.section;
        else
            why["section"] = nullptr;
        if (refusal.hasOffset)
            why["offset"] = refusal.offset;
        else
            why["offset"] = nullptr;
        why["message"] = validUtf8(refusal.message);
        doc["refusal"] = why;
    }
    // Every text from outside went through validUtf8 above; the handler
    // keeps a text missed there from throwing.
    return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace ci_inspect
