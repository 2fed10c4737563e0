// Argument signature parse and the size of an argument type word.
#include "kernel/kernel_info.h"

#include <stdlib.h>

#include "decode/signature_tokens.h"

namespace ci_compiler {
namespace {

enum class Effect : uint8_t { None, Set, Multiply, Answer };
struct BitEffect {
    Effect effect;
    uint8_t value;
};

// What each of bits 0..46 does to the size; bit 47 is never examined.
// Its oracle is TypeWordBitOracle (tests/kernel/argument_kind_oracle_test.cpp).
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

bool parseKernelInfo(const char *text, size_t size, CiFuncOut *func) {
    // The shape gives the number of tokens, so the block is sized once.
    const SignatureShape shape = signatureShape(text, size);
    const size_t count = shape.tokens;
    func->argCount = 0;
    func->argTypes = nullptr;
    if (count > UINT32_MAX) {
        return false; // cannot be counted in argCount; as if out of memory
    }
    uint64_t *words = static_cast<uint64_t *>(malloc(count * sizeof(uint64_t)));
    if (words == nullptr) {
        return false;
    }
    signatureWords(text, size, shape, words);
    func->argCount = static_cast<uint32_t>(count);
    func->argTypes = words;
    return true;
}

} // namespace ci_compiler

extern "C" TARN_CI_API uint32_t ciGetTySize(uint64_t typeWord) {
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
