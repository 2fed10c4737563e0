# Options every target of this project compiles with, and nothing else does:
# targets link ci_project_options PRIVATE, so the warnings and the language
# standard never reach GoogleTest built from source, nor a consumer of the
# installed library.
add_library(ci_project_options INTERFACE)
target_compile_features(ci_project_options INTERFACE cxx_std_17 c_std_99)
# -Wswitch-enum: a switch over an enum names every enumerator, default or
# not, so a row added to a rule enum (a refusal reason, a kind) is a
# warning at every switch that does not yet say what it means.
target_compile_options(ci_project_options INTERFACE -Wall -Wextra -Wpedantic -Wswitch-enum)
# Warnings as errors for this project's targets alone (never GoogleTest,
# which the cross build compiles from source). Off for a plain configure, so a
# newer compiler's new warning does not stop a user's build; every preset,
# and so every CI gate, turns it on (CMakePresets.json, the hidden base).
option(CI_WARNINGS_AS_ERRORS "Treat compiler warnings in this project's own targets as errors" OFF)
if(CI_WARNINGS_AS_ERRORS)
  target_compile_options(ci_project_options INTERFACE -Werror)
endif()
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

# Every target this tree compiles links ci_project_options, so that the
# warnings, and warnings as errors, reach all of them: checked once the
# whole tree is configured. Directories from outside the tree (GoogleTest
# built from source) are not ours and are not looked at.
function(ci_check_project_options dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      get_target_property(links ${target} LINK_LIBRARIES)
      if(NOT "ci_project_options" IN_LIST links)
        message(SEND_ERROR "${target} (${dir}) does not link ci_project_options, so it compiles without the project's warnings")
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${subdir}" NORMALIZE ours)
    if(ours)
      ci_check_project_options(${subdir})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ci_check_project_options ${CMAKE_SOURCE_DIR})
