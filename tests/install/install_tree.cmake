# Installs the build at CI_BUILD_DIR into a fresh CI_PREFIX and checks the
# result: every file the install rules promise, the library's soname, and no
# run path that points back into the build or source tree.
#   cmake -DCI_BUILD_DIR=... -DCI_PREFIX=... -DCI_READELF=... [-DCI_DESTDIR=...]
#         -P install_tree.cmake
foreach(var CI_BUILD_DIR CI_PREFIX CI_READELF)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

# With CI_DESTDIR the build's own prefix is staged below it, as a package
# build does; CI_PREFIX is then where that prefix lands.
if(CI_DESTDIR)
  file(REMOVE_RECURSE ${CI_DESTDIR})
  set(ENV{DESTDIR} ${CI_DESTDIR})
  set(prefix_args)
else()
  file(REMOVE_RECURSE ${CI_PREFIX})
  set(prefix_args --prefix ${CI_PREFIX})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${CI_BUILD_DIR} ${prefix_args}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()

file(STRINGS ${CI_BUILD_DIR}/install/expected-files.txt expected)
file(STRINGS ${CI_BUILD_DIR}/install/expected-elf-files.txt expected_elf)
set(missing)
foreach(f ${expected})
  if(NOT EXISTS ${CI_PREFIX}/${f})
    list(APPEND missing ${f})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not installed: ${missing}\ninstall said:\n${out}")
endif()
message(STATUS "installed: ${expected}")

get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
list(GET expected_elf 0 library)
foreach(f ${expected_elf})
  execute_process(COMMAND ${CI_READELF} --dynamic-table ${CI_PREFIX}/${f}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE dyn ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CI_READELF} failed on ${f}: ${err}")
  endif()
  string(REGEX MATCHALL "\\((RPATH|RUNPATH)\\)[^\n]*" paths "${dyn}")
  foreach(p ${paths})
    foreach(tree ${CI_BUILD_DIR} ${source_dir} ${CI_PREFIX})
      string(FIND "${p}" "${tree}" at)
      if(NOT at EQUAL -1)
        message(FATAL_ERROR "${f} carries a run path into ${tree}: ${p}")
      endif()
    endforeach()
    if(f STREQUAL library)
      # The library finds its service by bare name, as on the device; a run
      # path of its own would change where that search looks first.
      message(FATAL_ERROR "${f} carries a run path: ${p}")
    endif()
    message(STATUS "${f}: ${p}")
  endforeach()
  if(f STREQUAL library)
    get_filename_component(name ${f} NAME)
    string(REPLACE "." "\\." name_re "${name}")
    if(NOT dyn MATCHES "\\(SONAME\\)[^\n]*\\[${name_re}\\]")
      message(FATAL_ERROR "${f}: soname is not ${name}:\n${dyn}")
    endif()
  endif()
endforeach()
