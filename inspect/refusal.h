// Why kernel creation refuses a binary, as the inspection library reports
// it: the kernel plan's reasons under their stable public codes, and the
// conditions that are not the binary's fault.
#ifndef CI_INSPECT_REFUSAL_H
#define CI_INSPECT_REFUSAL_H

#include <cstdint>
#include <string>

#include "decode/kernel_plan.h"
#include "tarn_ci_inspect.h"

namespace ci_inspect {

struct RawView;

struct Refusal {
    CiInspectReason reason = CI_INSPECT_ACCEPTED;
    const char *section = nullptr; // the section's name, or null
    bool hasOffset = false;
    uint64_t offset = 0;
    std::string message; // one line
};

// The public code of a plan reason.
CiInspectReason publicReason(ci_compiler::KernelRefusal reason);

// The stable name of a public code, or null.
const char *reasonName(CiInspectReason reason);

// The plan's refusal over the sections it read, in plain words.
Refusal planRefusal(const RawView &raw, const ci_compiler::KernelPlanRefusal &refusal);

// A refusal that concerns no section.
Refusal plainRefusal(CiInspectReason reason, std::string message);

} // namespace ci_inspect

#endif
