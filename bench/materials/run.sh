#!/usr/bin/env bash
# A search change on the materials page over 20,000 articles (filter, natural
# order, current page) against a plain sort of the same 20,000 article
# numbers. Runs through the interface's own Vitest; prints both and their
# ratio; asserts nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/../../ui"
exec npx vitest bench --run --dir "$here"
