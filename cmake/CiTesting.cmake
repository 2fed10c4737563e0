# Helpers for tests and fixtures.
include(GoogleTest)
# A cross build has no GoogleTest for its target: build it from the source
# tree that Debian's googletest package ships.
option(CI_GTEST_FROM_SOURCE "Build GoogleTest from source instead of find_package" OFF)
if(CI_GTEST_FROM_SOURCE)
  # Looked for as <prefix>/src/googletest below the host's prefixes (Debian's
  # googletest package); -DCI_GTEST_SOURCE_DIR=<tree> names another.
  list(TRANSFORM CMAKE_SYSTEM_PREFIX_PATH APPEND /src OUTPUT_VARIABLE ci_gtest_roots)
  find_path(CI_GTEST_SOURCE_DIR NAMES googletest/include/gtest/gtest.h CMakeLists.txt
            PATHS ${ci_gtest_roots} PATH_SUFFIXES googletest
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
            DOC "GoogleTest source tree")
  if(NOT CI_GTEST_SOURCE_DIR)
    message(FATAL_ERROR "No GoogleTest source tree found; set CI_GTEST_SOURCE_DIR")
  endif()
  if(NOT TARGET GTest::gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${CI_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
    # Test code, so optimised as the test executables (ci_test_options).
    foreach(t gtest gtest_main)
      target_compile_options(${t} PRIVATE ${CI_TEST_COMPILE_OPTIONS})
    endforeach()
  endif()
else()
  find_package(GTest REQUIRED)
endif()

# Test code's optimisation, which differs from the library's: see
# CI_TEST_COMPILE_OPTIONS in cmake/CiBuildFlags.cmake.
add_library(ci_test_options INTERFACE)
target_compile_options(ci_test_options INTERFACE ${CI_TEST_COMPILE_OPTIONS})

# An instrumented build checks that its instrumentation reached the
# library: without it the suite still passes, and proves less than it says.
if(CI_INSTRUMENTATION_SYMBOL)
  add_test(NAME build.instrumented
    COMMAND sh -c "\"$0\" \"$1\" | grep -qw \"$2\" || { echo \"$1: no $2 symbol, so not instrumented\"; exit 1; }"
            ${CMAKE_NM} $<TARGET_FILE:tarn_dov_ci_compiler> ${CI_INSTRUMENTATION_SYMBOL})
  set_tests_properties(build.instrumented PROPERTIES LABELS instrumentation)
endif()

# GoogleTest's header, precompiled once and reused by every test executable
# (the same flags, so the one header is valid for all). No test uses
# GoogleMock: its headers would only make every compile load a larger one.
# CMAKE_DISABLE_PRECOMPILE_HEADERS turns it off (the tidy preset does: its
# compile database is never built).
add_library(ci_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/ci_test_pch.cpp)
target_link_libraries(ci_test_pch PRIVATE ci_project_options ci_test_options GTest::gtest)
target_precompile_headers(ci_test_pch PRIVATE <gtest/gtest.h>)
# Compiled as the executables are (position-independent executable code),
# not as a library's objects: a header precompiled otherwise goes unused.
set_target_properties(ci_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
target_compile_options(ci_test_pch PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})

# The LLVM tools, by their plain names; -DCI_LLVM_READELF=... and the like
# name others (a versioned install, another prefix). The device toolchain
# is found in CiDeviceBinaries.
find_program(CI_LLVM_READELF NAMES llvm-readelf REQUIRED DOC "llvm-readelf")
find_program(CI_LLVM_OBJCOPY NAMES llvm-objcopy REQUIRED DOC "llvm-objcopy")

# Every executable with a test labelled `concurrency`: the tsan preset builds
# only these, as its tests are the only ones it runs.
if(NOT TARGET ci_concurrency_tests)
  add_custom_target(ci_concurrency_tests)
endif()

# ci_add_test(<name> SOURCES ...|OBJECTS_OF <test> [INTERNAL] [LIBS ...]
#             [SERVICE <dir>|NONE] [LABELS ...] [ENVIRONMENT <VAR=value> ...])
# One GoogleTest executable. INTERNAL links the internal static library;
# otherwise the test goes through the shared library. SERVICE picks the
# directory searched for the device ELF service (default: the stand-in).
# Each test gets one label: "concurrency" when LABELS holds it (the tsan
# preset selects it), else the first of LABELS (default "unit").
# ENVIRONMENT entries are set for each test beside LD_LIBRARY_PATH.
# OBJECTS_OF <test> links the executable from that test's objects in place
# of SOURCES: one source run under another search path or environment is
# compiled once (each build compiles it, and clang-tidy reads it, once).
function(ci_add_test name)
  cmake_parse_arguments(ARG "INTERNAL" "SERVICE;OBJECTS_OF" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(ARG_OBJECTS_OF)
    add_executable(${name} $<TARGET_OBJECTS:${ARG_OBJECTS_OF}>)
  else()
    add_executable(${name} ${ARG_SOURCES})
    target_precompile_headers(${name} REUSE_FROM ci_test_pch)
  endif()
  if(ARG_INTERNAL)
    target_link_libraries(${name} PRIVATE ci_compiler_internal)
  else()
    target_link_libraries(${name} PRIVATE tarn_dov_ci_compiler)
  endif()
  target_link_libraries(${name} PRIVATE ci_project_options ci_test_options ${ARG_LIBS} tarn_elf_service_headers GTest::gtest
                        GTest::gtest_main Threads::Threads ${CMAKE_DL_LIBS})
  target_include_directories(${name} PRIVATE
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    CI_FIXTURE_DIR="${CI_FIXTURE_DIR}"
    CI_SERVICE_DIR="${CI_SERVICE_DIR}"
    CI_SERVICE_VARIANTS_DIR="${CI_SERVICE_VARIANTS_DIR}"
    CI_LIB_DIR="${CI_LIB_DIR}"
    CI_LIBRARY_FILE="$<TARGET_FILE:tarn_dov_ci_compiler>"
    CI_LLVM_READELF="${CI_LLVM_READELF}"
    CI_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(${name} ci_device_binaries)
  if(TARGET tarn_elf_service)
    add_dependencies(${name} tarn_elf_service)
  endif()
  if(TARGET ci_service_variants)
    add_dependencies(${name} ci_service_variants)
  endif()
  if(NOT ARG_SERVICE)
    set(service_dir ${CI_SERVICE_DIR})
  elseif(ARG_SERVICE STREQUAL "NONE")
    set(service_dir ${CMAKE_BINARY_DIR}/no-service)
  else()
    set(service_dir ${ARG_SERVICE})
  endif()
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  # gtest_discover_tests splits list-valued properties once more when it
  # hands them to the discovered tests, so each test carries one label (the
  # tsan preset selects "concurrency") and one environment entry.
  if("concurrency" IN_LIST labels)
    set(label concurrency)
    add_dependencies(ci_concurrency_tests ${name})
  else()
    list(GET labels 0 label)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${name}."
    TEST_LIST ${name}_TESTS
    PROPERTIES
      ENVIRONMENT "LD_LIBRARY_PATH=${service_dir}"
      LABELS "${label}")
  if(ARG_ENVIRONMENT)
    # The discovery script would split a list of entries into separate
    # properties, so the list is added afterwards (CTest appends it to
    # the service path), from a script that CTest reads after the
    # discovered tests and their names.
    set(environment ${ARG_ENVIRONMENT})
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
    file(WRITE ${script}
      "if(DEFINED ${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${environment}]==])\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()
