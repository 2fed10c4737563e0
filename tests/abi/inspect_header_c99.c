/* The inspection header must compile as strict C99, take the consumer's
 * export macro, and answer through the library, with the project's version. */
#define TARN_CI_INSPECT_API extern
#include "tarn_ci_inspect.h"

#include <string.h>

int main(void) {
    CiInspectRefusal refusal;
    CiInspection *inspection = ciInspectBinary(0, 0, CI_INSPECT_LINT);
    const CiInspectReason reason = ciInspectRefusal(inspection, &refusal);
    ciInspectFree(inspection);
    if (ciInspectVersionNumber() != CI_PROJECT_VERSION_NUMBER ||
        strcmp(ciInspectVersionString(), CI_PROJECT_VERSION) != 0)
        return 2;
    return reason == CI_INSPECT_EMPTY_BINARY && refusal.section == 0 ? 0 : 1;
}
