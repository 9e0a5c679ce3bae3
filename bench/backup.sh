#!/usr/bin/env bash
# Times the application's online backup (create_sqlite_backup through
# lasuro-command-cli) against sqlite3's own ".backup" of the same ~200 MB
# database, alternating within one run (BACKUP_RUNS pairs, default 3, the
# order swapped every pair), and prints medians, their ratio and where the
# application's time goes. No time is asserted.
#
#   bench/backup.sh [path/to/lasuro-command-cli] [size in MB, default 200]
#
# The application's copy pauses 25 ms after every 64 pages and checks the
# database before and the copy after, so a ratio well above 1 is expected.
# The breakdown: the pauses as the copy takes them (one per 64-page step but
# the last), the two integrity checks timed with sqlite3 on the same files,
# the copy itself as sqlite3's one-step ".backup", and the rest (process
# start, journal mode, publishing the file).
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

python3 - "$cli" "$db" "$work" "${BACKUP_RUNS:-3}" <<'PY'
import glob, json, math, os, statistics, subprocess, sys, time
cli, db, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])


def timed(args, **kwargs):
    started = time.perf_counter()
    done = subprocess.run(args, capture_output=True, check=True, **kwargs)
    return time.perf_counter() - started, done.stdout


def app():
    seconds, answer = timed([cli, "create_sqlite_backup"], input=b'{"label":"bench"}')
    if not answer.startswith(b'{"ok":'):
        raise SystemExit(f"create_sqlite_backup fehlgeschlagen: {answer[:300]!r}")
    copy = json.loads(answer)["ok"]["path"]
    return seconds, copy


def plain():
    target = f"{work}/sqlite3-backup.db"
    if os.path.exists(target):
        os.remove(target)
    return timed(["sqlite3", db, f".backup '{target}'"])[0]


def integrity(path):
    seconds, text = timed(["sqlite3", "-readonly", path, "PRAGMA integrity_check;"])
    if text.strip() != b"ok":
        raise SystemExit(f"integrity_check {path}: {text[:200]!r}")
    return seconds


apps, plains, checks = [], [], []
for run in range(runs):
    order = (True, False) if run % 2 == 0 else (False, True)
    for is_app in order:
        if is_app:
            seconds, copy = app()
            apps.append(seconds)
            # Both checks the command makes, on the same two files.
            checks.append(integrity(db) + integrity(copy))
            os.remove(copy)
        else:
            plains.append(plain())
pages = int(subprocess.run(["sqlite3", db, "PRAGMA page_count;"], capture_output=True, check=True).stdout)
pauses = max(0, math.ceil(pages / 64) - 1) * 0.025
a, b, c = statistics.median(apps), statistics.median(plains), statistics.median(checks)
print(f"create_sqlite_backup: median {a:.3f} s over {runs} runs")
print(f"sqlite3 .backup:      median {b:.3f} s over {runs} runs")
print(f"Verhältnis (Anwendung / sqlite3): {a / b:.2f}")
print(f"breakdown of the application's median: pauses {pauses:.3f} s ({pages} pages), "
      f"integrity checks {c:.3f} s, copy {b:.3f} s, rest {a - pauses - c - b:.3f} s")
PY
