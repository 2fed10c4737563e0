// The checked translation unit of the mixed-standards program: the layer in
// checked mode beside the plain halves, each with definitions of its own
// (its inline namespace), so the link-time ODR check finds nothing to compare.
#include "mixed_checked.h"

#include "tarn_ci_compiler.hpp"

static_assert(TARN_CI_HPP_CHECKED == 1, "this unit is checked");

namespace mixed {

std::string describeChecked(const std::vector<uint8_t> &binary) {
    const tarn_ci::LinkOut kernel = tarn_ci::createKernel(binary);
    std::string described;
    for (const tarn_ci::Argument a : kernel.functions()[0].args()) {
        described += tarn_ci::to_string(a) + ";";
    }
    return described;
}

} // namespace mixed
