// A test build of the library with one rule changed: a stack-size text may
// end in a carriage return and a line feed as well as in a line feed. The
// shipped check is compiled here under another name and does the rest.
#define checkStackText shippedCheckStackText
#include "decode/stack_text.cpp" // NOLINT(bugprone-suspicious-include): the shipped rules, renamed
#undef checkStackText

namespace ci_compiler {

StackTextCheck checkStackText(const char *bytes, size_t size) {
    if (size >= 2 && bytes[size - 2] == '\r' && bytes[size - 1] == '\n') {
        return shippedCheckStackText(bytes, size - 2);
    }
    return shippedCheckStackText(bytes, size);
}

} // namespace ci_compiler
