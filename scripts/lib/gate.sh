# Sourced by every gate script.

# The one job count of every script: builds (cmake --build), ctest, and
# whatever a gate runs side by side (valgrind, fuzz targets, clang-tidy,
# clang-format, callgrind). CI_JOBS=<n> sets it; the default is the cores
# this process may run on.
CI_JOBS=${CI_JOBS:-$(nproc)}
export CI_JOBS
export CMAKE_BUILD_PARALLEL_LEVEL=$CI_JOBS CTEST_PARALLEL_LEVEL=$CI_JOBS

# `ci_gate <name>` makes the script end with one line, "PASS <name> (<s> s)"
# or "FAIL <name> (exit <n>, <s> s)"; .ci/run shows that line.
ci_gate() {
  CI_GATE_NAME=$1
  CI_GATE_START=$(date +%s)
  trap 'ci_gate_end $?' EXIT
}
ci_gate_end() {
  local rc=$1 took=$(( $(date +%s) - CI_GATE_START ))
  if [[ $rc -eq 0 ]]; then
    echo "PASS $CI_GATE_NAME (${took} s)"
  else
    echo "FAIL $CI_GATE_NAME (exit $rc, ${took} s)"
  fi
}

# `ci_configure <preset>` configures a configure preset of CMakePresets.json,
# into its own binary directory or, when BUILD_DIR is set, into that one
# (the preset's generator and cache variables either way), and sets
# CI_BUILD_DIR to the directory.
ci_configure() {
  local preset=$1 log
  log=$(cmake --preset "$preset" ${BUILD_DIR:+-B "$BUILD_DIR"}) || { echo "$log"; return 1; }
  echo "$log"
  CI_BUILD_DIR=$(sed -n 's/^-- Build files have been written to: //p' <<<"$log" | tail -n 1)
  [[ -n $CI_BUILD_DIR ]] || { echo "cmake --preset $preset named no build directory" >&2; return 1; }
}

# `ci_build <preset> [target...]` builds what ci_configure configured: the
# build preset of that name (its targets), or the targets given.
ci_build() {
  local preset=$1
  shift
  if [[ $# -gt 0 ]]; then
    cmake --build "$CI_BUILD_DIR" --target "$@"
  elif [[ -z ${BUILD_DIR:-} ]]; then
    cmake --build --preset "$preset"
  else
    cmake --build "$CI_BUILD_DIR"
  fi
}

# `ci_children_cpu <pid>`: the user and system time of the finished
# children of process <pid>, in whole seconds.
ci_children_cpu() {
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%d", ($16 + $17) / hz }' "/proc/$1/stat"
}

# A tool by its plain name, or the path in the environment variable given.
ci_tool() {
  local var=$1 name=$2 path
  path=${!var:-$(command -v "$name" || true)}
  if [[ -z $path || ! -x $path ]]; then
    echo "$name not found: install it (scripts/install-deps.sh) or set $var" >&2
    return 1
  fi
  echo "$path"
}

# `ci_plan_words <line>` splits a line of scripts/lib/test_plan.py's
# executables plan into CI_PLAN_ENV (its NAME=value entries) and
# CI_PLAN_COMMAND (the rest). Scripts that run plan lines in child shells
# export it (export -f ci_plan_words).
ci_plan_words() {
  local words
  IFS=$'\t' read -r -a words <<<"$1"
  CI_PLAN_ENV=()
  while [[ ${#words[@]} -gt 0 && ${words[0]} =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]; do
    CI_PLAN_ENV+=("${words[0]}")
    words=("${words[@]:1}")
  done
  CI_PLAN_COMMAND=("${words[@]}")
}
