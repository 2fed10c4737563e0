// A test build of the library with one rule changed: a stack-size text may
// end in a carriage return and a line feed as well as in a line feed.
#include "decode/stack_text.h"

namespace ci_compiler {

const StackTextEndings kLinkedStackTextEndings = {
    2, {{"\r\n", 2, "carriage return and line feed"}, {"\n", 1, "line feed"}}};

} // namespace ci_compiler
