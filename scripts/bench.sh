#!/usr/bin/env bash
# Runs every benchmark; each prints medians of runs that alternate with its
# baseline in the same go, and their ratio. Nothing here asserts a time.
# Sizes and rounds come from the environment (defaults sized for a 2-core
# machine): STARTUP_ROUNDS, BRIDGE_ROUNDS, BRIDGE_PARTS_ROUNDS, PDF_RUNS,
# BACKUP_MB, BACKUP_RUNS, CATALOGUE_ARTICLES, CATALOGUE_ROUNDS,
# INVOICE_ITEMS, INVOICE_ROUNDS, BANK_IMPORT_ROUNDS.
set -uo pipefail
cd "$(dirname "$0")/.."
export LASURO_COMMAND_CLI="$PWD/build/lasuro-command-cli"

# A session bus of its own: a running application of the user must not take
# the measured starts for second instances.
echo "=== startup ===";   ROUNDS="${STARTUP_ROUNDS:-7}" xvfb-run -a dbus-run-session -- python3 bench/startup.py build
echo "=== bridge ===";    ROUNDS="${BRIDGE_ROUNDS:-10}" xvfb-run -a node bench/bridge.mjs
echo "=== where a bridge round trip's time goes ==="; ROUNDS="${BRIDGE_PARTS_ROUNDS:-20}" xvfb-run -a node bench/bridge_parts.mjs
echo "=== migrate ===";   bench/migrate/run.sh
echo "=== migrate through the bridge ==="; xvfb-run -a node bench/migrate/bridge.mjs
echo "=== pdf ===";       bench/pdf.sh build
echo "=== backup ===";    bench/backup.sh "$LASURO_COMMAND_CLI" "${BACKUP_MB:-200}"
echo "=== select during a backup ==="; SIZE_MB="${BACKUP_MB:-200}" xvfb-run -a node bench/backup_latency.mjs
echo "=== catalogue (Node) ==="; bench/catalogue/run.sh
echo "=== catalogue in the web view ==="; ROUNDS="${CATALOGUE_ROUNDS:-9}" xvfb-run -a node bench/catalogue/webview.mjs
echo "=== catalogue takeover (Node) ==="; bench/catalogue-takeover/run.sh
echo "=== invoice save ==="; ROUNDS="${INVOICE_ROUNDS:-7}" xvfb-run -a node bench/invoice_save.mjs
echo "=== customer list ==="; xvfb-run -a -s "-screen 0 2600x900x24" node bench/customer_list.mjs
echo "=== quote editor (one change in 500 items) ==="; node bench/quote-editor.mjs
echo "=== quote document (600 positions through the converter) ==="; bench/quote-document/run.sh
echo "=== one long position against 14 short ones (through the converter) ==="; bench/long-position/run.sh
echo "=== open items ==="; bench/payment-open-items/run.sh
echo "=== accounting period ==="; (cd ui && npx vite-node ../bench/accounting_period.ts)
echo "=== bank statement import ==="; (cd ui && npx vite-node ../bench/bank_import.ts)
echo "=== bank statement import in the program ==="; ROUNDS="${BANK_IMPORT_ROUNDS:-3}" xvfb-run -a -s "-screen 0 1400x900x24" node bench/bank_import_window.mjs
echo "=== invoice journal ==="; bench/journal/run.sh
echo "=== reports overview ==="; (cd ui && npx vite-node ../bench/reports_overview.ts)
echo "=== SEPA collective export ==="; (cd ui && npx vite-node ../bench/sepa_export.ts)
echo "=== project archive (write and verify, restore) ==="; (cd ui && npx vite-node ../bench/project-archive.ts)
echo "=== planning board (400 projects, 10,000 assignments) ==="; (cd ui && npx vite-node ../bench/planning.ts)
echo "=== accounting backup JSON ==="; (cd ui && npx vite-node ../bench/accounting-backup.ts)
echo "=== materials page over 100,000 articles ==="; bench/materials/run.sh
echo "=== a decade of a firm's data (report pages, year-end journal PDF, tax adviser evaluation, the pages in the program) ==="; bench/decade/run.sh
