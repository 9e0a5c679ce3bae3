#!/bin/sh
# Usage: bench/migrate/run.sh [rounds]
# Needs the native command tool; LASURO_COMMAND_CLI may name it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../../ui"
exec npx vite-node "$here/migrate.ts" "$@"
