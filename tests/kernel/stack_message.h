// The line a bad stack-size text gets on standard error, written from the
// message format itself (not from the library's table), for the tests that
// compare what the library prints.
#ifndef CI_TEST_STACK_MESSAGE_H
#define CI_TEST_STACK_MESSAGE_H

#include <string>

namespace ci_test {

// `core` is "SPU", "VCU" or "VPU"; `text` the section's text less one final
// line feed.
std::string badStackSizeMessage(const char *core, const std::string &text);

} // namespace ci_test

#endif
