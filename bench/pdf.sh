#!/usr/bin/env bash
# Times export_html_pdf of a three-page invoice through lasuro-command-cli
# against the same conversion without the application: the converter wrapper
# the application runs (/usr/bin/python3 -I -c with its restricted URL fetcher, taken
# from the source so it cannot drift) on the same HTML, and bare weasyprint.
# The three take turns within each run, their order rotating; prints medians
# and ratios, so the wrapper's and the command's own costs are visible.
# Measures only; it asserts nothing about time.
#
#   bench/pdf.sh [build folder] [runs, default PDF_RUNS or 7]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
runs="${2:-${PDF_RUNS:-7}}"
cli="$build/lasuro-command-cli"
if [[ ! -x "$cli" ]]; then
  echo "lasuro-command-cli not found in $build (build it first)" >&2
  exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/lasuro-bench-pdf-XXXXXX")"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/de.kovarin.desktop"
# The command writes only where the user chose or into the configured PDF
# folder: the work folder is that folder here.
sqlite3 "$XDG_CONFIG_HOME/de.kovarin.desktop/kovarin.db" \
  "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value TEXT); INSERT INTO settings VALUES ('pdf_output_folder', '$work');"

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

# One warm-up each, so font caches do not count against the first contender.
"$cli" export_html_pdf < "$request" > /dev/null
weasyprint "$work/rechnung.html" "$work/direct.pdf"
pages="$(pdfinfo "$work/cli.pdf" | awk '/^Pages:/ {print $2}')"

printf 'document: %s pages\n' "$pages"

# The converter script exactly as the application hands it to python3 -I -c.
script="$work/converter.py"
sed -n '/kConverterScript = R"PY(/,/^)PY";/p' "$here/../src/external_command/external_command.cpp" | sed '1d;$d' > "$script"
if ! grep -q fetch_embedded_only "$script"; then
  echo "converter script not found in src/external_command/external_command.cpp" >&2
  exit 2
fi

python3 - "$cli" "$request" "$work" "$script" "$runs" <<'PY'
import json, statistics, subprocess, sys, time
cli, request, work, script, runs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
html = f"{work}/rechnung.html"
source = open(script, encoding="utf-8").read()
# The interpreter the application starts, not whichever python3 is first on PATH.
python = "/usr/bin/python3"


def app():
    with open(request, "rb") as stdin:
        answer = subprocess.run([cli, "export_html_pdf"], stdin=stdin, capture_output=True, check=True).stdout
    if not answer.startswith(b'{"ok":'):
        raise SystemExit(f"export_html_pdf failed: {answer[:300]!r}")


contenders = {
    "export_html_pdf via lasuro-command-cli": app,
    "converter wrapper (python3 -I -c)": lambda: subprocess.run(
        [python, "-I", "-c", source, html, f"{work}/wrapper.pdf"], check=True, capture_output=True),
    "weasyprint directly": lambda: subprocess.run(["weasyprint", html, f"{work}/direct.pdf"], check=True,
                                                 capture_output=True),
}
names = list(contenders)
times = {name: [] for name in names}
for run in range(runs):
    # Rotate the order, so none of the three always runs after the same one.
    for name in names[run % 3:] + names[:run % 3]:
        started = time.perf_counter()
        contenders[name]()
        times[name].append(time.perf_counter() - started)
median = {name: statistics.median(times[name]) for name in names}
bare = median["weasyprint directly"]
for name in names:
    print(f"{name + ':':42} median {median[name]:.3f} s ({runs} runs), {median[name] / bare:.2f}x bare weasyprint")
wrapper = median["converter wrapper (python3 -I -c)"]
print(f"the command over the wrapper alone: {median[names[0]] / wrapper:.2f}x")
PY
