# Runs CI_COMMAND CI_ARGUMENT (through CI_EMULATOR when set) and compares its
# standard output with the file CI_EXPECTED.
execute_process(COMMAND ${CI_EMULATOR} ${CI_COMMAND} ${CI_ARGUMENT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
# tests/inspect/update-expected.sh sets this to write the file instead.
if(NOT "$ENV{CI_INSPECT_UPDATE_EXPECTED}" STREQUAL "" AND rc EQUAL 0)
  file(WRITE ${CI_EXPECTED} "${out}")
endif()
file(READ ${CI_EXPECTED} expected)
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "${CI_COMMAND} exited with ${rc}\n--- expected\n${expected}--- got\n${out}--- stderr\n${err}")
endif()
