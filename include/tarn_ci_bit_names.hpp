/*
 * tarn_ci_bit_names.hpp - the names of the bits of argument type words
 * (CI_TY_*) and execution-info flag words (CI_EXFB_*), one constexpr table
 * each, for C++17 and later.
 *
 * tarn_ci_compiler.hpp includes it and names bits with it (bitNames,
 * to_string, operator<<). It stands alone for code that wants the tables
 * without the layer: it declares nothing else, allocates nothing and
 * calls nothing. Each name is the spelling of its macro in
 * tarn_ci_compiler.h, so the two cannot drift apart.
 */
#ifndef TARN_CI_BIT_NAMES_HPP
#if !defined(__cplusplus) || __cplusplus < 201703L
#error "tarn_ci_bit_names.hpp needs C++17 or later (-std=c++17)"
#else
#define TARN_CI_BIT_NAMES_HPP

#include <cstdint>

#include "tarn_ci_compiler.h"

namespace tarn_ci {
/* The layer's namespace, v<TARN_CI_HPP_VERSION_MAJOR> of tarn_ci_compiler.hpp;
 * the tables are plain constants, the same in its checked mode. */
inline namespace v4 {

/* One bit (or group of bits) of a word and the name of its macro. */
struct BitName {
    uint64_t mask;
    const char *name;
};

/* The name is the macro's own spelling, so it cannot drift from it. */
#define TARN_CI_HPP_BIT(bit)                                                                       \
    BitName {                                                                                      \
        bit, #bit                                                                                  \
    }

/* Every named bit of an argument type word (CI_TY_*), lowest first. */
inline constexpr BitName typeWordBitNames[] = {
    TARN_CI_HPP_BIT(CI_TY_UNSIGNED), TARN_CI_HPP_BIT(CI_TY_BIT_2),   TARN_CI_HPP_BIT(CI_TY_INT8),
    TARN_CI_HPP_BIT(CI_TY_INT16),    TARN_CI_HPP_BIT(CI_TY_INT32),   TARN_CI_HPP_BIT(CI_TY_INT64),
    TARN_CI_HPP_BIT(CI_TY_FLOAT),    TARN_CI_HPP_BIT(CI_TY_BIT_8),   TARN_CI_HPP_BIT(CI_TY_POINTER),
    TARN_CI_HPP_BIT(CI_TY_BY_VALUE), TARN_CI_HPP_BIT(CI_TY_BIT_15),  TARN_CI_HPP_BIT(CI_TY_BIT_16),
    TARN_CI_HPP_BIT(CI_TY_BIT_17),   TARN_CI_HPP_BIT(CI_TY_BIT_18),  TARN_CI_HPP_BIT(CI_TY_BIT_22),
    TARN_CI_HPP_BIT(CI_TY_BIT_23),   TARN_CI_HPP_BIT(CI_TY_BIT_24),  TARN_CI_HPP_BIT(CI_TY_BIT_25),
    TARN_CI_HPP_BIT(CI_TY_BIT_26),   TARN_CI_HPP_BIT(CI_TY_UNKNOWN), TARN_CI_HPP_BIT(CI_TY_H32),
    TARN_CI_HPP_BIT(CI_TY_J64),
};

/* Every named bit of an execution-info flag word (CI_EXFB_*), lowest first. */
inline constexpr BitName exeInfoBitNames[] = {
    TARN_CI_HPP_BIT(CI_EXFB_G),
    TARN_CI_HPP_BIT(CI_EXFB_HAS_ASYNC_COPY),
    TARN_CI_HPP_BIT(CI_EXFB_HAS_EDMA),
    TARN_CI_HPP_BIT(CI_EXFB_HAS_HSE_SET_WAIT),
    TARN_CI_HPP_BIT(CI_EXFB_HAS_HSE_WAIT),
    TARN_CI_HPP_BIT(CI_EXFB_HAS_HSE_WAKE),
    TARN_CI_HPP_BIT(CI_EXFB_TARN25),
    TARN_CI_HPP_BIT(CI_EXFB_USE_OSG_BUFFER),
    TARN_CI_HPP_BIT(CI_EXFB_UNKNOWN_INFO),
};

#undef TARN_CI_HPP_BIT

} // namespace v4
} // namespace tarn_ci

#endif /* C++17 or later */
#endif /* TARN_CI_BIT_NAMES_HPP */
