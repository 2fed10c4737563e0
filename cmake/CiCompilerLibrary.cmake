# ci_add_compiler_library(<target> <output-directory>
#                         [WITHOUT <decode-source>...] [SOURCES <file>...]
#                         [DEFINITIONS <definition>...])
#
# The shared library, exactly named, with the one link recipe that the
# shipped library and its test builds share: the library's objects and the
# decoding layer's, the version script, --no-undefined-version (a name in
# the version script that the objects do not define fails the link instead
# of vanishing from the interface), --exclude-libs, and --no-undefined
# outside sanitizer builds.
#
# A test build with one rule changed leaves out the decoding-layer object of
# the source that holds the rule (WITHOUT, by file name) and links SOURCES
# in its place, compiled with DEFINITIONS.
function(ci_add_compiler_library target directory)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "WITHOUT;SOURCES;DEFINITIONS")
  set(decode_objects "$<TARGET_OBJECTS:ci_decode>")
  foreach(source IN LISTS arg_WITHOUT)
    string(REPLACE "." "\\." source_regex "${source}")
    set(decode_objects "$<FILTER:${decode_objects},EXCLUDE,/${source_regex}\\.o$>")
  endforeach()
  add_library(${target} SHARED
    $<TARGET_OBJECTS:ci_compiler_objects> ${decode_objects} ${arg_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${CI_LIBRARY_OUTPUT_NAME}"
    LIBRARY_OUTPUT_DIRECTORY ${directory}
    LINK_DEPENDS ${CI_EXPORTS_MAP})
  target_link_libraries(${target} PRIVATE ci_project_options Threads::Threads ${CMAKE_DL_LIBS})
  if(arg_SOURCES)
    # Compiled as the library's own objects are: types and names only.
    target_include_directories(${target} PRIVATE
      ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PRIVATE tarn_elf_service_headers)
    target_compile_definitions(${target} PRIVATE TARN_ELF_NO_PROTOTYPES ${arg_DEFINITIONS})
  endif()
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${CI_EXPORTS_MAP}
    -Wl,--no-undefined-version
    -Wl,--exclude-libs,ALL)
  if(CI_SANITIZER STREQUAL "none")
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
