# Compiles CI_SOURCE with -DCI_REFUSE_${CI_CASE} (no define without CI_CASE)
# with each of CI_COMPILERS, once per standard of CI_STANDARDS, and passes
# only when each refuses it at the line marked CI_MARKER (default
# "refused here") with a diagnostic matching CI_DIAGNOSTIC: a refusal for
# any other reason (a typo, a missing header) is a failure too. With
# CI_ONE_ERROR, that must be the only error. With CI_PREFIX_DIR, each
# compile starts with the standard headers that the build precompiled into
# <dir>/<tag>_cxx<std>/ (tests/cxx/contract_prefix.h), CI_COMPILER_TAGS
# naming each compiler's tag (gxx or clangxx).
separate_arguments(flags UNIX_COMMAND "${CI_FLAGS}")
if(NOT CI_MARKER)
  set(CI_MARKER "refused here")
endif()
set(define)
if(CI_CASE)
  set(define -DCI_REFUSE_${CI_CASE})
endif()
if(NOT CI_PREFIX_DIR)
  set(CI_COMPILER_TAGS ${CI_COMPILERS})
endif()
foreach(compiler tag IN ZIP_LISTS CI_COMPILERS CI_COMPILER_TAGS)
  foreach(std IN LISTS CI_STANDARDS)
    set(what "${compiler} -std=c++${std} ${define}")
    # A precompiled header that does not fit is an error, not a silent
    # slower compile.
    set(prefix)
    if(CI_PREFIX_DIR AND tag STREQUAL "gxx")
      set(prefix -Winvalid-pch -include ${CI_PREFIX_DIR}/gxx_cxx${std}/contract_prefix.h)
    elseif(CI_PREFIX_DIR)
      set(prefix -include-pch ${CI_PREFIX_DIR}/${tag}_cxx${std}/contract_prefix.h.pch)
    endif()
    execute_process(
      COMMAND ${compiler} -std=c++${std} ${flags} ${prefix} ${define} -fsyntax-only ${CI_SOURCE}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(rc EQUAL 0)
      message(FATAL_ERROR "${what} compiles: the layer no longer refuses it")
    endif()
    if(NOT out MATCHES "${CI_MARKER}" OR NOT out MATCHES "${CI_DIAGNOSTIC}")
      message(FATAL_ERROR "${what} fails, but not as the contract says "
                          "(expected /${CI_DIAGNOSTIC}/ at the marked line):\n${out}")
    endif()
    string(REGEX MATCHALL "error:" errors "${out}")
    list(LENGTH errors count)
    if(CI_ONE_ERROR AND NOT count EQUAL 1)
      message(FATAL_ERROR "${what}: ${count} errors where one clear message belongs:\n${out}")
    endif()
    message(STATUS "${what}: refused as expected")
  endforeach()
endforeach()
