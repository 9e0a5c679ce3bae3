#!/usr/bin/env bash
# Runs every benchmark; each prints its own times and the ratio against the
# baseline it runs in the same go. Nothing here asserts a time.
set -uo pipefail
cd "$(dirname "$0")/.."
export LASURO_COMMAND_CLI="$PWD/build/lasuro-command-cli"

# A session bus of its own: a running application of the user must not take
# the measured starts for second instances.
echo "=== startup ===";   xvfb-run -a dbus-run-session -- python3 bench/startup.py build
echo "=== bridge ===";    xvfb-run -a node bench/bridge.mjs
echo "=== migrate ===";   bench/migrate/run.sh
echo "=== migrate through the bridge ==="; xvfb-run -a node bench/migrate/bridge.mjs
echo "=== pdf ===";       bench/pdf.sh build
echo "=== backup ===";    bench/backup.sh "$LASURO_COMMAND_CLI" "${BACKUP_MB:-200}"
echo "=== select during a backup ==="; SIZE_MB="${BACKUP_MB:-200}" xvfb-run -a node bench/backup_latency.mjs
echo "=== catalogue ==="; bench/catalogue/run.sh
echo "=== customer list ==="; xvfb-run -a -s "-screen 0 2600x900x24" node bench/customer_list.mjs
