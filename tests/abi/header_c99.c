/* The public header must compile as strict C99. */
#include "tarn_ci_compiler.h"

int main(void) {
    CiLinkOutInfo info;
    CiBuffer buffer;
    (void)info;
    (void)buffer;
    return ciGetTySize(CI_TY_INT32 | CI_TY_BY_VALUE) == 4 ? 0 : 1;
}
