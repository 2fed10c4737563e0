# cmake -DCI_MAN_DIR=<dir> -DCI_PAGES=<page;...> [-DCI_EXPORT_MAPS=<script;...>]
#       -DCI_GROFF=<groff> [-DCI_MAN=<man>] [-DCI_MAKE=<command;...>]
#       -P check_pages.cmake
# With CI_MAKE, that command makes the pages first, in a fresh CI_MAN_DIR.
# Fails unless every page renders without one warning (groff -ww, and
# man --warnings where man is there), every .so page names a page that is
# there, and every name a version script exports has a page of its own.
cmake_minimum_required(VERSION 3.25)
if(NOT CI_GROFF)
  message(FATAL_ERROR "groff is missing (Debian's groff): the manual pages cannot be checked")
endif()
if(CI_MAKE)
  file(REMOVE_RECURSE ${CI_MAN_DIR})
  execute_process(COMMAND ${CI_MAKE} RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "making the pages failed (${status}): ${err}")
  endif()
endif()
foreach(page IN LISTS CI_PAGES)
  set(file ${CI_MAN_DIR}/${page})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${page}: not made")
  endif()
  file(STRINGS ${file} first LIMIT_COUNT 1)
  if(first MATCHES "^\\.so (.*)$")
    if(NOT EXISTS ${CI_MAN_DIR}/${CMAKE_MATCH_1})
      message(FATAL_ERROR "${page}: sources ${CMAKE_MATCH_1}, which is not there")
    endif()
    continue()
  endif()
  execute_process(COMMAND ${CI_GROFF} -man -ww -z -t ${file}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    message(FATAL_ERROR "${page}: groff -ww says (status ${status}):\n${out}${err}")
  endif()
  if(CI_MAN)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80
                            ${CI_MAN} --warnings -l ${file}
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT "${err}" STREQUAL "")
      message(FATAL_ERROR "${page}: man --warnings says (status ${status}):\n${err}")
    endif()
  endif()
endforeach()
# The names of the version scripts' global parts.
foreach(script IN LISTS CI_EXPORT_MAPS)
  file(READ ${script} text)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
  # What is left of "NODE { global: NAME; ... local: *; } PARENT;" is the
  # names.
  string(REGEX REPLACE "local:[^}]*" "" text "${text}")
  string(REGEX REPLACE "}[^;{]*;" "" text "${text}")
  string(REGEX REPLACE "[A-Za-z0-9_.]+[ \t\n]*{" "" text "${text}")
  string(REGEX REPLACE "global:" "" text "${text}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" names "${text}")
  if(NOT names)
    message(FATAL_ERROR "${script} exports no name")
  endif()
  foreach(name IN LISTS names)
    if(NOT "man3/${name}.3" IN_LIST CI_PAGES)
      message(FATAL_ERROR "${name}, exported by ${script}, has no manual page")
    endif()
  endforeach()
endforeach()
list(LENGTH CI_PAGES count)
message(STATUS "${count} manual pages render without warnings; every exported name has one")
