#include "stack_message.h"

namespace ci_test {

std::string badStackSizeMessage(const char *core, const std::string &text) {
    return std::string("[C+I Error] ") + core + " stack size : " + text +
           " is not a decimal integer\n";
}

} // namespace ci_test
