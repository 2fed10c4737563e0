// The exported C interface: each entry point catches what the C++ inside
// may throw and answers the failure result its header gives.
#include <cstring>
#include <forward_list>
#include <new>
#include <string>
#include <vector>

#include "inspect.h"
#include "refusal.h"
#include "render.h"
#include "section_readings.h"
#include "shared_service.h"
#include "tarn_ci_inspect.h"

// A report text handed out, kept until the inspection is released.
struct RenderedReport {
    bool json;
    std::string label;
    std::string text;
};

struct CiInspection {
    ci_inspect::FileReport report;
    bool outOfMemory = false;
    // Every report text handed out; a second call with the same kind and
    // label hands out the same text.
    std::forward_list<RenderedReport> rendered;
};

namespace {

using ci_inspect::FileReport;

// The inspection handed out when memory runs out: read-only, never freed.
// Constructed on first use; its members allocate nothing.
CiInspection *outOfMemoryInspection() {
    static CiInspection inspection = [] {
        CiInspection made;
        made.outOfMemory = true;
        made.report.refusal.reason = CI_INSPECT_OUT_OF_MEMORY;
        return made;
    }();
    return &inspection;
}

const char *kOutOfMemoryMessage = "out of memory";

CiInspection *refusedWithoutReading(const ci_inspect::ServiceStatus &status) {
    auto *inspection = new CiInspection;
    inspection->report.refusal = ci_inspect::plainRefusal(status.reason, status.message);
    inspection->report.rejection = status.message;
    // Without a usable service the probes load nothing: their failure word.
    inspection->report.exeInfo = ~0ULL;
    return inspection;
}

const FileReport *reportOf(const CiInspection *inspection) {
    return inspection && !inspection->outOfMemory ? &inspection->report : nullptr;
}

const ci_inspect::FunctionFacts *functionOf(const CiInspection *inspection, size_t index) {
    const FileReport *report = reportOf(inspection);
    if (!report || index >= report->kernel.functions.size())
        return nullptr;
    return &report->kernel.functions[index];
}

template <class Render>
const char *renderInto(CiInspection *inspection, const char *label, bool json, Render render) {
    if (!inspection || inspection->outOfMemory)
        return nullptr;
    const char *name = label ? label : "";
    for (const RenderedReport &done : inspection->rendered)
        if (done.json == json && done.label == name)
            return done.text.c_str();
    try {
        FileReport &report = inspection->report;
        report.name = name;
        RenderedReport made{json, report.name, render(report)};
        inspection->rendered.push_front(std::move(made));
        return inspection->rendered.front().text.c_str();
    } catch (...) {
        return nullptr;
    }
}

// The counts the accessors check against, without calling the exported
// functions (a call to one would go through the PLT).
size_t sectionCount(const CiInspection *inspection) {
    const FileReport *report = reportOf(inspection);
    return report && report->raw.loaded ? ci_compiler::kKernelSectionCount : 0;
}
size_t warningCount(const CiInspection *inspection) {
    const FileReport *report = reportOf(inspection);
    return report ? report->warnings.size() : 0;
}
size_t disagreementCount(const CiInspection *inspection) {
    const FileReport *report = reportOf(inspection);
    return report ? report->disagreements.size() : 0;
}

} // namespace

