# Manual pages, made at build time by scripts/manpages.py from the words the
# sources already hold: ci-inspect(1) from the tool's --help and sections of
# docs/ci-inspect.md, and a section-3 page per public C header from its own
# comments, with one page per function that sources it. Their date is
# SOURCE_DATE_EPOCH's when the build has one, else they carry none, so the
# pages are the same whenever they are made. CiInstall installs what this
# lists in CI_MANPAGES_RUNTIME (the tool's page) and CI_MANPAGES_DEVELOPMENT
# (the headers' pages), relative to CI_MAN_DIR.
option(CI_BUILD_MANPAGES "Make and install the manual pages (needs python3)" ON)
set(CI_MANPAGES_RUNTIME "")
set(CI_MANPAGES_DEVELOPMENT "")
set(CI_MAN_DIR ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${CI_MAN_DIR})
if(NOT CI_BUILD_MANPAGES)
  return()
endif()
find_program(CI_MANPAGE_PYTHON3 NAMES python3 REQUIRED
             DOC "The Python 3 that runs scripts/manpages.py")
set(ci_manpages_script ${PROJECT_SOURCE_DIR}/scripts/manpages.py)
set(ci_manpages_outputs "")

# ci_header_manpage(<header> <see-also>...): <stem>.3 and a page per
# function. The function list is read at configure time, and again when the
# header changes, so that the build and the install rules know every page.
function(ci_header_manpage header)
  cmake_path(GET header STEM stem)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  execute_process(COMMAND ${CI_MANPAGE_PYTHON3} ${ci_manpages_script} functions ${header}
                  OUTPUT_VARIABLE functions OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" functions "${functions}")
  set(pages man3/${stem}.3)
  foreach(function IN LISTS functions)
    list(APPEND pages man3/${function}.3)
  endforeach()
  set(see_also "")
  foreach(page IN LISTS ARGN)
    list(APPEND see_also --see-also "${page}")
  endforeach()
  list(TRANSFORM pages PREPEND ${CI_MAN_DIR}/ OUTPUT_VARIABLE outputs)
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CI_MANPAGE_PYTHON3} ${ci_manpages_script} header ${header} ${CI_MAN_DIR}
            --version ${PROJECT_VERSION} ${see_also}
    DEPENDS ${ci_manpages_script} ${header}
    COMMENT "Manual pages of ${stem}.h" VERBATIM)
  set(CI_MANPAGES_DEVELOPMENT ${CI_MANPAGES_DEVELOPMENT} ${pages} PARENT_SCOPE)
  set(ci_manpages_outputs ${ci_manpages_outputs} ${outputs} PARENT_SCOPE)
endfunction()

ci_header_manpage(${PROJECT_SOURCE_DIR}/include/tarn_ci_compiler.h "tarn_ci_inspect(3)")
if(TARGET tarn_ci_inspect)
  ci_header_manpage(${PROJECT_SOURCE_DIR}/include/tarn_ci_inspect.h "tarn_ci_compiler(3)"
                    "ci-inspect(1)")
endif()

if(TARGET ci-inspect)
  # The help as the tool prints it (through the emulator in a cross build),
  # then the page from it and from these sections of the tool's document.
  set(ci_help ${CI_MAN_DIR}/ci-inspect.help)
  add_custom_command(OUTPUT ${ci_help}
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:ci-inspect> --help > ${ci_help}
    DEPENDS ci-inspect COMMENT "ci-inspect --help" VERBATIM)
  set(ci_tool_doc ${PROJECT_SOURCE_DIR}/docs/ci-inspect.md)
  add_custom_command(OUTPUT ${CI_MAN_DIR}/man1/ci-inspect.1
    COMMAND ${CI_MANPAGE_PYTHON3} ${ci_manpages_script} tool ${ci_help} ${ci_tool_doc}
            ${CI_MAN_DIR}/man1/ci-inspect.1 --name ci-inspect --version ${PROJECT_VERSION}
            --section "Text output" --section "Lint warnings"
            --section "Disagreements with the library" --section "JSON output"
            --see-also "tarn_ci_inspect(3)" --see-also "tarn_ci_compiler(3)"
    DEPENDS ${ci_manpages_script} ${ci_help} ${ci_tool_doc}
    COMMENT "Manual page of ci-inspect" VERBATIM)
  list(APPEND CI_MANPAGES_RUNTIME man1/ci-inspect.1)
  list(APPEND ci_manpages_outputs ${CI_MAN_DIR}/man1/ci-inspect.1)
endif()

add_custom_target(ci_manpages ALL DEPENDS ${ci_manpages_outputs})
