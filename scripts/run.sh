#!/usr/bin/env bash
# Installs what is missing, builds the standalone application (only it: the tests and the
# benchmarks are left to scripts/test.sh), and runs it until it is closed (or
# for HALVANE_RUN_SECONDS seconds when that is set). Without a running JACK server it starts a
# dummy one. Without a display it runs on a private Xvfb server, starts playing, and writes a
# picture of its window after a few seconds (halvane-snapshot.png in the current folder, or
# HALVANE_SNAPSHOT), so there is something to look at.
set -euo pipefail
start_dir=$PWD
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh --target Halvane_Standalone
app=$PWD/build/Halvane_artefacts/Release/Standalone/Halvane

jack_pid=""
cleanup() { [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null || true; }
trap cleanup EXIT
if ! jack_lsp >/dev/null 2>&1; then
    jackd --no-realtime -d dummy -r 48000 -p 512 >/dev/null 2>&1 &
    jack_pid=$!
    for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
fi

launch=("$app" "$@")
if [ -n "${HALVANE_RUN_SECONDS:-}" ]; then
    launch=(timeout --preserve-status -s TERM "$HALVANE_RUN_SECONDS" "${launch[@]}")
fi

if [ -n "${DISPLAY:-}" ]; then
    exec "${launch[@]}"
fi

export HALVANE_SNAPSHOT="${HALVANE_SNAPSHOT:-$start_dir/halvane-snapshot.png}"
export HALVANE_RUN="${HALVANE_RUN:-1}"
export HALVANE_WAIT="${HALVANE_WAIT:-8}"
echo "No display: running on Xvfb; a picture of the window goes to $HALVANE_SNAPSHOT. Ctrl-C stops it."
status=0
xvfb-run -a -s "-screen 0 1920x1200x24" "${launch[@]}" || status=$?
# timeout's TERM ends a run that was asked to stop after a while: that is success.
[ -n "${HALVANE_RUN_SECONDS:-}" ] && [ "$status" -eq 143 ] && status=0
exit "$status"
