#include "refusal.h"

#include "decode/kernel_sections.h"
#include "device_elf.h"
#include "reason_list.h"

namespace ci_inspect {
namespace {

using ci_compiler::KernelRefusal;
using ci_compiler::kKernelSections;
using ci_compiler::SectionUse;

// Every message the list can give, composed at compile time into one block
// of static storage: one text per row of a fixed message, one per section
// (and one more per section the binary lacks, where the row words that
// apart) of a message around a section's name, none for the service's.

constexpr size_t formsPerSection(const MessageParts &parts) {
    return parts.hasMissingForm ? 2 : 1;
}

constexpr size_t textCount(const MessageParts &parts) {
    switch (parts.form) {
    case MessageForm::Fixed:
    case MessageForm::AroundImagePieces:
        return 1;
    case MessageForm::AroundSection:
        return ci_compiler::kKernelSectionCount * formsPerSection(parts);
    case MessageForm::Service:
        return 0;
    }
    return 0;
}

// Counts the bytes, or writes them too when `out` is set.
struct Sink {
    char *out;
    size_t size;
    constexpr void put(std::string_view text) {
        for (char c : text) {
            if (out)
                out[size] = c;
            ++size;
        }
    }
    constexpr void end() {
        if (out)
            out[size] = '\0';
        ++size;
    }
};

// Text `text` of a row's message.
constexpr void compose(const MessageParts &parts, size_t text, Sink &sink) {
    switch (parts.form) {
    case MessageForm::Fixed:
        sink.put(parts.before);
        break;
    case MessageForm::AroundSection: {
        const bool missing = text % formsPerSection(parts) == 1;
        sink.put(missing ? parts.beforeMissing : parts.before);
        sink.put(kKernelSections[text / formsPerSection(parts)].name);
        sink.put(missing ? parts.afterMissing : parts.after);
        break;
    }
    case MessageForm::AroundImagePieces: {
        sink.put(parts.before);
        const char *separator = "";
        for (const ci_compiler::KernelSectionRow &row : kKernelSections) {
            if (row.use == SectionUse::LocalImagePiece) {
                sink.put(separator);
                sink.put(row.name);
                separator = ", ";
            }
        }
        sink.put(parts.after);
        break;
    }
    case MessageForm::Service:
        break;
    }
    sink.end();
}

constexpr size_t allTextCount() {
    size_t count = 0;
    for (const ReasonRow &row : kReasonRows)
        count += textCount(row.message);
    return count;
}

constexpr size_t allTextSize() {
    Sink sink{nullptr, 0};
    for (const ReasonRow &row : kReasonRows)
        for (size_t text = 0; text < textCount(row.message); ++text)
            compose(row.message, text, sink);
    return sink.size;
}

struct MessageBlock {
    char bytes[allTextSize()];
    size_t start[allTextCount()];   // where each text starts in bytes
    size_t firstText[kReasonCount]; // each row's first text in start
    constexpr MessageBlock() : bytes(), start(), firstText() {
        Sink sink{bytes, 0};
        size_t next = 0;
        for (size_t row = 0; row < kReasonCount; ++row) {
            firstText[row] = next;
            for (size_t text = 0; text < textCount(kReasonRows[row].message); ++text) {
                start[next++] = sink.size;
                compose(kReasonRows[row].message, text, sink);
            }
        }
    }
    constexpr const char *text(size_t row, size_t text) const {
        return &bytes[start[firstText[row] + text]];
    }
};
constexpr MessageBlock kMessages{};

// The message of `row` about `section`, which the binary has or lacks.
const char *sectionMessage(size_t row, ci_compiler::KernelSection section, bool missing) {
    const MessageParts &parts = kReasonRows[row].message;
    const size_t sectionRow = ci_compiler::kernelSectionRowIndex(section);
    return kMessages.text(row, sectionRow * formsPerSection(parts) +
                                   (missing && parts.hasMissingForm ? 1 : 0));
}

// A row's fixed message, or "" for one made otherwise.
const char *fixedMessage(size_t row) {
    return kReasonRows[row].message.form == MessageForm::Fixed ? kMessages.text(row, 0) : "";
}

} // namespace

CiInspectReason publicReason(KernelRefusal reason) {
    return codeOfFault(reason);
}

const char *reasonName(CiInspectReason reason) {
    return nameOfCode(reason);
}

Refusal plainRefusal(CiInspectReason reason, const char *message) {
    Refusal refusal;
    refusal.reason = reason;
    refusal.message = message;
    return refusal;
}

Refusal plainRefusal(CiInspectReason reason) {
    const size_t row = reasonRowIndex(reason);
    return plainRefusal(reason, row < kReasonCount ? fixedMessage(row) : "");
}

Refusal planRefusal(const RawView &raw, const ci_compiler::KernelPlanRefusal &plan) {
    Refusal refusal;
    refusal.reason = publicReason(plan.reason);
    const size_t row = reasonRowIndex(refusal.reason);
    const MessageForm form = kReasonRows[row].message.form;
    if (form != MessageForm::AroundSection && form != MessageForm::AroundImagePieces) {
        refusal.message = fixedMessage(row);
        return refusal;
    }
    refusal.section = ci_compiler::kernelSectionName(plan.section);
    refusal.hasOffset = plan.hasOffset;
    refusal.offset = plan.offset;
    refusal.message = form == MessageForm::AroundImagePieces
                          ? kMessages.text(row, 0)
                          : sectionMessage(row, plan.section, !raw[plan.section].present);
    return refusal;
}

} // namespace ci_inspect
