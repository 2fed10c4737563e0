// Words for the decoders' fault values, for test output: the shipped code
// reports faults only as values. PrintTo lets GoogleTest show a value by
// its words instead of its byte.
#ifndef CI_TEST_DECODE_TEXTS_H
#define CI_TEST_DECODE_TEXTS_H

#include <ostream>

#include "decode/decode_fault.h"
#include "decode/stack_text.h"

namespace ci_compiler {

// "malformed uleb128, extends past end", "uleb128 too big for uint64",
// "malformed uleb128, longer than 10 bytes",
// "unterminated string, extends past end"; "" for None.
const char *decodeFaultText(DecodeFault fault);

// "not a digit", "empty", "too large"; "" for None.
const char *stackTextFaultText(StackTextFault fault);

void PrintTo(DecodeFault fault, std::ostream *os);
void PrintTo(StackTextFault fault, std::ostream *os);

} // namespace ci_compiler

#endif
