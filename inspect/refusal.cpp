#include "refusal.h"

#include <vector>

#include "decode/kernel_sections.h"
#include "device_elf.h"
#include "names.h"

namespace ci_inspect {
namespace {

using ci_compiler::KernelRefusal;

struct ReasonRow {
    CiInspectReason code;
    const char *name;
};

// The one list of public codes and their names.
constexpr ReasonRow kReasons[] = {
    {CI_INSPECT_ACCEPTED, "accepted"},
    {CI_INSPECT_EMPTY_BINARY, "empty-binary"},
    {CI_INSPECT_NOT_LOADED, "not-loaded"},
    {CI_INSPECT_NO_STACK_TEXT, "no-stack-text"},
    {CI_INSPECT_BAD_STACK_TEXT, "bad-stack-text"},
    {CI_INSPECT_SIZE_WITHOUT_BYTES, "size-without-bytes"},
    {CI_INSPECT_TOO_LARGE_FOR_HOST, "too-large-for-host"},
    {CI_INSPECT_LOCAL_IMAGE_TOO_LARGE, "local-image-too-large"},
    {CI_INSPECT_SERVICE_MISSING, "service-missing"},
    {CI_INSPECT_SERVICE_INCOMPLETE, "service-incomplete"},
    {CI_INSPECT_OUT_OF_MEMORY, "out-of-memory"},
    {CI_INSPECT_UNEXPLAINED, "unexplained"},
};

// The stack-size message's rule, as kernel creation words it on stderr,
// without its line feed.
std::string badStackTextRule() {
    return std::string(ci_compiler::kBadStackSizeSuffix, ci_compiler::kBadStackSizeWordsSize);
}

} // namespace

CiInspectReason publicReason(KernelRefusal reason) {
    switch (reason) {
    case KernelRefusal::None:
        return CI_INSPECT_ACCEPTED;
    case KernelRefusal::NotLoaded:
        return CI_INSPECT_NOT_LOADED;
    case KernelRefusal::NoStackText:
        return CI_INSPECT_NO_STACK_TEXT;
    case KernelRefusal::BadStackText:
        return CI_INSPECT_BAD_STACK_TEXT;
    case KernelRefusal::SizeWithoutBytes:
        return CI_INSPECT_SIZE_WITHOUT_BYTES;
    case KernelRefusal::TooLargeForHost:
        return CI_INSPECT_TOO_LARGE_FOR_HOST;
    case KernelRefusal::LocalImageTooLarge:
        return CI_INSPECT_LOCAL_IMAGE_TOO_LARGE;
    }
    return CI_INSPECT_UNEXPLAINED;
}

const char *reasonName(CiInspectReason reason) {
    for (const ReasonRow &row : kReasons)
        if (row.code == reason)
            return row.name;
    return nullptr;
}

Refusal plainRefusal(CiInspectReason reason, std::string message) {
    Refusal refusal;
    refusal.reason = reason;
    refusal.message = std::move(message);
    return refusal;
}

Refusal planRefusal(const RawView &raw, const ci_compiler::KernelPlanRefusal &plan) {
    Refusal refusal;
    refusal.reason = publicReason(plan.reason);
    if (plan.reason == KernelRefusal::NotLoaded) {
        refusal.message = "the device ELF service does not load it";
        return refusal;
    }
    const RawSection &section = raw[plan.section];
    refusal.section = ci_compiler::kernelSectionName(plan.section);
    refusal.hasOffset = plan.hasOffset;
    refusal.offset = plan.offset;
    switch (plan.reason) {
    case KernelRefusal::None:
    case KernelRefusal::NotLoaded:
        break;
    case KernelRefusal::NoStackText:
        refusal.message = section.present ? section.name + " has a size but no bytes"
                                          : "it has no " + section.name + " section";
        break;
    case KernelRefusal::BadStackText:
        refusal.message = section.name + badStackTextRule();
        break;
    case KernelRefusal::SizeWithoutBytes:
        refusal.message = section.name + " has a size but no bytes";
        break;
    case KernelRefusal::TooLargeForHost:
        refusal.message = section.name + " is larger than this host can hold";
        break;
    case KernelRefusal::LocalImageTooLarge: {
        std::vector<std::string> pieces;
        for (const ci_compiler::KernelSectionRow &row : ci_compiler::kKernelSections)
            if (row.use == ci_compiler::SectionUse::LocalImagePiece)
                pieces.push_back(row.name);
        refusal.message =
            "the local-data image of " + join(pieces, ", ") + " is larger than this host can hold";
        break;
    }
    }
    return refusal;
}

} // namespace ci_inspect
