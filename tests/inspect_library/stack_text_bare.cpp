// A stack-size rule for a test build of the library: the text is digits
// alone, with no line ending at all.
#include "decode/stack_text.h"

namespace ci_compiler {

const StackTextEndings kLinkedStackTextEndings = {0, {}};

} // namespace ci_compiler
