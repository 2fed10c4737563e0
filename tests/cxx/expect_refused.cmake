# Compiles CI_SOURCE with -DCI_REFUSE_${CI_CASE} (no define without CI_CASE)
# with each of CI_COMPILERS, once per standard of CI_STANDARDS, and passes
# only when each refuses it at the line marked CI_MARKER (default
# "refused here") with a diagnostic matching CI_DIAGNOSTIC: a refusal for
# any other reason (a typo, a missing header) is a failure too. With
# CI_ONE_ERROR, that must be the only error.
separate_arguments(flags UNIX_COMMAND "${CI_FLAGS}")
if(NOT CI_MARKER)
  set(CI_MARKER "refused here")
endif()
set(define)
if(CI_CASE)
  set(define -DCI_REFUSE_${CI_CASE})
endif()
foreach(compiler IN LISTS CI_COMPILERS)
  foreach(std IN LISTS CI_STANDARDS)
    set(what "${compiler} -std=c++${std} ${define}")
    execute_process(
      COMMAND ${compiler} -std=c++${std} ${flags} ${define} -fsyntax-only ${CI_SOURCE}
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
