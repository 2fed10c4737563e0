# Installation: the headers (C, the header-only C++ layer over it, and the
# device ELF service's contract), the library under its exact file name
# (which is also its soname), the inspection library and its headers, the
# stand-in device ELF service, the inspector,
# the JSON Schema of its output, a CMake package
# (TarnCiCompiler::tarn_dov_ci_compiler, TarnCiCompiler::tarn_ci_compiler_cxx,
# TarnCiCompiler::tarn_elf_service_headers) and a pkg-config file.
#
# Nothing installed carries a build-tree run path: CMake replaces it with
# INSTALL_RPATH, which is empty for the libraries. The library finds the
# service by its bare file name, as on the device, so a prefix that is not a
# system library directory needs LD_LIBRARY_PATH=<prefix>/<libdir>.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(CI_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/TarnCiCompiler
    CACHE STRING "Where the CMake package files go, relative to the prefix")
set(CI_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    CACHE STRING "Where tarn_ci_compiler.pc goes, relative to the prefix")
set(CI_INSTALL_SCHEMADIR ${CMAKE_INSTALL_DATADIR}/ci-inspect
    CACHE STRING "Where ci-inspect.schema.json goes, relative to the prefix")
option(CI_INSTALL_SERVICE "Install the stand-in device ELF service" ON)
# A distribution package puts the stand-in in a directory of its own, off
# the loader's default path, so that it never takes the place of a
# platform's real service unless the user puts it on the search path.
set(CI_INSTALL_SERVICEDIR ${CMAKE_INSTALL_LIBDIR}
    CACHE STRING "Where the stand-in device ELF service goes, relative to the prefix")

# Files the install test expects in the prefix, relative to it.
set(ci_expected
  ${CMAKE_INSTALL_INCLUDEDIR}/tarn_ci_compiler.h
  ${CMAKE_INSTALL_INCLUDEDIR}/tarn_elf_service.h
  ${CMAKE_INSTALL_INCLUDEDIR}/tarn_ci_compiler.hpp
  ${CMAKE_INSTALL_INCLUDEDIR}/tarn_ci_bit_names.hpp
  ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:tarn_dov_ci_compiler>
  ${CI_INSTALL_CMAKEDIR}/TarnCiCompilerConfig.cmake
  ${CI_INSTALL_CMAKEDIR}/TarnCiCompilerConfigVersion.cmake
  ${CI_INSTALL_CMAKEDIR}/TarnCiCompilerTargets.cmake
  ${CI_INSTALL_PKGCONFIGDIR}/tarn_ci_compiler.pc)
set(ci_expected_elf ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:tarn_dov_ci_compiler>)

# The service's header sits beside the library's: it is the contract for
# anyone who implements the device ELF service for a platform.
install(FILES ${PROJECT_SOURCE_DIR}/include/tarn_ci_compiler.h
              ${PROJECT_SOURCE_DIR}/platform/elf_service/include/tarn_elf_service.h
              ${PROJECT_SOURCE_DIR}/include/tarn_ci_compiler.hpp
              ${PROJECT_SOURCE_DIR}/include/tarn_ci_bit_names.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)

