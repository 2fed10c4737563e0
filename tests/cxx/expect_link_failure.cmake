# Compiles CI_SOURCE twice with each of CI_COMPILERS, once with
# CI_DEFINE_FLAGS (the unit that defines) and once with CI_USE_FLAGS (the
# unit that uses), and passes only when linking the two fails on an
# undefined reference: what the units mean by their shared declaration
# differs, and the linker says so.
separate_arguments(flags UNIX_COMMAND "${CI_FLAGS}")
separate_arguments(define_flags UNIX_COMMAND "${CI_DEFINE_FLAGS}")
separate_arguments(use_flags UNIX_COMMAND "${CI_USE_FLAGS}")
separate_arguments(link_flags UNIX_COMMAND "${CI_LINK_FLAGS}")
foreach(compiler IN LISTS CI_COMPILERS)
  get_filename_component(name ${compiler} NAME)
  set(defining ${CI_WORK_DIR}/mode_defines_${name}.o)
  set(using ${CI_WORK_DIR}/mode_uses_${name}.o)
  execute_process(
    COMMAND ${compiler} ${flags} ${define_flags} -c ${CI_SOURCE} -o ${defining}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${compiler}: the unit that defines does not compile:\n${out}")
  endif()
  execute_process(
    COMMAND ${compiler} ${flags} ${use_flags} -c ${CI_SOURCE} -o ${using}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${compiler}: the unit that uses does not compile:\n${out}")
  endif()
  execute_process(
    COMMAND ${compiler} ${defining} ${using} ${link_flags} -o ${CI_WORK_DIR}/mode_mismatch_${name}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${compiler}: a checked and a plain unit link over one layer type")
  endif()
  if(NOT out MATCHES "undefined reference.*functionCount")
    message(FATAL_ERROR "${compiler}: the link fails, but not on the mismatched function:\n${out}")
  endif()
  message(STATUS "${compiler}: the checked and plain units do not link, as expected")
endforeach()
