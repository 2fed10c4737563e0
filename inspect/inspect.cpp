#include "inspect.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "attributes.h"
#include "cross_check.h"
#include "lint.h"
#include "names.h"
#include "section_readings.h"
#include "tarn_ci_compiler.hpp"

namespace ci_inspect {

namespace {

// The queries a runtime makes, in its order.
void readKernel(const tarn_ci::LinkOut &link, KernelFacts *kernel) {
    const tarn_ci::FunctionRange functions = link.functions();
    kernel->functions.reserve(functions.size());
    for (const tarn_ci::Function function : functions) {
        FunctionFacts facts;
        facts.name = function.name() ? function.name() : "";
        const tarn_ci::ArgumentRange arguments = function.args();
        facts.arguments.reserve(arguments.size());
        for (const tarn_ci::Argument argument : arguments)
            facts.arguments.push_back({argument.type(), argument.size(), false, {}});
        kernel->functions.push_back(std::move(facts));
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
        reading.why = plainRefusal(CI_INSPECT_EMPTY_BINARY);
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

// What the compiler library answered: kernel creation and the two probes.
struct LibraryAnswers {
    tarn_ci::LinkOut link;
    uint64_t exeInfo = 0;
    int binaryVersion = 0;
};

// The probes' failure answers are part of their interface.
constexpr uint64_t kExeInfoFailed = ~0ULL;
constexpr int kBinaryVersionFailed = 0;

uint64_t probeExeInfo(const tarn_ci::ByteView &binary) {
    return _ciGetExeInfo(binary.data(), static_cast<uint32_t>(binary.size()));
}
int probeBinaryVersion(const tarn_ci::ByteView &binary) {
    return _ciGetBinaryVersion(binary.data(), static_cast<uint32_t>(binary.size()));
}

// An answer of the compiler library or the service that a second asking
// changes came from a failed allocation inside them: nothing else in their
// reading of one binary is transient.
[[noreturn]] void ranOutOfMemory() {
    throw std::bad_alloc();
}

// The raw sections from a fresh handle on the bytes; an unloaded view when
// the service gives none.
RawView readRawBytes(const DeviceElfService &service, const tarn_ci::ByteView &binary) {
    const OwnedElf elf(service.load(binary.data(), static_cast<uint32_t>(binary.size())),
                       ReleaseElf{&service});
    return readRawView(service, elf.get());
}

struct FreeList {
    void operator()(CiCompileOutList *list) const { ciFreeCompileOutList(&list); }
};
using OwnedList = std::unique_ptr<CiCompileOutList, FreeList>;
struct FreeStream {
    void operator()(CiReadWriteStream *stream) const { ciFreeReadWriteStream(stream); }
};
using OwnedStream = std::unique_ptr<CiReadWriteStream, FreeStream>;

std::string sameList(const CiCompileOutList *got, const CompileOutCheck &want) {
    const uint32_t count = ciGetCompileOutCount(got);
    if (count != want.shape.size())
        return "the list read back has " + std::to_string(count) + " entries, not " +
               std::to_string(want.shape.size());
    for (uint32_t i = 0; i < count; ++i) {
        const tarn_ci::CompileOutView compileOut(ciGetCompileOut(got, i));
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

// One reading of the lists; *transient is set where the compiler library
// answered a failure that memory can explain (no stream, a list not read).
std::string readListsOnce(const uint8_t *bytes, size_t size,
                          const std::vector<const CompileOutCheck *> &lists, bool *transient) {
    if (size > UINT32_MAX)
        return "the stream is " + std::to_string(size) +
               " bytes long, more than a read stream holds";
    const OwnedStream stream(ciCreateReadStream(bytes, static_cast<uint32_t>(size)));
    if (!stream)
        ranOutOfMemory();
    uint64_t consumed = 0;
    std::string why;
    for (size_t i = 0; i < lists.size() && why.empty(); ++i) {
        const OwnedList list(static_cast<CiCompileOutList *>(calloc(1, sizeof(CiCompileOutList))));
        if (!list)
            ranOutOfMemory();
        const uint32_t read = ciSerializeCompileOutList(stream.get(), &readerMark, list.get());
        consumed += read;
        if (read == 0) {
            why = "the stream does not read back";
            *transient = true;
        } else if (read != lists[i]->bytes) {
            why = "reading back took " + std::to_string(read) + " bytes, not " +
                  std::to_string(lists[i]->bytes);
        } else {
            why = sameList(list.get(), *lists[i]);
        }
        if (!why.empty() && lists.size() > 1) {
            std::string label = "list " + std::to_string(i);
            label += ": ";
            why.insert(0, label);
        }
    }
    if (why.empty() && consumed != size)
        why = std::to_string(size - consumed) + " bytes left over after the last list";
    return why;
}

// A list that does not read back is read again: one that reads back the
// second time was refused the first for want of memory.
std::string readLists(const uint8_t *bytes, size_t size,
                      const std::vector<const CompileOutCheck *> &lists) {
    bool transient = false;
    std::string why = readListsOnce(bytes, size, lists, &transient);
    if (transient) {
        bool again = false;
        if (readListsOnce(bytes, size, lists, &again) != why)
            ranOutOfMemory();
    }
    return why;
}

// The list is written through the C interface: kernel creation's list is
// always writable, so a failed write is memory running out.
void serializeCompileOut(CiCompileOutList *list, CompileOutCheck *check) {
    check->done = true;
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
    const OwnedStream stream(ciCreateWriteStream(nullptr));
    if (!stream)
        ranOutOfMemory();
    // The write stamps each compile output's userData: the list is the
    // inspection's own, released after this.
    const uint32_t written = ciSerializeCompileOutList(stream.get(), nullptr, list);
    uint32_t size = 0;
    const std::unique_ptr<uint8_t, decltype(&free)> block(
        written ? static_cast<uint8_t *>(ciFlushWriteStream(stream.get(), &size)) : nullptr, &free);
    if (!block)
        ranOutOfMemory();
    check->stream.assign(block.get(), block.get() + size);
    check->bytes = size;
    check->problem = readLists(check->stream.data(), check->stream.size(), {check});
    check->readsBack = check->problem.empty();
}

LibraryAnswers askLibrary(const tarn_ci::ByteView &binary) {
    LibraryAnswers answers;
    answers.link = tarn_ci::createKernel(binary);
    answers.exeInfo = probeExeInfo(binary);
    answers.binaryVersion = probeBinaryVersion(binary);
    return answers;
}

// The raw sections: from the link output's own copy when there is one, as a
// runtime would reach it, else from the file bytes. The service loads what
// kernel creation loaded, so a handle it does not give, twice asked, is
// memory running out. The handle on the link output's copy is kept in
// *kept: the sections' bytes are read in place, not copied.
RawView readRaw(const DeviceElfService &service, const tarn_ci::LinkOut &link,
                const tarn_ci::ByteView &binary, OwnedElf *kept) {
    if (binary.empty())
        return RawView();
    if (link) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            OwnedElf elf(ciGetLinkOutELF(link.get()), ReleaseElf{&service});
            if (elf && attempt > 0)
                ranOutOfMemory();
            if (elf) {
                RawView raw = readRawViewInPlace(service, elf.get());
                *kept = std::move(elf);
                return raw;
            }
        }
    }
    RawView raw = readRawBytes(service, binary);
    if (!raw.loaded && readRawBytes(service, binary).loaded)
        ranOutOfMemory();
    return raw;
}

// Where the compiler library's answer differs from this library's reading in
// a way a failed allocation explains, it is asked once more: an answer that
// changes was a failed allocation, one that stays is the library's own.
void askAgainWhereMemoryExplains(const FileReport &report, const LibraryWalk &walk,
                                 const tarn_ci::ByteView &binary) {
    if (report.tool.accepted && !report.accepted && tarn_ci::createKernel(binary))
        ranOutOfMemory();
    if (!report.raw.loaded)
        return;
    if (!report.exeInfoOk && walk.exeInfo != kExeInfoFailed &&
        probeExeInfo(binary) != report.exeInfo)
        ranOutOfMemory();
    if (!report.binaryVersionOk && walk.binaryVersion != kBinaryVersionFailed &&
        probeBinaryVersion(binary) != report.binaryVersion)
        ranOutOfMemory();
}

} // namespace

std::string checkCompileOutStream(const uint8_t *stream, size_t size,
                                  const std::vector<const CompileOutCheck *> &lists) {
    return readLists(stream, size, lists);
}

FileReport inspectBinary(const DeviceElfService *service, const uint8_t *data, size_t size,
                         const InspectOptions &options) {
    FileReport report;
    // The library refuses size 0 before it reads anything; give it a valid
    // pointer all the same.
    static const uint8_t kNoBytes = 0;
    const tarn_ci::ByteView binary(size == 0 || !data ? &kNoBytes : data, data ? size : 0);

    LibraryAnswers answers = askLibrary(binary);
    // Kept by the report: the raw sections are read from its copy in place.
    report.link = std::move(answers.link);
    tarn_ci::LinkOut &link = report.link;
    report.accepted = static_cast<bool>(link);
    report.exeInfo = answers.exeInfo;
    report.exeInfoOk = answers.exeInfo != kExeInfoFailed;
    report.binaryVersion = answers.binaryVersion;
    report.binaryVersionOk = answers.binaryVersion != kBinaryVersionFailed;

    if (report.accepted)
        readKernel(link, &report.kernel);
    if (service)
        report.raw = readRaw(*service, link, binary, &report.linkElf);

    const std::vector<Token> tokens =
        kernelInfoTokens(report.raw[ci_compiler::KernelSection::KernelInfo].text());
    if (report.accepted && !report.kernel.functions.empty() &&
        tokens.size() == report.kernel.functions[0].arguments.size()) {
        for (size_t i = 0; i < tokens.size(); ++i) {
            report.kernel.functions[0].arguments[i].hasToken = true;
            report.kernel.functions[0].arguments[i].token = tokens[i].text;
        }
    }
    report.tool = readWithPlan(report.raw, binary.empty());
    // The library's walk of the build attributes, for every stage that needs it.
    const RawSection &attributes = report.raw[ci_compiler::KernelSection::Attributes];
    const LibraryWalk walk = recordLibraryWalk(attributes.bytes.data(), attributes.bytes.size());
    askAgainWhereMemoryExplains(report, walk, binary);
    if (!report.accepted) {
        report.refusal =
            report.tool.accepted ? plainRefusal(CI_INSPECT_UNEXPLAINED) : report.tool.why;
        report.rejection = report.refusal.message;
    }
    report.disagreements = crossCheck(report, tokens, walk);

    if (options.lint && report.raw.loaded) {
        LibraryReading reading;
        reading.accepted = report.accepted;
        reading.exeInfo = report.exeInfo;
        if (report.accepted && !report.kernel.functions.empty())
            for (const ArgumentFacts &argument : report.kernel.functions[0].arguments)
                reading.argumentWords.push_back(argument.word);
        report.warnings = lintBinary(report.raw, reading, report.tool, tokens, walk);
    }
    report.linted = options.lint;
    if (options.compileOut && report.accepted)
        serializeCompileOut(link.compileOuts(), &report.compileOut);
    return report;
}

} // namespace ci_inspect