# The target's install interface already names <prefix>/include.
set(ci_includes)
if(NOT CMAKE_INSTALL_INCLUDEDIR STREQUAL "include")
  set(ci_includes INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()
install(TARGETS tarn_dov_ci_compiler EXPORT TarnCiCompilerTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
  ${ci_includes})
install(TARGETS tarn_elf_service_headers EXPORT TarnCiCompilerTargets ${ci_includes})
install(TARGETS tarn_ci_compiler_cxx EXPORT TarnCiCompilerTargets ${ci_includes})

# The service is defined in platform/elf_service; it is never linked, only
# opened at run time, but exporting it lets a consumer find its directory.
# Its export file is apart from the others, and the package configuration
# reads it only where it is there: a package of the development files may
# be installed without the stand-in.
if(CI_INSTALL_SERVICE AND TARGET tarn_elf_service)
  install(TARGETS tarn_elf_service EXPORT TarnCiCompilerServiceTargets
    LIBRARY DESTINATION ${CI_INSTALL_SERVICEDIR} COMPONENT Runtime)
  install(EXPORT TarnCiCompilerServiceTargets NAMESPACE TarnCiCompiler::
          DESTINATION ${CI_INSTALL_CMAKEDIR} COMPONENT Development)
  list(APPEND ci_expected ${CI_INSTALL_SERVICEDIR}/$<TARGET_FILE_NAME:tarn_elf_service>
                          ${CI_INSTALL_CMAKEDIR}/TarnCiCompilerServiceTargets.cmake)
  list(APPEND ci_expected_elf ${CI_INSTALL_SERVICEDIR}/$<TARGET_FILE_NAME:tarn_elf_service>)
endif()

if(TARGET ci-inspect)
  # The tool finds the library relative to itself wherever the prefix moves.
  file(RELATIVE_PATH ci_bin_to_lib
       /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set_target_properties(ci-inspect PROPERTIES INSTALL_RPATH "$ORIGIN/${ci_bin_to_lib}")
  endif()
  # Its build run path relative to itself too (the directories it names and
  # those of the libraries it links): installing rewrites the run
  # path in place and keeps the old one's length, so an absolute build path
  # would make the installed tool's bytes depend on where it was built.
  get_target_property(ci_build_rpath ci-inspect BUILD_RPATH)
  get_target_property(ci_tool_dir ci-inspect RUNTIME_OUTPUT_DIRECTORY)
  set(ci_relative_rpath "")
  foreach(dir IN LISTS ci_build_rpath)
    file(RELATIVE_PATH rel ${ci_tool_dir} ${dir})
    list(APPEND ci_relative_rpath "$ORIGIN/${rel}")
  endforeach()
  set_target_properties(ci-inspect PROPERTIES BUILD_RPATH "${ci_relative_rpath}"
                        BUILD_RPATH_USE_ORIGIN ON)
  install(TARGETS ci-inspect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  list(APPEND ci_expected ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:ci-inspect>)
  # The JSON Schema of `ci-inspect --json`, for whoever reads its documents.
  install(FILES ${PROJECT_SOURCE_DIR}/docs/ci-inspect.schema.json
          DESTINATION ${CI_INSTALL_SCHEMADIR} COMPONENT Runtime)
  list(APPEND ci_expected ${CI_INSTALL_SCHEMADIR}/ci-inspect.schema.json)
  list(APPEND ci_expected_elf ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:ci-inspect>)
endif()

if(TARGET tarn_ci_inspect)
  # The inspection library beside the compiler library, with its headers and
  # its pkg-config file (below); TarnCiCompiler::tarn_ci_inspect in the
  # package. It has no run path: it finds the compiler library and the
  # service where the program finds them.
  install(FILES ${PROJECT_SOURCE_DIR}/include/tarn_ci_inspect.h
                ${PROJECT_SOURCE_DIR}/include/tarn_ci_inspect.hpp
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
  install(TARGETS tarn_ci_inspect EXPORT TarnCiCompilerTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
    ${ci_includes})
  list(APPEND ci_expected
    ${CMAKE_INSTALL_INCLUDEDIR}/tarn_ci_inspect.h
    ${CMAKE_INSTALL_INCLUDEDIR}/tarn_ci_inspect.hpp
    ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:tarn_ci_inspect>
    ${CMAKE_INSTALL_LIBDIR}/$<TARGET_LINKER_FILE_NAME:tarn_ci_inspect>
    ${CI_INSTALL_PKGCONFIGDIR}/tarn_ci_inspect.pc)
  list(APPEND ci_expected_elf ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:tarn_ci_inspect>)
endif()

# ---------------------------------------------------------------- manual pages
# Those of CiManPages: the tool's page goes with the tool, the headers'
# pages with the headers.
foreach(component Runtime Development)
  string(TOUPPER ${component} kind)
  foreach(page IN LISTS CI_MANPAGES_${kind})
    cmake_path(GET page PARENT_PATH section)
    install(FILES ${CI_MAN_DIR}/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/${section}
            COMPONENT ${component})
    list(APPEND ci_expected ${CMAKE_INSTALL_MANDIR}/${page})
  endforeach()
endforeach()

# ---------------------------------------------------------------- CMake package
install(EXPORT TarnCiCompilerTargets NAMESPACE TarnCiCompiler::
        DESTINATION ${CI_INSTALL_CMAKEDIR} COMPONENT Development)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/TarnCiCompilerConfig.cmake.in
  ${CMAKE_BINARY_DIR}/install/TarnCiCompilerConfig.cmake
  INSTALL_DESTINATION ${CI_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  ${CMAKE_BINARY_DIR}/install/TarnCiCompilerConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/TarnCiCompilerConfig.cmake
              ${CMAKE_BINARY_DIR}/install/TarnCiCompilerConfigVersion.cmake
        DESTINATION ${CI_INSTALL_CMAKEDIR} COMPONENT Development)

# ---------------------------------------------------------------- pkg-config
# The paths are relative to the .pc file, so the prefix given to
# `cmake --install --prefix` (or a moved tree) still works.
function(ci_pc_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
if(IS_ABSOLUTE "${CI_INSTALL_PKGCONFIGDIR}")
  set(CI_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH ci_pc_to_prefix /prefix/${CI_INSTALL_PKGCONFIGDIR} /prefix)
  string(REGEX REPLACE "/$" "" ci_pc_to_prefix "${ci_pc_to_prefix}")
  set(CI_PC_PREFIX "\${pcfiledir}/${ci_pc_to_prefix}")
endif()
ci_pc_path(CI_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
ci_pc_path(CI_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
# -l<name> finds lib<name>.so, so the dotted file name links as it is.
get_target_property(CI_PC_LIBNAME tarn_dov_ci_compiler OUTPUT_NAME)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarn_ci_compiler.pc.in
               ${CMAKE_BINARY_DIR}/install/tarn_ci_compiler.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/tarn_ci_compiler.pc
        DESTINATION ${CI_INSTALL_PKGCONFIGDIR} COMPONENT Development)
if(TARGET tarn_ci_inspect)
  get_target_property(CI_PC_INSPECT_LIBNAME tarn_ci_inspect OUTPUT_NAME)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/tarn_ci_inspect.pc.in
                 ${CMAKE_BINARY_DIR}/install/tarn_ci_inspect.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/install/tarn_ci_inspect.pc
          DESTINATION ${CI_INSTALL_PKGCONFIGDIR} COMPONENT Development)
endif()

string(REPLACE ";" "\n" ci_expected "${ci_expected}")
string(REPLACE ";" "\n" ci_expected_elf "${ci_expected_elf}")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/install/version.txt CONTENT "${PROJECT_VERSION}\n")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/install/service-dir.txt CONTENT "${CI_INSTALL_SERVICEDIR}\n")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/install/expected-files.txt CONTENT "${ci_expected}\n")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/install/expected-elf-files.txt CONTENT "${ci_expected_elf}\n")
