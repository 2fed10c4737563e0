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
# Coverage instrumentation, when on (cmake/CiBuildFlags.cmake).
target_compile_options(ci_project_options INTERFACE ${CI_COVERAGE_COMPILE_OPTIONS})
target_link_options(ci_project_options INTERFACE ${CI_COVERAGE_LINK_OPTIONS})
