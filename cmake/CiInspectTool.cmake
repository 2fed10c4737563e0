# ci_inspect_executable(<target> <library> <build-rpath>...): ci-inspect, a
# command line over the inspection library, from the tool's objects
# (ci_inspect_objects, tools/ci-inspect, and the text escape it shares with
# the inspection library, ci_text_escape), for the compiler library <library>
# (the shipped library's target, or a test build of it) found first on its
# run path, linked with DT_RPATH (not DT_RUNPATH). The inspection library
# needs the compiler library by its file name and both dlopen the service
# by its bare name; glibc searches the executable's DT_RPATH for all of
# them, but not its DT_RUNPATH, so the service and the library of
# <build-rpath> are found without LD_LIBRARY_PATH both in the build tree and
# once installed. The tool and its test builds call it.
function(ci_inspect_executable target library)
  add_executable(${target} $<TARGET_OBJECTS:ci_inspect_objects> $<TARGET_OBJECTS:ci_text_escape>)
  target_link_libraries(${target} PRIVATE ci_project_options tarn_ci_inspect)
  target_link_options(${target} PRIVATE -Wl,--disable-new-dtags)
  # The install rules give the installed tool $ORIGIN/<bin-to-lib>.
  set_target_properties(${target} PROPERTIES BUILD_RPATH "${ARGN}")
  add_dependencies(${target} tarn_elf_service ${library})
endfunction()
