// ci_add_test's ENVIRONMENT entries reach every test of the executable,
// beside the service's search path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string variable(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "(unset)";
}

TEST(TestEnvironment, EveryEntryIsSet) {
    EXPECT_EQ(variable("CI_TEST_ENVIRONMENT_FIRST"), "one");
    EXPECT_EQ(variable("CI_TEST_ENVIRONMENT_SECOND"), "two words");
    // A runner (valgrind's, for one) may append directories of its own.
    const std::string path = variable("LD_LIBRARY_PATH");
    EXPECT_EQ(path.substr(0, path.find(':')), CI_SERVICE_DIR);
}

// A second test: the entries are set on each discovered test, not the first.
TEST(TestEnvironment, AlsoOnTheNextTest) {
    EXPECT_EQ(variable("CI_TEST_ENVIRONMENT_FIRST"), "one");
}

} // namespace
