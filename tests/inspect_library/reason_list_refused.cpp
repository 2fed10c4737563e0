// The list of reasons with a row taken away does not compile: CI_REFUSE_X
// picks what is taken (see tests/cxx/expect_refused.cmake). Without one it
// compiles, as the list ships.
#include "reason_list.h"

namespace refused {

#if defined(CI_REFUSE_FAULT_WITHOUT_CODE)
// Every plan row read as a row of no plan fault: each fault is left without
// its code.
#define CI_TEST_LIST(PLAN, OTHER) CI_INSPECT_REASONS(OTHER, OTHER)
#elif defined(CI_REFUSE_CODE_WITHOUT_ROW)
// The rows of no plan fault dropped: their public codes have no row.
#define CI_TEST_DROP(...)
#define CI_TEST_LIST(PLAN, OTHER) CI_INSPECT_REASONS(PLAN, CI_TEST_DROP)
#else
#define CI_TEST_LIST(PLAN, OTHER) CI_INSPECT_REASONS(PLAN, OTHER)
#endif

CI_INSPECT_REASON_SWITCHES(CI_TEST_LIST) // refused here

} // namespace refused
