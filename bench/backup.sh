#!/usr/bin/env bash
# Times the application's online backup (create_sqlite_backup through
# lasuro-command-cli) against sqlite3's own ".backup" of the same ~200 MB
# database and prints both times and their ratio. No time is asserted.
#
#   bench/backup.sh [path/to/lasuro-command-cli] [size in MB, default 200]
#
# The application's copy pauses 25 ms after every 64 pages and checks the
# database before and the copy after, so a ratio well above 1 is expected.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="${1:-}"
if [[ -z "$cli" ]]; then
  for candidate in "$repo/build/lasuro-command-cli" "$repo"/build*/lasuro-command-cli; do
    if [[ -x "$candidate" ]]; then cli="$candidate"; break; fi
  done
fi
if [[ -z "$cli" || ! -x "$cli" ]]; then
  echo "lasuro-command-cli nicht gefunden; Pfad als erstes Argument angeben." >&2
  exit 2
fi
size_mb="${2:-200}"
command -v sqlite3 >/dev/null || { echo "sqlite3 fehlt." >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf -- "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
db="$XDG_CONFIG_HOME/de.kovarin.desktop/kovarin.db"
mkdir -p "$(dirname "$db")"

rows=$(( size_mb * 1024 ))  # about 1 KiB per row
echo "Baue Datenbank mit $rows Zeilen (~${size_mb} MB) ..."
sqlite3 "$db" <<SQL >/dev/null
PRAGMA journal_mode=WAL;
PRAGMA synchronous=FULL;
CREATE TABLE invoices(id INTEGER PRIMARY KEY, number INTEGER, customer TEXT, gross_cents INTEGER, body BLOB);
CREATE INDEX invoices_number ON invoices(number);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows)
INSERT INTO invoices(number, customer, gross_cents, body)
SELECT 1000 + i, 'Kunde ' || (i % 997), i * 37 % 100000, randomblob(900) FROM n;
SQL
echo "Datenbank: $(du -h "$db" | cut -f1)"

now() { date +%s.%N; }

start=$(now)
answer="$(echo '{"label":"bench"}' | "$cli" create_sqlite_backup)"
end=$(now)
case "$answer" in
  '{"ok":'*) ;;
  *) echo "create_sqlite_backup fehlgeschlagen: $answer" >&2; exit 1 ;;
esac
app_seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')

start=$(now)
sqlite3 "$db" ".backup '$work/sqlite3-backup.db'"
end=$(now)
cli_seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')

echo "create_sqlite_backup:  ${app_seconds} s"
echo "sqlite3 .backup:       ${cli_seconds} s"
awk -v a="$app_seconds" -v b="$cli_seconds" 'BEGIN { if (b > 0) printf "Verhältnis (Anwendung / sqlite3): %.2f\n", a / b; else print "Verhältnis: n/a" }'
