/*
 * Turns decode and stack-text fault codes into fixed message texts, which the PrintTo overloads
 * stream so that a failed googletest comparison shows words instead of a raw value.
 */
#include "support/decode_texts.h"

namespace ci_compiler {

const char *decodeFaultText(DecodeFault fault) {
    switch (fault) {
    case DecodeFault::None:
        return "";
    case DecodeFault::UlebPastEnd:
        return "malformed uleb128, extends past end";
    case DecodeFault::UlebTooBig:
        return "uleb128 too big for uint64";
    case DecodeFault::UlebTooLong:
        return "malformed uleb128, longer than 10 bytes";
    case DecodeFault::StringPastEnd:
        return "unterminated string, extends past end";
    case DecodeFault::BytesPastEnd:
        return "unexpected end of data";
    }
    // Reached by a value that matches no case; flowing off the end here would be undefined
    // behaviour.
    return "";
}

const char *stackTextFaultText(StackTextFault fault) {
    switch (fault) {
    case StackTextFault::None:
        return "";
    case StackTextFault::NotADigit:
        return "not a digit";
    case StackTextFault::Empty:
        return "empty";
    case StackTextFault::TooLarge:
        return "too large";
    }
    return "";
}

// googletest finds this by argument-dependent lookup, so it must stay in the enum's namespace.
// None has an empty text and needs the placeholder to be visible.
void PrintTo(DecodeFault fault, std::ostream *os) {
    *os << (fault == DecodeFault::None ? "(no fault)" : decodeFaultText(fault));
}

void PrintTo(StackTextFault fault, std::ostream *os) {
    *os << (fault == StackTextFault::None ? "(no fault)" : stackTextFaultText(fault));
}

} // namespace ci_compiler
