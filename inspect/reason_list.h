// Every reason the inspection library gives, once: its public code, its
// stable name, the kernel plan's fault it comes from, and the parts its
// message is made of. The names, the messages and the plan's mapping are
// made from this list; the schema's and the docs' tables of reasons are
// checked against it (tests/inspect_library/reason_list_test.cpp).
//
// A row is one of
//   PLAN(code, name, fault, message)  a refusal of the kernel plan
//                                     (ci_compiler::KernelRefusal::fault)
//   OTHER(code, name, message)        a refusal before the plan runs, or not
//                                     for the binary's own fault
// A code of CiInspectReason without a row, or a plan fault without one,
// does not compile (CI_INSPECT_REASON_SWITCHES).
#ifndef CI_INSPECT_REASON_LIST_H
#define CI_INSPECT_REASON_LIST_H

#include <cstddef>
#include <string_view>

#include "decode/kernel_plan.h"
#include "decode/kernel_sections.h"
#include "tarn_ci_inspect.h"

// clang-format off
#define CI_INSPECT_REASONS(PLAN, OTHER)                                                            \
    PLAN(CI_INSPECT_ACCEPTED, "accepted", None, fixedText(""))                                     \
    OTHER(CI_INSPECT_EMPTY_BINARY, "empty-binary", fixedText("the binary is empty"))               \
    PLAN(CI_INSPECT_NOT_LOADED, "not-loaded", NotLoaded,                                           \
         fixedText("the device ELF service does not load it"))                                     \
    PLAN(CI_INSPECT_NO_STACK_TEXT, "no-stack-text", NoStackText,                                   \
         aroundSection("", " has a size but no bytes", "it has no ", " section"))                  \
    PLAN(CI_INSPECT_BAD_STACK_TEXT, "bad-stack-text", BadStackText,                                \
         aroundSection("", kBadStackTextWords))                                                    \
    PLAN(CI_INSPECT_SIZE_WITHOUT_BYTES, "size-without-bytes", SizeWithoutBytes,                    \
         aroundSection("", " has a size but no bytes"))                                            \
    PLAN(CI_INSPECT_TOO_LARGE_FOR_HOST, "too-large-for-host", TooLargeForHost,                     \
         aroundSection("", " is larger than this host can hold"))                                  \
    PLAN(CI_INSPECT_LOCAL_IMAGE_TOO_LARGE, "local-image-too-large", LocalImageTooLarge,            \
         aroundImagePieces("the local-data image of ", " is larger than this host can hold"))      \
    OTHER(CI_INSPECT_SERVICE_MISSING, "service-missing", serviceText())                            \
    OTHER(CI_INSPECT_SERVICE_INCOMPLETE, "service-incomplete", serviceText())                      \
    OTHER(CI_INSPECT_OUT_OF_MEMORY, "out-of-memory", fixedText("out of memory"))                   \
    OTHER(CI_INSPECT_UNEXPLAINED, "unexplained",                                                   \
          fixedText("the library refuses it, but its own decoders find no reason to"))
// clang-format on

// Two functions over a list of rows: the name of each code, and the code of
// each plan fault. A switch over each enumeration with no default and its
// missing cases made errors: a code or a fault that the list leaves out
// does not compile, and two rows for one give a duplicate case. Values that
// no enumerator names: no name, and a refusal nothing explains.
// clang-format off
#define CI_INSPECT_REASON_NAME_CASE(code, name, ...)                                               \
    case code:                                                                                     \
        return name;
#define CI_INSPECT_REASON_FAULT_CASE(code, name, fault, ...)                                       \
    case ci_compiler::KernelRefusal::fault:                                                        \
        return code;
#define CI_INSPECT_REASON_NO_CASE(...)
#define CI_INSPECT_REASON_SWITCHES(LIST)                                                           \
    _Pragma("GCC diagnostic push")                                                                 \
    _Pragma("GCC diagnostic error \"-Wswitch\"")                                                   \
    constexpr const char *nameOfCode(CiInspectReason reason) {                                     \
        switch (reason) {                                                                          \
            LIST(CI_INSPECT_REASON_NAME_CASE, CI_INSPECT_REASON_NAME_CASE)                         \
        }                                                                                          \
        return nullptr;                                                                            \
    }                                                                                              \
    constexpr CiInspectReason codeOfFault(ci_compiler::KernelRefusal fault) {                      \
        switch (fault) {                                                                           \
            LIST(CI_INSPECT_REASON_FAULT_CASE, CI_INSPECT_REASON_NO_CASE)                          \
        }                                                                                          \
        return CI_INSPECT_UNEXPLAINED;                                                             \
    }                                                                                              \
    _Pragma("GCC diagnostic pop")
// clang-format on

namespace ci_inspect {

CI_INSPECT_REASON_SWITCHES(CI_INSPECT_REASONS)

// How a reason's message is made.
enum class MessageForm : unsigned char {
    Fixed,             // `before` alone
    AroundSection,     // before, the section's name, after
    AroundImagePieces, // before, the local-data image's pieces in image order, after
    Service,           // the service's own text (ciInspectService), which names its fault
};

struct MessageParts {
    MessageForm form;
    std::string_view before;
    std::string_view after;
    // AroundSection, for a section the binary lacks; else as for one it has.
    bool hasMissingForm;
    std::string_view beforeMissing;
    std::string_view afterMissing;
};

constexpr MessageParts fixedText(std::string_view text) {
    return {MessageForm::Fixed, text, {}, false, {}, {}};
}
constexpr MessageParts aroundSection(std::string_view before, std::string_view after) {
    return {MessageForm::AroundSection, before, after, false, {}, {}};
}
constexpr MessageParts aroundSection(std::string_view before, std::string_view after,
                                     std::string_view beforeMissing,
                                     std::string_view afterMissing) {
    return {MessageForm::AroundSection, before, after, true, beforeMissing, afterMissing};
}
constexpr MessageParts aroundImagePieces(std::string_view before, std::string_view after) {
    return {MessageForm::AroundImagePieces, before, after, false, {}, {}};
}
constexpr MessageParts serviceText() {
    return {MessageForm::Service, {}, {}, false, {}, {}};
}

// The stack-size rule as kernel creation words it on stderr, less its line
// feed.
inline constexpr std::string_view kBadStackTextWords{ci_compiler::kBadStackSizeSuffix,
                                                     ci_compiler::kBadStackSizeWordsSize};

struct ReasonRow {
    const char *name;
    MessageParts message;
    CiInspectReason code;
    bool fromPlan; // fault holds the plan's fault
    ci_compiler::KernelRefusal fault;
};

#define CI_INSPECT_REASON_PLAN_ROW(code, name, fault, message)                                     \
    {name, message, code, true, ci_compiler::KernelRefusal::fault},
#define CI_INSPECT_REASON_OTHER_ROW(code, name, message)                                           \
    {name, message, code, false, ci_compiler::KernelRefusal::None},
inline constexpr ReasonRow kReasonRows[] = {
    CI_INSPECT_REASONS(CI_INSPECT_REASON_PLAN_ROW, CI_INSPECT_REASON_OTHER_ROW)};
#undef CI_INSPECT_REASON_PLAN_ROW
#undef CI_INSPECT_REASON_OTHER_ROW
constexpr size_t kReasonCount = sizeof kReasonRows / sizeof kReasonRows[0];

// The index of the row of `code`; kReasonCount for a value that is no code.
constexpr size_t reasonRowIndex(CiInspectReason code) {
    size_t row = 0;
    while (row < kReasonCount && kReasonRows[row].code != code) {
        ++row;
    }
    return row;
}

} // namespace ci_inspect

#endif
