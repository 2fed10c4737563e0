// Object allocation of the two records that the interface makes with the
// allocation operator and releases with the sized release operator.
#ifndef CI_OBJECT_ALLOCATION_H
#define CI_OBJECT_ALLOCATION_H

#include "tarn_ci_compiler.h"

namespace ci_compiler {

// A CiFuncOutList block; its object allocation takes the block from the
// platform allocator (and the sized release gives it back there), because a
// read stream rebuilds the record with calloc. Null when memory runs out.
CiFuncOutList *newFuncOutList();
void deleteFuncOutList(CiFuncOutList *list);

// A CiLinkImage with every field zero; null when memory runs out.
CiLinkImage *newLinkImage();
void deleteLinkImage(CiLinkImage *image);

} // namespace ci_compiler

#endif
