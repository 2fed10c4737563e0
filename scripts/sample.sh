#!/usr/bin/env bash
# The main job: build the library and ci-inspect, make the sample device
# binary with the LLVM RISC-V toolchain, and inspect it through the library
# as the device runtime would read it, then lint it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/gate.sh
bash scripts/install-deps.sh
ci_configure default
# Only what runs below: the inspector, the library, the stand-in service and
# the sample that logs a refusal.
ci_build default ci-inspect tarn_dov_ci_compiler tarn_elf_service sample_refusal_reason
build=$CI_BUILD_DIR
out=$build/samples
mkdir -p "$out"
# The device toolchain and its flags, as the build found them (-DCI_RISCV_CLANG
# and -DCI_LLD name others).
source "$build/device-toolchain.sh"
echo "+ $ci_riscv_clang ${ci_device_flags[*]} -c samples/vector_add.s -o $out/vector_add.o"
"$ci_riscv_clang" "${ci_device_flags[@]}" -c samples/vector_add.s -o "$out/vector_add.o"
echo "+ $ci_lld $out/vector_add.o -o $out/vector_add.elf"
"$ci_lld" "$out/vector_add.o" -o "$out/vector_add.elf"

# ci-inspect finds the library and the device ELF service on its own run
# path; no LD_LIBRARY_PATH is needed.
echo "+ $build/bin/ci-inspect $out/vector_add.elf"
"$build/bin/ci-inspect" "$out/vector_add.elf"
echo "+ $build/bin/ci-inspect --lint --strict $out/vector_add.elf"
"$build/bin/ci-inspect" --lint --strict "$out/vector_add.elf"

# A runtime's log line through the inspection library, for the sample and
# for a copy cut short, which the library refuses.
head -c 64 "$out/vector_add.elf" >"$out/vector_add_cut.elf"
echo "+ $build/samples/sample_refusal_reason $out/vector_add.elf $out/vector_add_cut.elf"
LD_LIBRARY_PATH=$build/service "$build/samples/sample_refusal_reason" \
  "$out/vector_add.elf" "$out/vector_add_cut.elf"
