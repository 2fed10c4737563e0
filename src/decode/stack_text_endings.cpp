// The line ending a stack-size text may end in, in an object of its own: a
// test build of the library links other endings in place of this one.
#include "decode/stack_text.h"

namespace ci_compiler {

// One line feed.
const StackTextEndings kLinkedStackTextEndings = {1, {{"\n", 1, "line feed"}}};

} // namespace ci_compiler
