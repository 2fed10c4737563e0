/* The public header must compile as strict C99, take the consumer's export
 * macro and leave none of its helper macros behind. */
#define TARN_CI_API extern
#include "tarn_ci_compiler.h"

#ifdef TARN_CI_STATIC_ASSERT_
#error "the header left its static-assert helper defined"
#endif

int main(void) {
    CiLinkOutInfo info;
    CiBuffer buffer;
    (void)info;
    (void)buffer;
    return ciGetTySize(CI_TY_INT32 | CI_TY_BY_VALUE) == 4 ? 0 : 1;
}
