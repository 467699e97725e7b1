#!/usr/bin/env bash
# Installs what is missing, builds, and runs the standalone application. Without a display
# it runs under Xvfb; without a running JACK server it starts a dummy one.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
app=build/Halvane_artefacts/Release/Standalone/Halvane

jack_pid=""
cleanup() { [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null || true; }
trap cleanup EXIT
if ! jack_lsp >/dev/null 2>&1; then
    jackd --no-realtime -d dummy -r 48000 -p 512 >/dev/null 2>&1 &
    jack_pid=$!
    sleep 1
fi

if [ -n "${DISPLAY:-}" ]; then
    "$app" "$@"
else
    xvfb-run -a -s "-screen 0 1920x1200x24" "$app" "$@"
fi
