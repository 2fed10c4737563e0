# The build's sanitizer, coverage and optimisation flags, each stated once.
# A preset (or -D) picks CI_SANITIZER, CI_COVERAGE and the build type; the
# flags follow from here, and no preset carries a flag string of its own.
# Included right after project(), before any target.

set(CI_SANITIZER none CACHE STRING
    "Sanitizer: none, address (with UBSan), thread, or fuzzer (libFuzzer's instrumentation with ASan and UBSan)")
set_property(CACHE CI_SANITIZER PROPERTY STRINGS none address thread fuzzer)
if(NOT CI_SANITIZER MATCHES "^(none|address|thread|fuzzer)$")
  message(FATAL_ERROR "CI_SANITIZER must be none, address, thread or fuzzer, not '${CI_SANITIZER}'")
endif()
option(CI_COVERAGE "Instrument for coverage (gcc)" OFF)

# Sanitizers, compile and link. AddressSanitizer goes with UBSan, and every
# report ends the process. The sanitizer flags reach everything the build
# compiles and links (GoogleTest built from source, the install tests'
# consumers, which take the build's CMAKE_<LANG>_FLAGS), so they extend
# those variables rather than the project's own options.
set(ci_asan "address,undefined")
set(ci_asan_reports -fno-omit-frame-pointer -fno-sanitize-recover=all)
set(ci_sanitizer_compile "")
set(ci_sanitizer_link "")
if(CI_SANITIZER STREQUAL "address")
  set(ci_sanitizer_compile -fsanitize=${ci_asan} ${ci_asan_reports})
  set(ci_sanitizer_link -fsanitize=${ci_asan} -shared-libasan)
elseif(CI_SANITIZER STREQUAL "thread")
  set(ci_sanitizer_compile -fsanitize=thread)
  set(ci_sanitizer_link -fsanitize=thread)
elseif(CI_SANITIZER STREQUAL "fuzzer")
  # Coverage feedback without libFuzzer's main: the fuzz targets add that
  # at their own link.
  set(ci_sanitizer_compile -fsanitize=fuzzer-no-link,${ci_asan} ${ci_asan_reports})
  set(ci_sanitizer_link -fsanitize=${ci_asan})
endif()
foreach(lang C CXX)
  string(JOIN " " CMAKE_${lang}_FLAGS ${CMAKE_${lang}_FLAGS} ${ci_sanitizer_compile})
endforeach()
foreach(kind EXE SHARED)
  string(JOIN " " CMAKE_${kind}_LINKER_FLAGS ${CMAKE_${kind}_LINKER_FLAGS} ${ci_sanitizer_link})
endforeach()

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

# Coverage of this project's own targets (ci_project_options), unoptimised
# so that lines and branches are the source's. Atomic counter updates: the
# concurrency tests bump the same counters from many threads, and racing
# updates give gcov negative branch counts.
set(CI_COVERAGE_COMPILE_OPTIONS "")
set(CI_COVERAGE_LINK_OPTIONS "")
if(CI_COVERAGE)
  set(CI_COVERAGE_COMPILE_OPTIONS --coverage -O0 -fprofile-update=atomic)
  set(CI_COVERAGE_LINK_OPTIONS --coverage)
endif()

# Optimisation. The library, the service, the tool and the benchmarks take
# the build type's flags; under AddressSanitizer its RelWithDebInfo is -O1
# with line tables only (-g1): line tables are all a report's stack needs,
# and the lower level keeps the instrumented compile short. It is set over
# the cache entry, which keeps CMake's default.
if(CI_SANITIZER STREQUAL "address")
  foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  endforeach()
endif()
# Test code (ci_test_options, and GoogleTest built from source) compiles at
# -O1: it is most of every build's compile time and gains nothing from
# more. A coverage build keeps its -O0 and drops the tests' debug
# information, which gcov does not read (the library's stays). Under
# AddressSanitizer it compiles at -O0: instrumenting at -O1 takes twice as
# long, and the tests' own speed does not matter there. A cross build
# compiles it at -O0 too: its compile is the larger part of that gate and
# drops by a seventh, the emulated run of the tests grows by less, and the
# warnings that need the optimiser's flow analysis are those the plain
# host build's -O1 reports, with a compiler of the same version.
if(CI_COVERAGE)
  set(CI_TEST_COMPILE_OPTIONS -g0)
elseif(CI_SANITIZER STREQUAL "address" OR CMAKE_CROSSCOMPILING)
  set(CI_TEST_COMPILE_OPTIONS -O0)
else()
  set(CI_TEST_COMPILE_OPTIONS -O1)
endif()

# Instrumented builds add load-time code and runtime symbols of their own.
if(CI_COVERAGE OR NOT CI_SANITIZER STREQUAL "none")
  set(CI_INSTRUMENTED ON)
else()
  set(CI_INSTRUMENTED OFF)
endif()
# A symbol that only instrumented objects bring into the library (the
# runtime's own parts come with the link flags alone), by which the
# build.instrumented test of a build with tests sees that the compile
# flags reached the library's objects.
set(CI_INSTRUMENTATION_SYMBOL "")
if(CI_COVERAGE)
  set(CI_INSTRUMENTATION_SYMBOL __gcov_init)
elseif(CI_SANITIZER STREQUAL "address")
  set(CI_INSTRUMENTATION_SYMBOL __asan_init)
elseif(CI_SANITIZER STREQUAL "thread")
  set(CI_INSTRUMENTATION_SYMBOL __tsan_func_entry)
endif()

# Builds that reproduce: what is compiled names the source tree as "." and
# the build tree as "build", so two builds of one commit from different
# directories give the same bytes (debug information, __FILE__). The build
# tree's map comes last, where both compilers take it over the source
# tree's for a build tree inside it. A coverage build keeps real paths:
# with GCC the map reaches the coverage notes, which gcovr reads by path.
if(NOT CI_COVERAGE)
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")
endif()
