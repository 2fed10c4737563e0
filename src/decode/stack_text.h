// The stack-size text of a .tarn.stack.* section: decimal digits only,
// optionally followed by a line ending (kLinkedStackTextEndings), value at
// most kLargestStackValue.
#ifndef CI_STACK_TEXT_H
#define CI_STACK_TEXT_H

#include <stddef.h>
#include <stdint.h>

namespace ci_compiler {

// The largest value a stack-size text may hold.
constexpr uint64_t kLargestStackValue = 2147483647;

// The line endings a stack-size text may end in, in the order they are
// tried; the first one the section ends in is dropped before the digits are
// read. Linked from an object of their own (stack_text_endings.cpp), so that
// a test build of the library can link others in their place.
struct StackTextEnding {
    char bytes[4];
    size_t size;
    const char *name; // in words, for messages: "line feed"
};
constexpr size_t kMaxStackTextEndings = 4;
struct StackTextEndings {
    size_t count;
    StackTextEnding endings[kMaxStackTextEndings];
};
extern const StackTextEndings kLinkedStackTextEndings;

enum class StackTextFault : uint8_t {
    None,
    NotADigit, // a byte other than '0' to '9'
    Empty,     // no digits at all (no bytes, or only the line ending)
    TooLarge,  // digits only, but the value is above kLargestStackValue
};

struct StackTextCheck {
    StackTextFault fault;
    // Bytes of the text: the section's less its line ending. This is what a
    // message about the section prints.
    size_t textSize;
    // The first byte that makes the text fail: the first non-digit, or (for
    // digits only) the digit that takes the value past kLargestStackValue; 0 for an
    // empty text. A non-digit anywhere wins over a value too large.
    size_t faultOffset;
    int32_t value; // when fault is None; 0 otherwise
};

// Checks the section bytes [bytes, bytes + size). Null bytes with size 0 is
// the empty text.
StackTextCheck checkStackText(const char *bytes, size_t size);

} // namespace ci_compiler

#endif
