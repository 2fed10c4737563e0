# Sourced by every gate script: `ci_gate <name>` makes the script end with
# one line, "PASS <name> (<s> s)" or "FAIL <name> (exit <n>, <s> s)", which
# .ci/run collects.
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
