#!/usr/bin/env bash
# The materials page over a large catalogue: first the page's share of a
# search change over 20,000 articles (natural order, current page) against a
# plain sort of the same numbers, through the interface's own Vitest; then the
# page's loads on the decade file plus 100,000 articles through the host's
# SQL plugin, each against one statement (page.ts). Prints; asserts nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/../../ui"
npx vitest bench --run --dir "$here"
npx vite-node ../bench/materials/page.ts
