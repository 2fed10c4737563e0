# Configures, builds and runs the consumer project against the prefix that
# install_tree.cmake filled, through find_package or pkg-config (CI_MODE),
# and compares the output of the C consumer with expected.txt and that of
# the C++ one with expected-cxx.txt, each followed by expected-kernel.txt
# when a kernel binary is given. The package must have the installed
# project's version exactly (<build>/install/version.txt). Without
# CI_CXX_COMPILER the consumer project finds its own.
#
# CI_PROGRAMS (program:expected-file pairs) names other programs of another
# consumer project; with CI_NO_SERVICE_EXPECTED each also runs where the
# libraries are found but the service is not, and its output is compared
# with that file.
#
# CI_INSPECT_UPDATE_EXPECTED in the environment (update-expected.sh sets
# it) writes the expected files from the programs' output instead of
# comparing: each expected file from a run without the kernel, each kernel
# file from what the kernel adds. Programs that share a file must print the same into it.
foreach(var CI_BUILD_DIR CI_PREFIX CI_MODE CI_CONSUMER_SOURCE CI_CONSUMER_BUILD
            CI_EXPECTED_DIR CI_GENERATOR CI_C_COMPILER)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(STRINGS ${CI_BUILD_DIR}/install/expected-elf-files.txt expected_elf)
list(GET expected_elf 0 library)
get_filename_component(libdir ${CI_PREFIX}/${library} DIRECTORY)
# The stand-in service's directory (a package puts it apart from the
# libraries). Loading a kernel needs the service, which a build may leave
# uninstalled.
file(STRINGS ${CI_BUILD_DIR}/install/service-dir.txt service_dir)
set(service_dir ${CI_PREFIX}/${service_dir})
if(NOT EXISTS ${service_dir}/libtarn_rul_30_tarn_elf.zud.so)
  set(CI_KERNEL "")
endif()

file(STRINGS ${CI_BUILD_DIR}/install/version.txt version)
set(args -S ${CI_CONSUMER_SOURCE} -B ${CI_CONSUMER_BUILD} -G ${CI_GENERATOR}
         -DCI_CONSUMER_MODE=${CI_MODE}
         -DCI_CONSUMER_VERSION=${version}
         -DCMAKE_C_COMPILER=${CI_C_COMPILER}
         "-DCMAKE_C_FLAGS=${CI_C_FLAGS}"
         "-DCMAKE_EXE_LINKER_FLAGS=${CI_EXE_LINKER_FLAGS}")
if(CI_CXX_COMPILER)
  list(APPEND args -DCMAKE_CXX_COMPILER=${CI_CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CI_CXX_FLAGS}")
endif()
if(CI_BUILD_TYPE)
  list(APPEND args -DCMAKE_BUILD_TYPE=${CI_BUILD_TYPE})
endif()
if(CI_TOOLCHAIN_FILE)
  # A cross build searches packages only below its find roots.
  list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${CI_TOOLCHAIN_FILE} -DCMAKE_FIND_ROOT_PATH=${CI_PREFIX})
endif()
if(CI_MODE STREQUAL "find_package")
  list(APPEND args -DCMAKE_PREFIX_PATH=${CI_PREFIX})
else()
  # Only this prefix: a tarn_ci_compiler.pc elsewhere on the machine must
  # not stand in for the one under test.
  set(ENV{PKG_CONFIG_LIBDIR} ${libdir}/pkgconfig)
  unset(ENV{PKG_CONFIG_PATH})
endif()

