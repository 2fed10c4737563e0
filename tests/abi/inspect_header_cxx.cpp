// The inspection headers compile as C++ (the C++ form without exceptions or
// run-time type information: this file is built with -fno-exceptions
// -fno-rtti) and give C linkage; views of a temporary inspection do not
// compile, but its refusal may be taken; the version is the project's.
#include "tarn_ci_inspect.h"
#include "tarn_ci_inspect.hpp"

#include <cstring>
#include <type_traits>
#include <utility>

namespace {

template <class T, class = void> struct TakesWarningOfTemporary : std::false_type {};
template <class T>
struct TakesWarningOfTemporary<T, std::void_t<decltype(std::declval<T>().warning(0))>>
    : std::true_type {};
template <class T, class = void> struct TakesReportOfTemporary : std::false_type {};
template <class T>
struct TakesReportOfTemporary<T, std::void_t<decltype(std::declval<T>().jsonReport())>>
    : std::true_type {};
template <class T, class = void> struct TakesRefusalOfTemporary : std::false_type {};
template <class T>
struct TakesRefusalOfTemporary<T, std::void_t<decltype(std::declval<T>().refusal())>>
    : std::true_type {};

static_assert(!TakesWarningOfTemporary<tarn_ci::Inspection>::value, "a view of a temporary");
static_assert(!TakesReportOfTemporary<tarn_ci::Inspection>::value, "a text of a temporary");
static_assert(TakesRefusalOfTemporary<tarn_ci::Inspection>::value, "the refusal keeps it");
static_assert(!std::is_copy_constructible<tarn_ci::Inspection>::value, "an owner");
static_assert(std::is_nothrow_move_constructible<tarn_ci::Inspection>::value, "an owner");
static_assert(std::is_standard_layout<CiInspectRefusal>::value, "plain record");

} // namespace

int main() {
    // The C++ form answers the loaded library's version, the project's.
    if (tarn_ci::inspectVersionNumber() != CI_PROJECT_VERSION_NUMBER ||
        std::strcmp(tarn_ci::inspectVersion(), CI_PROJECT_VERSION) != 0)
        return 1;
    const tarn_ci::Refusal refusal = tarn_ci::inspect(tarn_ci::ByteView()).refusal();
    return refusal.code() == CI_INSPECT_EMPTY_BINARY &&
                   refusal.name() == tarn_ci::reasonName(CI_INSPECT_EMPTY_BINARY)
               ? 0
               : 1;
}
