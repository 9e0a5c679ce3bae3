#!/usr/bin/env bash
# Runs every suite: native (ctest), web (vitest) and end-to-end (WebDriver
# under Xvfb). All suites run even when one fails; the exit code says whether
# all passed. A machine that keeps only the end of the output still learns
# which tests failed: the last lines name them.
set -uo pipefail
cd "$(dirname "$0")/.."

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
status=0
failed=()
suites=0
run_suite() {
  local name=$1
  suites=$((suites + 1))
  local log=$logs/$suites.log
  shift
  echo "=== $name ==="
  if ! "$@" 2>&1 | tee "$log"; then
    echo "=== $name: FAILED ==="
    status=1
    failed+=("$name|$log")
  fi
}

# The lines of a suite's log that name a failed test and its first error.
# Colours (vitest writes them under CI) are taken out first.
failure_lines() {
  sed -E 's/\x1b\[[0-9;]*m//g' "$1" |
    grep -aE '^ FAIL |^\s+×|^[[:space:]]*[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess|Exception|Not Run)|^\s*not ok |^\s*(AssertionError|Error|TypeError)[: ]|^\s+error: |^\s*(Test Files|Tests) .*failed|FAILED|^ERROR' |
    grep -avE '^\s+# Subtest' | awk '!seen[$0]++' | head -n 20
}

export LASURO_COMMAND_CLI="$PWD/build/lasuro-command-cli"
run_suite "structure (import circles and layers)" ./scripts/check-structure.sh
run_suite "native (ctest)" ctest --test-dir build --output-on-failure -j"$(nproc)"
run_suite "web (vitest)" bash -c 'cd ui && npx vitest run'
run_suite "end-to-end (WebDriver)" xvfb-run -a -s "-screen 0 1400x900x24" \
  node --test --test-concurrency=1 tests/e2e/*.test.mjs

if [ "$status" -ne 0 ]; then
  echo
  echo "=== Summary of failures ==="
  for entry in "${failed[@]}"; do
    echo "--- ${entry%%|*}:"
    failure_lines "${entry#*|}"
  done
  printf 'Failed: %s\n' "$(for entry in "${failed[@]}"; do printf '%s; ' "${entry%%|*}"; done)"
fi
exit $status
