# The LLVM RISC-V toolchain that assembles and links the device binaries
# (the tests' fixtures, the sample). Its tools and target flags are set here
# once: ci_add_device_binary uses them, and so do the scripts, through
# <build>/device-toolchain.sh, which this writes. -DCI_RISCV_CLANG=... and
# -DCI_LLD=... name other tools (a versioned install, another prefix).
find_program(CI_RISCV_CLANG NAMES clang DOC "clang that targets riscv32")
find_program(CI_LLD NAMES ld.lld DOC "LLVM linker for the device binaries")
set(CI_DEVICE_TARGET_FLAGS --target=riscv32-unknown-elf -march=rv32imac)
if(CI_BUILD_TESTS AND NOT (CI_RISCV_CLANG AND CI_LLD))
  message(FATAL_ERROR "The tests need clang and ld.lld for their device binaries "
                      "(scripts/install-deps.sh, or set CI_RISCV_CLANG and CI_LLD)")
endif()

string(JOIN " " ci_device_flags_words ${CI_DEVICE_TARGET_FLAGS})
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/device-toolchain.sh CONTENT [[
# The device toolchain of this build (cmake/CiDeviceBinaries.cmake), for
# scripts: "$ci_riscv_clang" "${ci_device_flags[@]}" -c x.s -o x.o, then
# "$ci_lld" x.o -o x.elf.
ci_riscv_clang='@CI_RISCV_CLANG@'
ci_lld='@CI_LLD@'
ci_device_flags=(@ci_device_flags_words@)
]] @ONLY)

# Device binaries built by the LLVM RISC-V toolchain land here; every test
# depends on them through this target.
if(NOT TARGET ci_device_binaries)
  add_custom_target(ci_device_binaries ALL)
endif()

# ci_add_device_binary(<name> SOURCE <file.s> [LINKER_SCRIPT <file.ld>]
#                      [ASFLAGS ...] [LDFLAGS ...])
# Assembles and links <name>.elf into CI_FIXTURE_DIR. ASFLAGS come after
# the target flags, so a later --target and -march override them.
function(ci_add_device_binary name)
  cmake_parse_arguments(ARG "" "SOURCE;LINKER_SCRIPT" "ASFLAGS;LDFLAGS" ${ARGN})
  get_filename_component(src ${ARG_SOURCE} ABSOLUTE)
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/${name}.o)
  set(elf ${CI_FIXTURE_DIR}/${name}.elf)
  set(script_args)
  set(script_deps)
  if(ARG_LINKER_SCRIPT)
    get_filename_component(script ${ARG_LINKER_SCRIPT} ABSOLUTE)
    set(script_args -T ${script})
    set(script_deps ${script})
  endif()
  add_custom_command(OUTPUT ${obj}
    COMMAND ${CI_RISCV_CLANG} ${CI_DEVICE_TARGET_FLAGS} ${ARG_ASFLAGS} -c ${src} -o ${obj}
    DEPENDS ${src} VERBATIM)
  add_custom_command(OUTPUT ${elf}
    COMMAND ${CI_LLD} ${script_args} ${ARG_LDFLAGS} ${obj} -o ${elf}
    DEPENDS ${obj} ${script_deps} VERBATIM)
  add_custom_target(ci_device_binary_${name} DEPENDS ${elf})
  add_dependencies(ci_device_binaries ci_device_binary_${name})
endfunction()
