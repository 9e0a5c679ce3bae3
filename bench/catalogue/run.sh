#!/usr/bin/env bash
# DATANORM parse of a generated 50,000-article catalogue against a plain line
# split of the same file. Runs through the interface's own Vitest so the reader
# is measured as the application loads it. Prints both and their ratio;
# asserts nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/../../ui"
exec npx vitest bench --run --dir "$here"
