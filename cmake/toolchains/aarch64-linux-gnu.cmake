# Cross build for 64-bit Arm Linux with Debian's cross compilers
# (g++-aarch64-linux-gnu). Target programs run under qemu-user, so CTest can
# run the test suite on an x86-64 host.
#
# Host tools (the LLVM RISC-V toolchain that builds the device fixtures,
# llvm-readelf, pkg-config) are found on the host; libraries, headers and
# packages only in the target's root.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CI_AARCH64_TRIPLE aarch64-linux-gnu)
set(CI_AARCH64_SYSROOT /usr/${CI_AARCH64_TRIPLE}
    CACHE PATH "Root of the aarch64 target's libraries (qemu -L and find root)")

set(CMAKE_C_COMPILER ${CI_AARCH64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CI_AARCH64_TRIPLE}-g++)

# Appended, so that -DCMAKE_FIND_ROOT_PATH=<prefix> adds the prefix of an
# installed aarch64 tree to search.
if(NOT CI_AARCH64_SYSROOT IN_LIST CMAKE_FIND_ROOT_PATH)
  list(APPEND CMAKE_FIND_ROOT_PATH ${CI_AARCH64_SYSROOT})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian ships qemu-aarch64 in qemu-user and qemu-aarch64-static in
# qemu-user-static; either will do.
if(NOT CI_QEMU_AARCH64)
  find_program(CI_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static
               DOC "qemu user-mode emulator for aarch64")
endif()
if(CI_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CI_QEMU_AARCH64} -L ${CI_AARCH64_SYSROOT})
else()
  message(WARNING "qemu-aarch64 not found: the build works, tests cannot run")
endif()
