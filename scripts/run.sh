#!/usr/bin/env bash
# Installs what is missing, builds, and runs the standalone application; without a running JACK
# server it starts a dummy one. Without a display there is no window to look at: the application
# then plays on a private Xvfb server, takes a snapshot of its window (halvane-snapshot.png in the
# current folder, or HALVANE_SNAPSHOT) and stops.
set -euo pipefail
start_dir=$PWD
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
app=build/Halvane_artefacts/Release/Standalone/Halvane

if [ -z "${DISPLAY:-}" ]; then
    export HALVANE_SNAPSHOT="${HALVANE_SNAPSHOT:-$start_dir/halvane-snapshot.png}"
    export HALVANE_RUN="${HALVANE_RUN:-1}"
    export HALVANE_WAIT="${HALVANE_WAIT:-8}"
    scripts/snapshot.sh >/dev/null
    echo "No display: the window's snapshot is in $HALVANE_SNAPSHOT"
    exit 0
fi

jack_pid=""
cleanup() { [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null || true; }
trap cleanup EXIT
if ! jack_lsp >/dev/null 2>&1; then
    jackd --no-realtime -d dummy -r 48000 -p 512 >/dev/null 2>&1 &
    jack_pid=$!
    sleep 1
fi

"$app" "$@"
