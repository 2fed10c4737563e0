// A test build of the library with one rule changed: a stack-size text may
// end in a carriage return and a line feed, tried first, as well as in every
// line ending the shipped rule accepts, so it differs from the shipped
// library whatever endings that rule has.
#include "decode/stack_text.h"

namespace ci_compiler {
namespace {

constexpr StackTextEnding kCrLf = {"\r\n", 2, "carriage return and line feed"};

constexpr bool sameEnding(const StackTextEnding &a, const StackTextEnding &b) {
    if (a.size != b.size) {
        return false;
    }
    for (size_t i = 0; i < a.size; ++i) {
        if (a.bytes[i] != b.bytes[i]) {
            return false;
        }
    }
    return true;
}

constexpr bool shippedAcceptsCrLf() {
    for (size_t e = 0; e < kStackTextEndings.count; ++e) {
        if (sameEnding(kStackTextEndings.endings[e], kCrLf)) {
            return true;
        }
    }
    return false;
}
static_assert(!shippedAcceptsCrLf(), "the shipped rule already accepts CR LF: nothing to add");
static_assert(kStackTextEndings.count < kMaxStackTextEndings, "no room for one more ending");

constexpr StackTextEndings withCrLfFirst() {
    StackTextEndings endings{};
    endings.endings[endings.count++] = kCrLf;
    for (size_t e = 0; e < kStackTextEndings.count; ++e) {
        endings.endings[endings.count++] = kStackTextEndings.endings[e];
    }
    return endings;
}

} // namespace

const StackTextEndings kLinkedStackTextEndings = withCrLfFirst();

} // namespace ci_compiler
