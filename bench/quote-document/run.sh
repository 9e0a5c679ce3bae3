#!/usr/bin/env bash
# A large printed quote (600 positions, 3,000 measurement rows, every annex):
# buildQuoteHtml plus the application's export_html_pdf against weasyprint
# run directly on the same HTML, in the same run. Runs through the
# interface's own Vitest; prints both and their ratio; asserts nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/../../ui"
exec npx vitest bench --run --dir "$here"
