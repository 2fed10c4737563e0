#include "inspect.h"

#include "decode/stack_text.h"
#include "names.h"
#include "tarn_ci_compiler.hpp"

namespace ci_inspect {

std::vector<Token> kernelInfoTokens(const std::string &sectionText) {
    std::vector<Token> tokens;
    ci_compiler::forEachSignatureToken(
        sectionText.data(), ci_compiler::kernelInfoTextSize(sectionText.data(), sectionText.size()),
        [&](const ci_compiler::SignatureToken &token) {
            tokens.push_back({token, sectionText.substr(token.offset, token.length)});
        });
    return tokens;
}

bool stackValue(const RawSection &section, uint32_t *value) {
    if (!section.hasBytes)
        return false;
    const std::string text = section.text();
    ci_compiler::StackTextCheck check = ci_compiler::checkStackText(text.data(), text.size());
    if (check.fault != ci_compiler::StackTextFault::None)
        return false;
    *value = static_cast<uint32_t>(check.value);
    return true;
}

namespace {

// The queries a runtime makes, in its order.
void readKernel(const tarn_ci::LinkOut &link, KernelFacts *kernel) {
    for (const tarn_ci::Function function : link.functions()) {
        FunctionFacts facts;
        facts.name = function.name() ? function.name() : "";
        for (const tarn_ci::Argument argument : function.args())
            facts.arguments.push_back({argument.type(), argument.size(), false, {}});
        kernel->functions.push_back(facts);
    }
    const CiLinkOutInfo sizes = link.sizes();
    kernel->rvStackSize = sizes.rvStackSize;
    kernel->vcuStackSize = sizes.vcuStackSize;
    kernel->vpuStackSize = sizes.vpuStackSize;
    kernel->localSize = sizes.localSize;
    kernel->asyncCopySize = sizes.asyncCopySize;
    kernel->codeSize = static_cast<uint32_t>(link.code().size());
    kernel->constPoolSize = static_cast<uint32_t>(link.constPool().size());
    kernel->localImageSize = static_cast<uint32_t>(link.localData().size());
    kernel->binarySize = link.elfSize();
}

// The kernel plan over the raw sections, as kernel creation runs it over the
// service's answers. The library refuses an empty binary before it loads it.
ToolReading readWithPlan(const RawView &raw, bool emptyFile) {
    ToolReading reading;
    if (emptyFile) {
        reading.why = plainRefusal(CI_INSPECT_EMPTY_BINARY, "the binary is empty");
        reading.rejection = reading.why.message;
        return reading;
    }
    const ci_compiler::KernelPlan plan =
        ci_compiler::readKernelPlan(raw.loaded, [&raw](const ci_compiler::KernelSectionRow &row) {
            return raw.answer(row.section);
        });
    reading.accepted = plan.accepted();
    if (!reading.accepted) {
        reading.refusal = plan.refusal();
        reading.why = planRefusal(raw, reading.refusal);
        reading.rejection = reading.why.message;
        return reading;
    }
    reading.sizes = plan.sizes();
    for (size_t i = 0; i < ci_compiler::kStackSizeCount; ++i)
        reading.stackValues[i] = static_cast<uint32_t>(plan.stackValue(i));
    reading.localImageSize = plan.localImage().size;
    return reading;
}

int readerMark = 0; // its address is the userData of rebuilt compile outputs

std::string sameList(const tarn_ci::CompileOutList &got, const CompileOutCheck &want) {
    if (got.size() != want.shape.size())
        return "the list read back has " + std::to_string(got.size()) + " entries, not " +
               std::to_string(want.shape.size());
    for (uint32_t i = 0; i < got.size(); ++i) {
        const tarn_ci::CompileOutView compileOut = got[i];
        const CompileOutCheck::CompileOutShape &shape = want.shape[i];
        const std::string which = "compile output " + std::to_string(i);
        if (!compileOut)
            return which + " reads back null";
        if (compileOut.userData() != &readerMark)
            return which + " does not carry the reader's userData";
        if ((compileOut.get()->funcs != nullptr) != shape.hasFuncs)
            return which + " gains or loses its function list";
        const tarn_ci::FunctionRange functions = compileOut.functions();
        if (functions.size() != shape.functions.size())
            return which + " reads back " + std::to_string(functions.size()) + " functions, not " +
                   std::to_string(shape.functions.size());
        for (uint32_t f = 0; f < functions.size(); ++f) {
            std::vector<uint64_t> words;
            for (const tarn_ci::Argument argument : functions[f].args())
                words.push_back(argument.type());
            if (words != shape.functions[f])
                return "the argument words of function " + std::to_string(f) + " differ";
        }
    }
    return {};
}

std::string readLists(const std::vector<uint8_t> &bytes,
                      const std::vector<const CompileOutCheck *> &lists) {
    tarn_ci::ReadStream stream = tarn_ci::ReadStream::create(bytes);
    if (!stream)
        return "no read stream (out of memory)";
    std::string why;
    for (size_t i = 0; i < lists.size() && why.empty(); ++i) {
        const uint64_t before = stream.consumed();
        const tarn_ci::CompileOutList list = stream.read(&readerMark);
        const uint64_t read = stream.consumed() - before;
        if (!list)
            why = "the stream does not read back";
        else if (read != lists[i]->bytes)
            why = "reading back took " + std::to_string(read) + " bytes, not " +
                  std::to_string(lists[i]->bytes);
        else
            why = sameList(list, *lists[i]);
        if (!why.empty() && lists.size() > 1) {
            std::string label = "list " + std::to_string(i);
            label += ": ";
            why.insert(0, label);
        }
    }
    if (why.empty() && stream.consumed() != bytes.size())
        why = std::to_string(bytes.size() - stream.consumed()) +
              " bytes left over after the last list";
    return why;
}

// Non-const: the C serialization takes the list mutable.
void serializeCompileOut(tarn_ci::LinkOut &link, CompileOutCheck *check) {
    check->done = true;
    CiCompileOutList *list = link.compileOuts();
    for (uint32_t i = 0; i < ciGetCompileOutCount(list); ++i) {
        CompileOutCheck::CompileOutShape shape;
        const tarn_ci::CompileOutView compileOut(ciGetCompileOut(list, i));
        shape.hasFuncs = compileOut && compileOut.get()->funcs != nullptr;
        for (const tarn_ci::Function function : compileOut.functions()) {
            shape.functions.emplace_back();
            for (const tarn_ci::Argument argument : function.args())
                shape.functions.back().push_back(argument.type());
        }
        check->shape.push_back(shape);
    }
    check->stream = tarn_ci::serialize(list);
    if (check->stream.empty()) {
        check->problem = "the list could not be written";
        return;
    }
    check->bytes = static_cast<uint32_t>(check->stream.size());
    check->problem = readLists(check->stream, {check});
    check->readsBack = check->problem.empty();
}

} // namespace

std::string checkCompileOutStream(const std::vector<uint8_t> &stream,
                                  const std::vector<const CompileOutCheck *> &lists) {
    return readLists(stream, lists);
}

FileReport inspectBinary(const DeviceElfService &service, const uint8_t *data, size_t size,
                         const InspectOptions &options) {
    FileReport report;
    // The library refuses size 0 before it reads anything; give it a valid
    // pointer all the same.
    static const uint8_t kNoBytes = 0;
    const tarn_ci::ByteView binary(size == 0 || !data ? &kNoBytes : data, data ? size : 0);

    tarn_ci::LinkOut link = tarn_ci::createKernel(binary);
    report.accepted = static_cast<bool>(link);
    // The probes tell failure apart; a failed one is asked again for its
    // failure word, which the cross-check compares.
    const tarn_ci::Maybe<uint64_t> exeInfo = tarn_ci::exeInfo(binary);
    report.exeInfoOk = exeInfo.has_value();
    report.exeInfo = exeInfo ? *exeInfo : tarn_ci::exeInfoOrAllOnes(binary);
    const tarn_ci::Maybe<int> version = tarn_ci::binaryVersion(binary);
    report.binaryVersionOk = version.has_value();
    report.binaryVersion = version ? *version : tarn_ci::binaryVersionOrZero(binary);

    // Raw sections: from the link output's own copy when there is one, as a
    // runtime would reach it, else from the file bytes.
    if (report.accepted) {
        readKernel(link, &report.kernel);
        const tarn_ci::ElfHandle elf = link.loadElf(service.releaseFn());
        report.raw = readRawView(service, elf.get());
    }
    if (!report.raw.loaded && !binary.empty()) {
        TARNELF *elf = service.load(binary.data(), static_cast<uint32_t>(binary.size()));
        report.raw = readRawView(service, elf);
        if (elf)
            service.release(elf);
    }

    std::vector<Token> tokens =
        kernelInfoTokens(report.raw[ci_compiler::KernelSection::KernelInfo].text());
    if (report.accepted && !report.kernel.functions.empty() &&
        tokens.size() == report.kernel.functions[0].arguments.size()) {
        for (size_t i = 0; i < tokens.size(); ++i) {
            report.kernel.functions[0].arguments[i].hasToken = true;
            report.kernel.functions[0].arguments[i].token = tokens[i].text;
        }
    }
    report.tool = readWithPlan(report.raw, binary.empty());
    if (!report.accepted) {
        report.refusal = report.tool.accepted
                             ? plainRefusal(CI_INSPECT_UNEXPLAINED,
                                            "the library refuses it, but its own decoders "
                                            "find no reason to")
                             : report.tool.why;
        report.rejection = report.refusal.message;
    }
    report.disagreements = crossCheck(report, tokens);

    if (options.lint && report.raw.loaded) {
        LibraryReading reading;
        reading.accepted = report.accepted;
        reading.exeInfo = report.exeInfo;
        if (report.accepted && !report.kernel.functions.empty())
            for (const ArgumentFacts &argument : report.kernel.functions[0].arguments)
                reading.argumentWords.push_back(argument.word);
        report.warnings = lintBinary(report.raw, reading, report.tool, tokens);
    }
    report.linted = options.lint;
    if (options.compileOut && report.accepted)
        serializeCompileOut(link, &report.compileOut);
    return report;
}

} // namespace ci_inspect
