// One source, two translation units of one program: built with
// CI_MODE_DEFINES it defines a function over a layer type in checked mode
// (TARN_CI_CHECKED), built without it calls that function from a plain unit.
// The two mean different types (tarn_ci::checked_v4 against tarn_ci::v4), so
// the program must fail to link instead of breaking the one-definition rule.
#include "tarn_ci_compiler.hpp"

size_t functionCount(const tarn_ci::LinkOut &kernel);

#ifdef CI_MODE_DEFINES
size_t functionCount(const tarn_ci::LinkOut &kernel) {
    return kernel.functions().size();
}
#else
int main() {
    const tarn_ci::LinkOut kernel;
    return static_cast<int>(functionCount(kernel));
}
#endif
