#!/usr/bin/env bash
# Fuzz targets in CI: build the fuzz preset, replay every committed corpus
# (a regression pass over every input kept so far), then run each target for
# a short, bounded time on a scratch copy of its corpus. Any crash, leak,
# sanitizer report or timeout fails the script; its input is left under
# build/fuzz/artifacts/<target>/.
#   FUZZ_SECONDS  time per target for the bounded run (default 15; 0 skips it)
#   BUILD_DIR     configure by hand into this directory instead of the fuzz
#                 preset's build/fuzz (same cache variables)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/gate.sh
ci_gate fuzz
root=$PWD
seconds=${FUZZ_SECONDS:-15}

if [[ -n ${BUILD_DIR:-} ]]; then
  build=$BUILD_DIR
  flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCI_BUILD_FUZZ=ON -DCI_SANITIZER=fuzzer \
    -DCI_BUILD_TESTS=OFF -DCI_BUILD_BENCH=OFF -DCI_BUILD_TOOLS=OFF \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined \
    -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined
  cmake --build "$build" --target ci_fuzz_targets
else
  build=$root/build/fuzz
  cmake --preset fuzz
  cmake --build --preset fuzz --target ci_fuzz_targets
fi

export LD_LIBRARY_PATH=$build/service${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

dict_of() {
  case $1 in
    fuzz_kernel_creation | fuzz_exe_info | fuzz_elf_service) echo "$root/fuzz/elf.dict" ;;
    fuzz_attributes) echo "$root/fuzz/attributes.dict" ;;
    fuzz_kernel_info) echo "$root/fuzz/kernel_info.dict" ;;
  esac
}

targets=()
for corpus in "$root"/fuzz/corpus/*/; do
  targets+=("$(basename "$corpus")")
done

for t in "${targets[@]}"; do
  exe=$build/fuzz/$t
  [[ -x $exe ]] || { echo "no fuzz target $t for fuzz/corpus/$t" >&2; exit 1; }
  artifacts=$build/artifacts/$t
  mkdir -p "$artifacts"
  echo "== $t: replay of $(ls "$root/fuzz/corpus/$t" | wc -l) inputs"
  # -runs=0 runs each input once and nothing more; stderr carries the
  # library's expected "[C+I Error]" lines, so only the summary is shown.
  "$exe" -runs=0 -timeout=10 -artifact_prefix="$artifacts/" "$root/fuzz/corpus/$t" \
    >"$artifacts/replay.log" 2>&1 || { tail -n 60 "$artifacts/replay.log"; exit 1; }
  grep -aE '^(#[0-9]+[[:space:]]+DONE|Done)' "$artifacts/replay.log" | tail -n 1
done

if [[ $seconds -gt 0 ]]; then
  for t in "${targets[@]}"; do
    artifacts=$build/artifacts/$t
    scratch=$build/corpus/$t
    rm -rf "$scratch" && mkdir -p "$scratch"
    cp "$root/fuzz/corpus/$t"/* "$scratch/" 2>/dev/null || true
    dict=$(dict_of "$t")
    echo "== $t: ${seconds} s"
    "$build/fuzz/$t" "$scratch" ${dict:+-dict=$dict} -max_len=4096 -timeout=10 \
      -max_total_time="$seconds" -close_fd_mask=2 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" >"$artifacts/run.log" 2>&1 ||
      { tail -n 60 "$artifacts/run.log"; exit 1; }
    grep -aE '^(stat::number_of_executed_units|#[0-9]+[[:space:]]+DONE)' "$artifacts/run.log" | tr '\n' ' '
    echo
  done
fi
echo "fuzz: all corpora replayed cleanly"
