#!/usr/bin/env bash
# The outgoing invoice journal over 5,000 invoices (5 items each, 6,000
# allocations, 500 reversals, 300 links) through the Node SQL plugin, against
# one grouped SQL query through better-sqlite3 on the same file. Runs through
# the interface's own Vitest; prints both and their ratio; asserts nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/../../ui"
exec npx vitest bench --run --dir "$here"
