// Argument signature parse and the size of an argument type word.
#include "kernel/kernel_info.h"

#include <stdlib.h>

namespace ci_compiler {
namespace {

bool isRunDigit(char c) { return c >= '1' && c <= '9'; }

// Decimal value of a run of 1-9; -1 when it does not fit a signed 32-bit int.
long long runValue(const char *run, size_t length) {
    long long value = 0;
    for (size_t i = 0; i < length; ++i) {
        value = value * 10 + (run[i] - '0');
        if (value > 2147483647LL) {
            return -1;
        }
    }
    return value;
}

// Bits added by the width for each kind letter; 0 means "nothing further".
uint64_t widthBits(char kind, long long width) {
    switch (kind) {
    case 'f':
        return width == 32 ? 0 : CI_TY_UNKNOWN;
    case 's':
    case 'u':
        switch (width) {
        case 8:
            return CI_TY_INT8;
        case 16:
            return CI_TY_INT16;
        case 32:
            return CI_TY_INT32;
        case 64:
            return CI_TY_INT64;
        default:
            return CI_TY_UNKNOWN;
        }
    case 'h':
        return width == 32 ? CI_TY_H32 : 0;
    case 'j':
        return width == 64 ? CI_TY_J64 : 0;
    default:
        return 0; // the base already holds CI_TY_UNKNOWN
    }
}

enum class Effect : uint8_t { None, Set, Multiply, Answer };
struct BitEffect {
    Effect effect;
    uint8_t value;
};

// What each of bits 0..46 does to the size; bit 47 is never examined.
constexpr int kScannedBits = 47;
constexpr BitEffect effectOf(int bit) {
    switch (bit) {
    case 2:
    case 3:
        return {Effect::Set, 1};
    case 4:
        return {Effect::Set, 2};
    case 5:
    case 7:
        return {Effect::Set, 4};
    case 6:
        return {Effect::Set, 8};
    case 8:
        return {Effect::Set, 2};
    case 10:
    case 15:
    case 16:
    case 17:
    case 18:
    case 40:
        return {Effect::Answer, 4};
    case 22:
        return {Effect::Multiply, 2};
    case 23:
    case 24:
        return {Effect::Multiply, 4};
    case 25:
        return {Effect::Multiply, 8};
    case 26:
        return {Effect::Multiply, 16};
    case 46:
        return {Effect::Answer, 8};
    default:
        return {Effect::None, 0};
    }
}

// Bits with any effect at all; lets the scan skip the rest quickly.
constexpr uint64_t effectiveMask() {
    uint64_t mask = 0;
    for (int bit = 0; bit < kScannedBits; ++bit) {
        if (effectOf(bit).effect != Effect::None) {
            mask |= uint64_t{1} << bit;
        }
    }
    return mask;
}

} // namespace

bool findDigitRun(const char *text, size_t size, size_t *start, size_t *length) {
    size_t i = 0;
    while (i < size && !isRunDigit(text[i])) {
        ++i;
    }
    if (i == size) {
        return false;
    }
    size_t end = i;
    while (end < size && isRunDigit(text[end])) {
        ++end;
    }
    *start = i;
    *length = end - i;
    return true;
}

uint64_t argumentTypeWord(const char *token, size_t size) {
    uint64_t word;
    char kind = size > 0 ? token[0] : '\0';
    switch (kind) {
    case 'f':
        word = CI_TY_FLOAT;
        break;
    case 'u':
        word = CI_TY_UNSIGNED;
        break;
    case 's':
    case 'j':
        word = 0;
        break;
    default:
        // Any other first character, 'h' and the empty token included.
        word = CI_TY_UNKNOWN;
        break;
    }
    size_t start = 0;
    size_t length = 0;
    if (size == 0 || !findDigitRun(token, size, &start, &length)) {
        word |= CI_TY_UNKNOWN;
    } else {
        word |= widthBits(kind, runValue(token + start, length));
    }
    word |= (size > 0 && token[size - 1] == 'p') ? CI_TY_POINTER : CI_TY_BY_VALUE;
    return word;
}

bool parseKernelInfo(const char *text, size_t size, CiFuncOut *func) {
    // A comma ends a token; the rest after the last comma is a token only
    // when it is not empty.
    size_t count = 0;
    size_t tailStart = 0;
    for (size_t i = 0; i < size; ++i) {
        if (text[i] == ',') {
            ++count;
            tailStart = i + 1;
        }
    }
    if (tailStart < size) {
        ++count;
    }
    func->argCount = 0;
    func->argTypes = nullptr;
    if (count > UINT32_MAX) {
        return false; // cannot be counted in argCount; as if out of memory
    }
    uint64_t *words = static_cast<uint64_t *>(malloc(count * sizeof(uint64_t)));
    if (words == nullptr) {
        return false;
    }
    size_t index = 0;
    size_t tokenStart = 0;
    for (size_t i = 0; i <= size && index < count; ++i) {
        if (i == size || text[i] == ',') {
            words[index++] = argumentTypeWord(text + tokenStart, i - tokenStart);
            tokenStart = i + 1;
        }
    }
    func->argCount = static_cast<uint32_t>(count);
    func->argTypes = words;
    return true;
}

} // namespace ci_compiler

extern "C" CI_API uint32_t ciGetTySize(uint64_t typeWord) {
    using namespace ci_compiler;
    constexpr uint64_t kEffective = effectiveMask();
    uint64_t bits = typeWord & kEffective;
    uint32_t size = 0;
    while (bits != 0) {
        int bit = __builtin_ctzll(bits);
        bits &= bits - 1;
        BitEffect e = effectOf(bit);
        switch (e.effect) {
        case Effect::Set:
            size = e.value;
            break;
        case Effect::Multiply:
            size *= e.value;
            break;
        case Effect::Answer:
            return e.value;
        case Effect::None:
            break;
        }
    }
    return size;
}
