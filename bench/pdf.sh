#!/usr/bin/env bash
# Times export_html_pdf of a three-page invoice through lasuro-command-cli
# against weasyprint run directly on the same HTML, and prints the ratio.
# Measures only; it asserts nothing about time.
#
#   bench/pdf.sh [build folder] [runs]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
runs="${2:-5}"
cli="$build/lasuro-command-cli"
if [[ ! -x "$cli" ]]; then
  echo "lasuro-command-cli not found in $build (build it first)" >&2
  exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/lasuro-bench-pdf-XXXXXX")"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"

# Sixty item rows with a page break before the totals make three A4 pages.
{
  cat <<'HEAD'
<!DOCTYPE html><html lang="de"><head><meta charset="utf-8"><title>Rechnung 1001</title>
<style>
  @page { size: A4; margin: 20mm; }
  body { font-family: Arial, sans-serif; font-size: 10pt; }
  table { width: 100%; border-collapse: collapse; }
  td, th { border-bottom: 1px solid #ccc; padding: 4pt; }
  td.num { text-align: right; }
  .totals { page-break-before: always; }
</style></head><body>
<h1>Rechnung 1001</h1>
<p>Malerbetrieb Müller &amp; Söhne · Große Straße 5 · 12345 Musterstadt</p>
<table><tr><th>Pos.</th><th>Leistung</th><th>Menge</th><th>Einzelpreis</th><th>Gesamt</th></tr>
HEAD
  for i in $(seq 1 60); do
    printf '<tr><td>%d</td><td>Wandfläche grundieren und zweifach streichen, Raum %d</td><td class="num">%d,50 m²</td><td class="num">12,40 €</td><td class="num">%d,20 €</td></tr>\n' \
      "$i" "$i" "$((10 + i))" "$((130 + i * 12))"
  done
  cat <<'TAIL'
</table>
<div class="totals"><h2>Summe</h2><p>Netto 12.345,60 € · USt 19 % 2.345,66 € · Brutto 14.691,26 €</p></div>
</body></html>
TAIL
} > "$work/rechnung.html"

request="$work/request.json"
python3 - "$work/rechnung.html" "$work/cli.pdf" > "$request" <<'PY'
import json, sys
print(json.dumps({"html": open(sys.argv[1], encoding="utf-8").read(), "outputPdf": sys.argv[2]}))
PY

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }

# One warm-up each, so font caches do not count against the first contender.
"$cli" export_html_pdf < "$request" > /dev/null
weasyprint "$work/rechnung.html" "$work/direct.pdf"
pages="$(pdfinfo "$work/cli.pdf" | awk '/^Pages:/ {print $2}')"

# The two contenders take turns, so a change in the machine's load during the
# run weighs on both alike.
cli_total=0
direct_total=0
for _ in $(seq 1 "$runs"); do
  start="$(now)"
  answer="$("$cli" export_html_pdf < "$request")"
  cli_total="$(calc "$cli_total + $(now) - $start")"
  if [[ "$answer" != '{"ok":'* ]]; then
    echo "export_html_pdf failed: $answer" >&2
    exit 1
  fi
  start="$(now)"
  weasyprint "$work/rechnung.html" "$work/direct.pdf"
  direct_total="$(calc "$direct_total + $(now) - $start")"
done

printf 'document: %s pages, %s runs each\n' "$pages" "$runs"
printf 'export_html_pdf via lasuro-command-cli: %.3f s per run\n' "$(calc "$cli_total / $runs")"
printf 'weasyprint directly:                    %.3f s per run\n' "$(calc "$direct_total / $runs")"
printf 'ratio (command / direct):               %.3f\n' "$(calc "$cli_total / $direct_total")"
