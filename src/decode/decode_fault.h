// What a decoder reports when a read goes wrong: one value per fault, never
// a text. The decoders of this layer report these; the words for a person
// belong to whoever prints them.
#ifndef CI_DECODE_FAULT_H
#define CI_DECODE_FAULT_H

#include <stdint.h>

namespace ci_compiler {

enum class DecodeFault : uint8_t {
    None,
    UlebPastEnd,   // a ULEB128 number runs into the end bound
    UlebTooBig,    // the tenth byte of a ULEB128 number carries bits above bit 63
    UlebTooLong,   // the tenth byte of a ULEB128 number still has its top bit
    StringPastEnd, // a NUL-terminated string finds no NUL before the end
    BytesPastEnd,  // a field of fixed size, or a part of given length, runs past the end
};

} // namespace ci_compiler

#endif
