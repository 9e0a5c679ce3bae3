#!/usr/bin/env bash
# Runs every suite: native (ctest), web (vitest) and end-to-end (WebDriver
# under Xvfb). All suites run even when one fails; the exit code says whether
# all passed.
set -uo pipefail
cd "$(dirname "$0")/.."

status=0
run_suite() {
  local name=$1
  shift
  echo "=== $name ==="
  if ! "$@"; then
    echo "=== $name: FAILED ==="
    status=1
  fi
}

export LASURO_COMMAND_CLI="$PWD/build/lasuro-command-cli"
run_suite "structure (import circles and layers)" ./scripts/check-structure.sh
run_suite "native (ctest)" ctest --test-dir build --output-on-failure -j"$(nproc)"
run_suite "web (vitest)" bash -c 'cd ui && npx vitest run'
run_suite "end-to-end (WebDriver)" xvfb-run -a -s "-screen 0 1400x900x24" \
  node --test --test-concurrency=1 tests/e2e/*.test.mjs
exit $status
