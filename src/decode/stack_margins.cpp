// The stack margins the library applies, in an object of their own: a test
// build of the library links other margins in place of this one.
#include "decode/link_sizes.h"

namespace ci_compiler {

const StackMargins kLinkedStackMargins = stackMarginsOfRows();

} // namespace ci_compiler
