#!/usr/bin/env bash
# A quote whose one position carries a 5,000-character long text (a tender's
# text, with an emoji) against a quote of 14 short positions, both saved as
# PDF through the application's export_html_pdf. Runs through the
# interface's own Vitest; prints both and their ratio; asserts nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/../../ui"
exec npx vitest bench --run --dir "$here"