file(REMOVE_RECURSE ${CI_CONSUMER_BUILD})
execute_process(COMMAND ${CMAKE_COMMAND} ${args}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the consumer failed:\n${out}")
endif()
# The package must come from the prefix under test.
if(NOT out MATCHES "(TarnCiCompiler|tarn_ci_compiler|tarn_ci_inspect) [0-9.]+ from ${CI_PREFIX}/")
  message(FATAL_ERROR "the consumer did not find the package in ${CI_PREFIX}:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${CI_CONSUMER_BUILD}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the consumer failed:\n${out}")
endif()

set(expected_kernel "")
set(kernel_arg)
if(CI_KERNEL)
  set(kernel_arg ${CI_KERNEL})
endif()
set(update "$ENV{CI_INSPECT_UPDATE_EXPECTED}")
# Writes `text` to the expected file `name`, once per run of this script:
# a second program that would write other text there is an error.
function(ci_write_expected name text)
  string(MAKE_C_IDENTIFIER "${name}" key)
  get_property(written GLOBAL PROPERTY ci_written_${key} SET)
  get_property(before GLOBAL PROPERTY ci_written_${key})
  if(written AND NOT before STREQUAL text)
    message(FATAL_ERROR "the programs print different ${name}:\n${before}--- and\n${text}")
  endif()
  set_property(GLOBAL PROPERTY ci_written_${key} "${text}")
  file(WRITE ${CI_EXPECTED_DIR}/${name} "${text}")
  message(STATUS "wrote ${CI_EXPECTED_DIR}/${name}")
endfunction()
# As a user of the prefix would run it: the library finds the service on
# the search path.
if(NOT CI_PROGRAMS)
  set(CI_PROGRAMS ci_consumer:expected.txt ci_consumer_cxx:expected-cxx.txt)
endif()
# The libraries of the prefix without the service, for CI_NO_SERVICE_EXPECTED.
set(no_service_dir ${CI_CONSUMER_BUILD}/no-service)
file(MAKE_DIRECTORY ${no_service_dir})
file(GLOB libraries ${libdir}/lib*.so*)
foreach(library ${libraries})
  get_filename_component(name ${library} NAME)
  if(NOT name MATCHES "^libtarn_rul_30_tarn_elf")
    file(CREATE_LINK ${library} ${no_service_dir}/${name} SYMBOLIC)
  endif()
endforeach()
foreach(program ${CI_PROGRAMS})
  string(REPLACE ":" ";" program "${program}")
  list(GET program 0 exe)
  list(GET program 1 expected_file)
  set(runs "${libdir}:${expected_file}:expected-kernel.txt")
  if(CI_NO_SERVICE_EXPECTED)
    list(APPEND runs "${no_service_dir}:${CI_NO_SERVICE_EXPECTED}:expected-no-service-kernel.txt")
  endif()
  foreach(run ${runs})
    string(REPLACE ":" ";" run "${run}")
    list(GET run 0 search_path)
    list(GET run 1 expected_file)
    list(GET run 2 kernel_file)
    set(ENV{LD_LIBRARY_PATH} ${search_path})
    if(search_path STREQUAL libdir AND NOT service_dir STREQUAL libdir)
      set(ENV{LD_LIBRARY_PATH} "${libdir}:${service_dir}")
    endif()
    if(update)
      execute_process(COMMAND ${CI_EMULATOR} ${CI_CONSUMER_BUILD}/${exe}
                      RESULT_VARIABLE rc OUTPUT_VARIABLE alone ERROR_VARIABLE err)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${exe} (${CI_MODE}) exited with ${rc}\n${err}")
      endif()
      ci_write_expected(${expected_file} "${alone}")
    endif()
    file(READ ${CI_EXPECTED_DIR}/${expected_file} expected)
    if(CI_KERNEL)
      file(READ ${CI_EXPECTED_DIR}/${kernel_file} expected_kernel)
    endif()
    execute_process(COMMAND ${CI_EMULATOR} ${CI_CONSUMER_BUILD}/${exe} ${kernel_arg}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(update AND CI_KERNEL AND rc EQUAL 0)
      string(LENGTH "${expected}" prefix_length)
      string(LENGTH "${out}" out_length)
      set(prefix "")
      set(expected_kernel "")
      if(out_length GREATER_EQUAL prefix_length)
        string(SUBSTRING "${out}" 0 ${prefix_length} prefix)
        string(SUBSTRING "${out}" ${prefix_length} -1 expected_kernel)
      endif()
      if(NOT prefix STREQUAL expected)
        message(FATAL_ERROR "${exe} (${CI_MODE}) prints otherwise with a kernel:\n${out}")
      endif()
      ci_write_expected(${kernel_file} "${expected_kernel}")
    endif()
    string(APPEND expected "${expected_kernel}")
    if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
      message(FATAL_ERROR "${exe} (${CI_MODE}, ${expected_file}) exited with ${rc}\n"
                          "--- expected\n${expected}--- got\n${out}--- stderr\n${err}")
    endif()
    message(STATUS "${exe} (${CI_MODE}, ${expected_file}) output:\n${out}")
  endforeach()
endforeach()
