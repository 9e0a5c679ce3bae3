#!/usr/bin/env bash
# Usage: bench/catalogue-takeover/run.sh [rounds]
# The takeover of a 20,000-article catalogue into a catalogue of 20,000
# (preview against the stored articles, then the writes) against the same
# 20,000 INSERTs in one transaction, both through the Node SQL plugin, in
# alternating rounds. Prints the medians and their ratio; asserts nothing.
# Needs the native command tool (cmake --build build) for the migration of
# the bench database; LASURO_COMMAND_CLI may name it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/../../ui"
exec npx vite-node "$here/takeover.ts" "$@"
