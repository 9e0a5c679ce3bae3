#!/usr/bin/env bash
# Fails on an import circle between files or an import against the layers:
# the interface's rules are in ui/.dependency-cruiser.cjs, the host's includes
# are checked by scripts/include-cycles.py.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 scripts/include-cycles.py src tests/native
cd ui
npx depcruise --config .dependency-cruiser.cjs app areas components db documents lib test
