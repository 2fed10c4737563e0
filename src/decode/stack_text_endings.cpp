// The line endings a stack-size text may end in, in an object of their own:
// a test build of the library links other endings in place of these.
#include "decode/stack_text.h"

namespace ci_compiler {

const StackTextEndings kLinkedStackTextEndings = kStackTextEndings;

} // namespace ci_compiler
