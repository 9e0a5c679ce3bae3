#!/usr/bin/env bash
# DATANORM parse of a generated 50,000-article catalogue against a plain line
# split of the same file; the benchmark lives with the interface's code it
# measures. Prints both and their ratio; asserts nothing.
set -euo pipefail
cd "$(dirname "$0")/../ui"
exec npx vitest bench --run bench/catalogue.bench.ts
