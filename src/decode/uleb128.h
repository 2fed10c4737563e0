// ULEB128 numbers of at most 10 bytes, read with an explicit end bound.
#ifndef CI_ULEB128_H
#define CI_ULEB128_H

#include <stddef.h>
#include <stdint.h>

#include "decode/decode_fault.h"

namespace ci_compiler {

// Reads one ULEB128 number of at most 10 bytes in [p, end): no byte at or
// past `end` is read. `*count` receives the bytes consumed. A number cut off
// by `end` yields 0, counts the bytes read and sets `*error` (when given)
// to DecodeFault::UlebPastEnd; `*error` is set to None on success. A null
// `p`, or an `end` not past `p`, reads as a number cut off at once.
//
// Within the bound: a tenth byte with any of the bits 0x7E set gives 0 with
// a count of 9 (UlebTooBig); a tenth byte with its top bit set gives 0 with
// a count of 10 (UlebTooLong); otherwise its lowest bit becomes bit 63.
//
// Inline: the attribute walk reads two of these per entry.
inline uint64_t decodeULEB128(const uint8_t *p, uint32_t *count, const uint8_t *end,
                              DecodeFault *error = nullptr) {
    // Bytes that may be read.
    const size_t available =
        p != nullptr && end != nullptr && end > p ? static_cast<size_t>(end - p) : 0;

    uint64_t value = 0;
    uint32_t n = 0;
    DecodeFault fault = DecodeFault::None;
    for (;;) {
        if (n >= available) {
            fault = DecodeFault::UlebPastEnd;
            value = 0;
            break;
        }
        const uint8_t byte = p[n];
        if (n == 9) {
            // Only bit 63 is left: the tenth byte may carry its lowest bit.
            if (byte & 0x7E) {
                fault = DecodeFault::UlebTooBig; // the tenth byte is not counted
                value = 0;
                break;
            }
            ++n;
            if (byte & 0x80) {
                fault = DecodeFault::UlebTooLong;
                value = 0;
                break;
            }
            value |= static_cast<uint64_t>(byte & 1) << 63;
            break;
        }
        value |= static_cast<uint64_t>(byte & 0x7F) << (7 * n); // 7 * n <= 56
        ++n;
        if ((byte & 0x80) == 0) {
            break;
        }
    }
    if (count != nullptr) {
        *count = n;
    }
    if (error != nullptr) {
        *error = fault;
    }
    return value;
}

} // namespace ci_compiler

#endif
