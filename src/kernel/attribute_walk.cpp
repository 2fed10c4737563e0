// The attribute walk's error text; the walk itself is an inline template so
// a visitor costs no call per entry.
#include "kernel/attribute_walk.h"

namespace ci_compiler {

const char *const kStringPastEnd = "unterminated string, extends past end";

} // namespace ci_compiler
