// Release of the output records, for the library's own callers. The
// exported functions forward here; calling these directly keeps the
// library's half-built records away from any other definition of the
// exported names earlier in the lookup order.
#ifndef CI_OUTPUT_RECORDS_H
#define CI_OUTPUT_RECORDS_H

#include "tarn_ci_compiler.h"

namespace ci_compiler {

// Each releases the tree behind *slot and sets *slot to null; a null *slot
// does nothing. `slot` itself must not be null.
void freeCompileOut(CiCompileOut **slot);
void freeLinkOut(CiLinkOut **slot);

} // namespace ci_compiler

#endif
