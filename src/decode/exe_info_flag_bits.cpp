// The flag bits the fold into the execution-info flag word sets, in an object
// of their own: a test build of the library links other bits in place of
// this one.
#include "decode/elf_attributes.h"

namespace ci_compiler {

const KeptTagFlagBits kLinkedKeptTagFlagBits = keptTagFlagBitsOfRows();

} // namespace ci_compiler
