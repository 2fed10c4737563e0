# ci_inspect_executable(<target> <library> <build-rpath>...): ci-inspect on
# <library> (the shared library's target, or a test build of it), from the
# tool's objects (ci_inspect_objects, tools/ci-inspect), linked with
# DT_RPATH (not DT_RUNPATH). The library dlopens the service by its bare
# name; glibc searches the executable's DT_RPATH for that, but not its
# DT_RUNPATH, so the service beside the library is found without
# LD_LIBRARY_PATH both in the build tree and once installed. The tool and
# its test builds call it; every target is named, so no directory needs to
# come before another.
function(ci_inspect_executable target library)
  add_executable(${target} $<TARGET_OBJECTS:ci_inspect_objects>)
  target_link_libraries(${target} PRIVATE ci_project_options ${library} ci_decode
                        ${CMAKE_DL_LIBS})
  target_link_options(${target} PRIVATE -Wl,--disable-new-dtags)
  # The install rules give the installed tool $ORIGIN/<bin-to-lib>.
  set_target_properties(${target} PROPERTIES BUILD_RPATH "${ARGN}")
  add_dependencies(${target} tarn_elf_service)
endfunction()
