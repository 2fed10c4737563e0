# Options every target of this project compiles with, and nothing else does:
# targets link ci_project_options PRIVATE, so the warnings and the language
# standard never reach GoogleTest built from source, nor a consumer of the
# installed library.
add_library(ci_project_options INTERFACE)
target_compile_features(ci_project_options INTERFACE cxx_std_17 c_std_99)
target_compile_options(ci_project_options INTERFACE -Wall -Wextra -Wpedantic)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # g++ has sized deallocation on by default in C++14 and later; clang does not.
  target_compile_options(ci_project_options INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-fsized-deallocation>)
endif()
if(CI_COVERAGE)
  # Atomic counter updates: the concurrency tests bump the same counters
  # from many threads, and racing updates give gcov negative branch counts.
  target_compile_options(ci_project_options INTERFACE --coverage -O0 -fprofile-update=atomic)
  target_link_options(ci_project_options INTERFACE --coverage)
endif()

# The sanitizer the build's flags carry (the presets set both); code that
# must know, such as --no-undefined, asks this instead of parsing flags.
set(CI_SANITIZER none CACHE STRING "Sanitizer in the compile flags: none, address, thread or fuzzer")
set_property(CACHE CI_SANITIZER PROPERTY STRINGS none address thread fuzzer)
if(NOT CI_SANITIZER MATCHES "^(none|address|thread|fuzzer)$")
  message(FATAL_ERROR "CI_SANITIZER must be none, address, thread or fuzzer, not '${CI_SANITIZER}'")
endif()
# Instrumented builds add load-time code and runtime symbols of their own.
if(CI_COVERAGE OR NOT CI_SANITIZER STREQUAL "none")
  set(CI_INSTRUMENTED ON)
else()
  set(CI_INSTRUMENTED OFF)
endif()
