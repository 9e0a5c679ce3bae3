#!/bin/sh
# Usage: bench/migrate/run.sh [rounds]
# Needs the native command tool and the baseline migrate_baseline (built from
# bench/migrate/baseline.cpp); LASURO_COMMAND_CLI names the tool, the baseline
# is looked for beside it unless LASURO_MIGRATE_BASELINE names it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../../ui"
exec npx vite-node "$here/migrate.ts" "$@"
