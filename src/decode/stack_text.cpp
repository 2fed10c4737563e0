/*
 * Turns the bytes of a stack-size section into a number, or a fault with its offset, by dropping
 * one line ending and then checking and summing the digits in a single pass.
 */
#include "decode/stack_text.h"

namespace ci_compiler {
namespace {

bool endsWith(const char *bytes, size_t size, const StackTextEnding &ending) {
    // Both sizes are unsigned, so without this the subtraction below would wrap around.
    if (size < ending.size) {
        return false;
    }
    for (size_t i = 0; i < ending.size; ++i) {
        if (bytes[size - ending.size + i] != ending.bytes[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

StackTextCheck checkStackText(const char *bytes, size_t size) {
    StackTextCheck check = {StackTextFault::None, size, 0, 0};
    for (size_t e = 0; e < kLinkedStackTextEndings.count; ++e) {
        const StackTextEnding &ending = kLinkedStackTextEndings.endings[e];
        if (endsWith(bytes, size, ending)) {
            size -= ending.size;
            check.textSize = size;
            // Only one ending is dropped: with a lone line feed linked, "12\n\n" fails as
            // NotADigit at offset 2.
            break;
        }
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
        // Summing stops once past the limit, so value cannot overflow 64 bits however long the
        // text is.
        if (!tooLarge) {
            value = value * 10 + static_cast<uint64_t>(c - '0');
            if (value > kLargestStackValue) {
                // Keep looking: a later non-digit is the first fault to name.
                tooLarge = true;
                // For 2147483648 this is offset 9, the last digit.
                check.faultOffset = i;
            }
        }
    }
    if (tooLarge) {
        check.fault = StackTextFault::TooLarge;
        return check;
    }
    // The limit is the int32_t maximum, so the cast loses nothing.
    check.value = static_cast<int32_t>(value);
    return check;
}

} // namespace ci_compiler
