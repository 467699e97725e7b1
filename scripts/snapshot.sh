#!/usr/bin/env bash
# Starts the standalone application, lets it take a snapshot of its own window and stops it.
#
#   HALVANE_SNAPSHOT=/full/path.png [HALVANE_PRESET=n] [HALVANE_PAGE=n] [HALVANE_RUN=1] \
#       [HALVANE_WAIT=seconds] scripts/snapshot.sh
#
# Without a display it runs on a private Xvfb server; without a running JACK server it starts a
# private dummy one, so that the application plays. HALVANE_APP names another build of the
# application; SNAPSHOT_TIMEOUT (seconds, default 60) bounds the wait for the picture.
set -euo pipefail

out=${HALVANE_SNAPSHOT:?set HALVANE_SNAPSHOT to the full path of the PNG to write}
case "$out" in /*) ;; *) out="$PWD/$out"; export HALVANE_SNAPSHOT="$out" ;; esac
app=${HALVANE_APP:-$(dirname "$0")/../build/Halvane_artefacts/Release/Standalone/Halvane}
timeout=${SNAPSHOT_TIMEOUT:-60}

[ -x "$app" ] || { echo "snapshot: no application at $app (build it first)" >&2; exit 2; }
rm -f "$out"

app_pid="" jack_pid="" xvfb_pid=""
stop() { [ -n "$1" ] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null || true; }
cleanup() { stop "$app_pid"; stop "$jack_pid"; stop "$xvfb_pid"; }
trap cleanup EXIT

source "$(dirname "$0")/private-servers.sh"
jack_lsp >/dev/null 2>&1 || start_private_jack snapshot
if [ -z "${DISPLAY:-}" ]; then
    start_private_xvfb || { echo "snapshot: could not start Xvfb" >&2; exit 2; }
fi

"$app" >/dev/null 2>&1 &
app_pid=$!

# The picture is complete once the file has stopped growing and ends with PNG's closing chunk.
deadline=$((SECONDS + timeout))
last=-1
while [ $SECONDS -lt $deadline ]; do
    kill -0 "$app_pid" 2>/dev/null || { echo "snapshot: the application ended early" >&2; exit 1; }
    if [ -s "$out" ]; then
        size=$(stat -c %s "$out")
        if [ "$size" = "$last" ] && [ "$(tail -c 8 "$out" | od -An -tx1 | tr -d ' \n')" = "49454e44ae426082" ]; then
            echo "$out"
            exit 0
        fi
        last=$size
    fi
    sleep 0.25
done
echo "snapshot: no picture after $timeout s" >&2
exit 1