extern "C" {

TARN_CI_INSPECT_API const char *ciInspectReasonName(CiInspectReason reason) {
    return ci_inspect::reasonName(reason);
}

TARN_CI_INSPECT_API CiInspectReason ciInspectService(const char **message) {
    const ci_inspect::ServiceStatus status = ci_inspect::sharedService();
    if (message)
        *message = status.message;
    return status.reason;
}

TARN_CI_INSPECT_API CiInspection *ciInspectBinary(const void *binary, size_t size,
                                                  unsigned options) {
    try {
        ci_inspect::InspectOptions inspectOptions;
        inspectOptions.lint = (options & CI_INSPECT_LINT) != 0;
        inspectOptions.compileOut = (options & CI_INSPECT_COMPILE_OUT) != 0;
        const size_t length = binary ? size : 0;
        // Kernel creation refuses an empty binary before it opens the
        // service: so does the inspection.
        const ci_inspect::ServiceStatus status =
            length == 0 ? ci_inspect::ServiceStatus{CI_INSPECT_ACCEPTED, "", nullptr}
                        : ci_inspect::sharedService();
        if (status.reason != CI_INSPECT_ACCEPTED)
            return status.reason == CI_INSPECT_OUT_OF_MEMORY ? outOfMemoryInspection()
                                                             : refusedWithoutReading(status);
        // The report is made in place; a throw frees the block.
        return new CiInspection{ci_inspect::inspectBinary(status.service,
                                                          static_cast<const uint8_t *>(binary),
                                                          length, inspectOptions),
                                false,
                                {}};
    } catch (...) {
        return outOfMemoryInspection();
    }
}

TARN_CI_INSPECT_API void ciInspectFree(CiInspection *inspection) {
    if (inspection && !inspection->outOfMemory)
        delete inspection;
}

TARN_CI_INSPECT_API int ciInspectAccepted(const CiInspection *inspection) {
    const FileReport *report = reportOf(inspection);
    return report && report->accepted ? 1 : 0;
}

TARN_CI_INSPECT_API CiInspectReason ciInspectRefusal(const CiInspection *inspection,
                                                     CiInspectRefusal *out) {
    const FileReport *report = reportOf(inspection);
    CiInspectRefusal refusal{};
    if (!report) {
        refusal.reason = CI_INSPECT_OUT_OF_MEMORY;
        refusal.message = kOutOfMemoryMessage;
    } else if (report->accepted) {
        refusal.reason = CI_INSPECT_ACCEPTED;
        refusal.message = "";
    } else {
        refusal.reason = report->refusal.reason;
        refusal.section = report->refusal.section;
        refusal.hasOffset = report->refusal.hasOffset ? 1 : 0;
        refusal.offset = report->refusal.offset;
        refusal.message = report->refusal.message;
    }
    refusal.name = ci_inspect::reasonName(refusal.reason);
    if (out)
        *out = refusal;
    return refusal.reason;
}

TARN_CI_INSPECT_API int ciInspectSizes(const CiInspection *inspection, CiInspectSizes *out) {
    if (!out)
        return 0;
    *out = CiInspectSizes{};
    const FileReport *report = reportOf(inspection);
    if (!report || !report->accepted)
        return 0;
    const ci_inspect::KernelFacts &kernel = report->kernel;
    out->rvStackSize = kernel.rvStackSize;
    out->vcuStackSize = kernel.vcuStackSize;
    out->vpuStackSize = kernel.vpuStackSize;
    out->localSize = kernel.localSize;
    out->asyncCopySize = kernel.asyncCopySize;
    out->codeSize = kernel.codeSize;
    out->constPoolSize = kernel.constPoolSize;
    out->localImageSize = kernel.localImageSize;
    out->binarySize = kernel.binarySize;
    return 1;
}

TARN_CI_INSPECT_API size_t ciInspectFunctionCount(const CiInspection *inspection) {
    const FileReport *report = reportOf(inspection);
    return report ? report->kernel.functions.size() : 0;
}

TARN_CI_INSPECT_API const char *ciInspectFunctionName(const CiInspection *inspection,
                                                      size_t index) {
    const ci_inspect::FunctionFacts *function = functionOf(inspection, index);
    return function ? function->name.c_str() : nullptr;
}

TARN_CI_INSPECT_API size_t ciInspectArgumentCount(const CiInspection *inspection, size_t function) {
    const ci_inspect::FunctionFacts *facts = functionOf(inspection, function);
    return facts ? facts->arguments.size() : 0;
}

TARN_CI_INSPECT_API int ciInspectArgument(const CiInspection *inspection, size_t function,
                                          size_t index, CiInspectArgument *out) {
    const ci_inspect::FunctionFacts *facts = functionOf(inspection, function);
    if (!facts || index >= facts->arguments.size() || !out)
        return 0;
    const ci_inspect::ArgumentFacts &argument = facts->arguments[index];
    out->typeWord = argument.word;
    out->size = argument.size;
    out->token = argument.hasToken ? argument.token.c_str() : nullptr;
    return 1;
}

TARN_CI_INSPECT_API int ciInspectExeInfo(const CiInspection *inspection, uint64_t *flags) {
    const FileReport *report = reportOf(inspection);
    if (!report || !report->exeInfoOk)
        return 0;
    if (flags)
        *flags = report->exeInfo;
    return 1;
}

TARN_CI_INSPECT_API int ciInspectBinaryVersion(const CiInspection *inspection, int *version) {
    const FileReport *report = reportOf(inspection);
    if (!report || !report->binaryVersionOk)
        return 0;
    if (version)
        *version = report->binaryVersion;
    return 1;
}

TARN_CI_INSPECT_API size_t ciInspectSectionCount(const CiInspection *inspection) {
    return sectionCount(inspection);
}

TARN_CI_INSPECT_API int ciInspectSection(const CiInspection *inspection, size_t index,
                                         CiInspectSection *out) {
    if (!out || index >= sectionCount(inspection))
        return 0;
    const ci_compiler::KernelSectionRow &row = ci_compiler::kKernelSections[index];
    const ci_inspect::RawSection &section = inspection->report.raw[row.section];
    out->name = row.name;
    out->present = section.present ? 1 : 0;
    out->hasBytes = section.hasBytes ? 1 : 0;
    out->size = section.size;
    out->data = section.hasBytes ? section.bytes.data() : nullptr;
    return 1;
}

TARN_CI_INSPECT_API size_t ciInspectStackCount(void) {
    return ci_compiler::kStackSizeCount;
}

TARN_CI_INSPECT_API int ciInspectStack(const CiInspection *inspection, size_t index,
                                       CiInspectStack *out) {
    const FileReport *report = reportOf(inspection);
    if (!report || !report->raw.loaded || index >= ci_compiler::kStackSizeCount || !out)
        return 0;
    const ci_compiler::StackSizeRow &row = ci_compiler::kStackSizes[index];
    uint32_t value = 0;
    out->core = row.core;
    out->section = ci_compiler::kernelSectionName(row.section);
    out->hasValue = ci_inspect::stackValue(report->raw[row.section], &value) ? 1 : 0;
    out->value = value;
    return 1;
}

TARN_CI_INSPECT_API size_t ciInspectWarningCount(const CiInspection *inspection) {
    return warningCount(inspection);
}

TARN_CI_INSPECT_API int ciInspectWarning(const CiInspection *inspection, size_t index,
                                         CiInspectWarning *out) {
    if (!out || index >= warningCount(inspection))
        return 0;
    const ci_inspect::Warning &warning = inspection->report.warnings[index];
    out->code = warning.kind.c_str();
    out->section = warning.section.c_str();
    out->located = warning.located ? 1 : 0;
    out->offset = warning.offset;
    out->length = warning.length;
    out->bytes = warning.bytes.c_str();
    out->message = warning.message.c_str();
    return 1;
}

TARN_CI_INSPECT_API size_t ciInspectDisagreementCount(const CiInspection *inspection) {
    return disagreementCount(inspection);
}

TARN_CI_INSPECT_API int ciInspectDisagreement(const CiInspection *inspection, size_t index,
                                              CiInspectDisagreement *out) {
    if (!out || index >= disagreementCount(inspection))
        return 0;
    const ci_inspect::Disagreement &d = inspection->report.disagreements[index];
    out->what = d.what.c_str();
    out->hasIndex = d.hasIndex ? 1 : 0;
    out->index = d.index;
    out->library = d.library;
    out->reading = d.tool;
    out->message = d.message.c_str();
    return 1;
}

TARN_CI_INSPECT_API int ciInspectCompileOut(const CiInspection *inspection,
                                            CiInspectCompileOut *out) {
    const FileReport *report = reportOf(inspection);
    if (!report || !report->compileOut.done || !out)
        return 0;
    out->readsBack = report->compileOut.readsBack ? 1 : 0;
    out->problem = report->compileOut.problem.c_str();
    out->stream = report->compileOut.stream.data();
    out->streamSize = report->compileOut.stream.size();
    return 1;
}

TARN_CI_INSPECT_API int ciInspectCheckCompileOuts(const void *stream, size_t size,
                                                  const CiInspection *const *inspections,
                                                  size_t count, char *problem, size_t problemSize) {
    std::string why;
    try {
        std::vector<const ci_inspect::CompileOutCheck *> lists;
        for (size_t i = 0; i < count && why.empty(); ++i) {
            const FileReport *report = reportOf(inspections ? inspections[i] : nullptr);
            if (!report || !report->compileOut.done)
                why = "inspection " + std::to_string(i) + " has no compile output";
            else
                lists.push_back(&report->compileOut);
        }
        if (why.empty()) {
            const auto *bytes = static_cast<const uint8_t *>(stream);
            why = ci_inspect::checkCompileOutStream(bytes, stream ? size : 0, lists);
        }
    } catch (...) {
        why = kOutOfMemoryMessage;
    }
    if (problem && problemSize) {
        const size_t length = why.size() < problemSize ? why.size() : problemSize - 1;
        std::memcpy(problem, why.data(), length);
        problem[length] = '\0';
    }
    return why.empty() ? 1 : 0;
}

TARN_CI_INSPECT_API const char *ciInspectTextReport(CiInspection *inspection, const char *label) {
    return renderInto(inspection, label, false, ci_inspect::renderText);
}

TARN_CI_INSPECT_API const char *ciInspectJsonReport(CiInspection *inspection, const char *label) {
    return renderInto(inspection, label, true, ci_inspect::renderJson);
}

} // extern "C"
