# Sourced by the gates that consume an installed tree (.ci/install.sh, a
# staged install; .ci/package.sh, the unpacked packages).
#
# `ci_install_consumers <build> <prefix> <work> [-D...]` makes the two
# kernels the consumers load (tests/install/*.s) with the device toolchain
# that <build> found, then builds and runs the consumers of tests/install/,
# the compiler library's and the inspection library's (with the service and
# without it), against the tree at <prefix> alone, through find_package and
# through pkg-config. <work> holds what they build; each -D argument goes to
# every consumer. The consumers are made by the generator and C compiler of
# <build>.
ci_install_consumers() {
  local build=$1 prefix=$2 work=$3 mode kernel
  shift 3
  mkdir -p "$work"
  # shellcheck source=/dev/null
  source "$build/device-toolchain.sh"
  for kernel in kernel refused_kernel; do
    "$ci_riscv_clang" "${ci_device_flags[@]}" -c "tests/install/$kernel.s" -o "$work/$kernel.o"
    "$ci_lld" "$work/$kernel.o" -o "$work/$kernel.elf" 2>/dev/null
  done
  local common=(-DCI_BUILD_DIR="$build" -DCI_PREFIX="$prefix"
    -DCI_GENERATOR="$(ci_cache_of "$build" CMAKE_GENERATOR)"
    -DCI_C_COMPILER="$(ci_cache_of "$build" CMAKE_C_COMPILER)" "$@")
  for mode in find_package pkg_config; do
    cmake "${common[@]}" -DCI_MODE=$mode \
      -DCI_CONSUMER_SOURCE="$PWD/tests/install/consumer" \
      -DCI_CONSUMER_BUILD="$work/consumer-$mode" \
      -DCI_EXPECTED_DIR="$PWD/tests/install/consumer" \
      -DCI_KERNEL="$work/kernel.elf" -P tests/install/consumer.cmake
    cmake "${common[@]}" -DCI_MODE=$mode \
      -DCI_CONSUMER_SOURCE="$PWD/tests/install/inspect_consumer" \
      -DCI_CONSUMER_BUILD="$work/inspect-consumer-$mode" \
      -DCI_EXPECTED_DIR="$PWD/tests/install/inspect_consumer" \
      "-DCI_PROGRAMS=ci_inspect_consumer:expected.txt;ci_inspect_consumer_cxx:expected.txt" \
      -DCI_NO_SERVICE_EXPECTED=expected-no-service.txt \
      -DCI_KERNEL="$work/refused_kernel.elf" -P tests/install/consumer.cmake
  done
}

# `ci_cache_of <build> <variable>`: a variable of <build>'s CMake cache.
ci_cache_of() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }
