#include "decode/stack_text.h"

namespace ci_compiler {

StackTextCheck checkStackText(const char *bytes, size_t size) {
    StackTextCheck check = {StackTextFault::None, size, 0, 0};
    if (size > 0 && bytes[size - 1] == '\n') {
        check.textSize = --size;
    }
    if (size == 0) {
        check.fault = StackTextFault::Empty;
        return check;
    }
    uint64_t value = 0;
    bool tooLarge = false;
    for (size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c < '0' || c > '9') {
            check.fault = StackTextFault::NotADigit;
            check.faultOffset = i;
            return check;
        }
        if (!tooLarge) {
            value = value * 10 + static_cast<uint64_t>(c - '0');
            if (value > kLargestStackValue) {
                // Keep looking: a later non-digit is the first fault to name.
                tooLarge = true;
                check.faultOffset = i;
            }
        }
    }
    if (tooLarge) {
        check.fault = StackTextFault::TooLarge;
        return check;
    }
    check.value = static_cast<int32_t>(value);
    return check;
}

} // namespace ci_compiler
