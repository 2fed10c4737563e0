# Compiles CI_SOURCE with -DCI_REFUSE_${CI_CASE} with each of CI_COMPILERS
# and passes only when each compiler refuses it at the line marked
# "refused here" with a diagnostic matching CI_DIAGNOSTIC: a refusal for
# any other reason (a typo, a missing header) is a failure too.
separate_arguments(flags UNIX_COMMAND "${CI_FLAGS}")
foreach(compiler IN LISTS CI_COMPILERS)
  execute_process(
    COMMAND ${compiler} ${flags} -DCI_REFUSE_${CI_CASE} -fsyntax-only ${CI_SOURCE}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${compiler}: CI_REFUSE_${CI_CASE} compiles: the layer no longer refuses it")
  endif()
  if(NOT out MATCHES "refused here" OR NOT out MATCHES "${CI_DIAGNOSTIC}")
    message(FATAL_ERROR "${compiler}: CI_REFUSE_${CI_CASE} fails, but not as the contract says "
                        "(expected /${CI_DIAGNOSTIC}/ at the marked line):\n${out}")
  endif()
  message(STATUS "${compiler}: refused as expected")
endforeach()
