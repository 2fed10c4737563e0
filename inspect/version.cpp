// The inspection library's version: the project's, which CMake hands this
// file alone as its three parts, so that the number and the text agree.
#include "version.h"

#include "tarn_ci_inspect.h"

#if !defined(CI_VERSION_MAJOR) || !defined(CI_VERSION_MINOR) || !defined(CI_VERSION_PATCH)
#error "CI_VERSION_MAJOR, CI_VERSION_MINOR and CI_VERSION_PATCH come from the build"
#endif

#define CI_VERSION_TEXT_(major, minor, patch) #major "." #minor "." #patch
#define CI_VERSION_TEXT(major, minor, patch) CI_VERSION_TEXT_(major, minor, patch)

namespace ci_inspect {

const char *versionText() noexcept {
    return CI_VERSION_TEXT(CI_VERSION_MAJOR, CI_VERSION_MINOR, CI_VERSION_PATCH);
}

} // namespace ci_inspect

unsigned ciInspectVersionNumber(void) {
    return CI_VERSION_MAJOR * 10000u + CI_VERSION_MINOR * 100u + CI_VERSION_PATCH;
}

const char *ciInspectVersionString(void) {
    return ci_inspect::versionText();
}
