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
  # The library's own references to its interface functions bind locally,
  # as g++ binds them: clang otherwise takes an exported function's address
  # through the GOT, as AddressSanitizer's frame records do.
  target_compile_options(ci_project_options INTERFACE -fno-semantic-interposition)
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

# clang's sanitizer runtime as a shared library, as gcc's is: the tests'
# interposed allocator and loader-call counter then sit in front of it, as
# they sit in front of the C library. The dynamic loader does not search its
# directory, so executables carry it as a run path; the library and the
# modules find the runtime already loaded (the library carries no run path).
if(CI_SANITIZER STREQUAL "address" AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                  OUTPUT_VARIABLE ci_sanitizer_runtime_dir OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,-rpath,${ci_sanitizer_runtime_dir}")
endif()
