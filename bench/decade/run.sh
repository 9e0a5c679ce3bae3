#!/usr/bin/env bash
# The decade benchmarks: writes the decade file once (unless DECADE_FILE names
# one) and runs the page loads, the year-end figures and, in the program,
# every sidebar page, the project editor and the customer file on it and on a
# decade file the program made itself, each against its baseline in the same
# run. Prints which pages miss their targets; asserts nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/../../ui"
work="$(mktemp -d "${TMPDIR:-/tmp}/lasuro-decade-XXXXXX")"
trap 'rm -rf "$work"' EXIT
if [[ -z "${DECADE_FILE:-}" ]]; then
  export DECADE_FILE="$work/decade.db"
  npx vite-node ../bench/decade/seed.ts "$DECADE_FILE"
fi
npx vite-node ../bench/decade/pages.ts
npx vite-node ../bench/decade/year_end.ts
xvfb-run -a -s "-screen 0 1400x900x24" node ../bench/decade/window.mjs
