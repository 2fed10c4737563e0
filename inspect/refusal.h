// Why kernel creation refuses a binary, as the inspection library reports
// it: the kernel plan's reasons under their stable public codes, and the
// conditions that are not the binary's fault (the list: reason_list.h).
// Every text of a refusal is in static storage, made from fixed parts, so
// that it stays valid for the life of the process.
#ifndef CI_INSPECT_REFUSAL_H
#define CI_INSPECT_REFUSAL_H

#include <cstdint>

#include "decode/kernel_plan.h"
#include "tarn_ci_inspect.h"

namespace ci_inspect {

struct RawView;

struct Refusal {
    CiInspectReason reason = CI_INSPECT_ACCEPTED;
    const char *section = nullptr; // the section's name, or null
    bool hasOffset = false;
    uint64_t offset = 0;
    const char *message = ""; // one line, static storage
};

// The public code of a plan reason.
CiInspectReason publicReason(ci_compiler::KernelRefusal reason);

// The stable name of a public code, or null.
const char *reasonName(CiInspectReason reason);

// The plan's refusal over the sections it read, in plain words.
Refusal planRefusal(const RawView &raw, const ci_compiler::KernelPlanRefusal &refusal);

// A refusal that concerns no section, with its reason's own message ("" for
// a reason whose message names a section or comes from the service).
Refusal plainRefusal(CiInspectReason reason);

// The same with a message of the caller's (the service's), which must be in
// static storage.
Refusal plainRefusal(CiInspectReason reason, const char *message);

} // namespace ci_inspect

#endif
