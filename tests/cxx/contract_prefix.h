// The standard headers that tarn_ci_compiler.hpp and layer_contracts.cpp
// include, precompiled once per compiler and standard with the refusal
// tests' flags and put before each of their compiles of the contracts
// (tests/cxx/CMakeLists.txt): the layer's own headers are still read afresh
// each time. A header missing here is only read without the head start; an
// include missing from the layer is for the header checks to find, which
// compile without this.
#ifndef CI_TEST_CONTRACT_PREFIX_H
#define CI_TEST_CONTRACT_PREFIX_H

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>
#if __cplusplus >= 202002L
#include <ranges>
#endif

#endif
