# The layer's text after preprocessing, from the opening of namespace
# tarn_ci to its end, must be the same under every standard of
# CI_STANDARDS with each of CI_COMPILERS: a member, typedef or inline body
# that exists only under one standard would give C++17 and C++20
# translation units of one program two definitions of one class. The
# std::ranges specializations after the namespace are C++20 only by design.
separate_arguments(flags UNIX_COMMAND "${CI_FLAGS}")
set(source ${CI_WORK_DIR}/includes_the_layer.cpp)
file(WRITE ${source} "#include \"tarn_ci_compiler.hpp\"\n")
foreach(compiler IN LISTS CI_COMPILERS)
  set(reference)
  foreach(std IN LISTS CI_STANDARDS)
    execute_process(
      COMMAND ${compiler} -std=c++${std} ${flags} -E -P ${source}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${compiler} -std=c++${std} cannot preprocess the layer:\n${err}")
    endif()
    string(FIND "${out}" "namespace tarn_ci {" begin)
    if(begin EQUAL -1)
      message(FATAL_ERROR "${compiler} -std=c++${std}: no namespace tarn_ci in the layer")
    endif()
    string(SUBSTRING "${out}" ${begin} -1 body)
    string(REGEX REPLACE "template *<> *inline constexpr bool std::ranges::.*" "" body "${body}")
    string(STRIP "${body}" body)
    get_filename_component(compiler_name ${compiler} NAME)
    set(file ${CI_WORK_DIR}/layer-${compiler_name}-cxx${std}.ii)
    file(WRITE ${file} "${body}")
    if(NOT reference)
      set(reference ${file})
      set(reference_body "${body}")
    elseif(NOT body STREQUAL reference_body)
      message(FATAL_ERROR "${compiler}: the layer differs between standards; compare ${reference} "
                          "with ${file}")
    else()
      message(STATUS "${compiler} -std=c++${std}: the same layer as in ${reference}")
    endif()
  endforeach()
endforeach()
