// Counts the dynamic-loader calls made in a test executable linked with
// --wrap=dlopen and --wrap=dlsym (the ci_binding_dl_counter library adds the
// options). Only calls that open the device ELF service by name, and lookups
// of its four entry points, are counted: the tests' own probes
// (RTLD_NOLOAD, hook names) stay out of the figures.
#ifndef CI_TEST_DL_COUNTER_H
#define CI_TEST_DL_COUNTER_H

#include <string>

namespace ci_test {

// dlopen calls for the service file name without RTLD_NOLOAD.
unsigned serviceOpenCalls();
// The mode and file name of the last such call (-1 and "" before any).
int lastServiceOpenMode();
std::string lastServiceOpenFile();
// dlsym calls for one of the four entry-point names; 0 for other names.
unsigned resolveCalls(const char *name);
// Total dlsym calls for the four entry-point names.
unsigned allResolveCalls();
void resetDlCounts();

// The real dlsym, not counted: for tests that compare slots with it.
void *uncountedDlsym(void *handle, const char *name);

} // namespace ci_test

#endif
