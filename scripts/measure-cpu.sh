#!/usr/bin/env bash
# Measures what the standalone application costs with its window open, the way a musician's
# system monitor would see it: the whole process's CPU time over a stretch, as a share of one
# core, with each thread's share and how often it wakes. A tool to run by hand, not a test.
#
#   scripts/measure-cpu.sh [PAGE] [RUN] [SECONDS]
#
# PAGE 0 Simple, 1 Lanes, 2 Harmony & session, 3 Outputs (default 0); RUN 1 plays (default 0);
# SECONDS the stretch measured (default 20), after 8 seconds to settle. It runs on a private
# Xvfb server and a private dummy JACK server at 48 kHz / 512, with a fresh home folder so the
# first preset plays. Run it on an otherwise idle machine. HALVANE_APP names another build.
set -euo pipefail

page=${1:-0}
run=${2:-0}
seconds=${3:-20}
app=${HALVANE_APP:-$(dirname "$0")/../build/Halvane_artefacts/Release/Standalone/Halvane}
[ -x "$app" ] || { echo "measure-cpu: no application at $app (build it first)" >&2; exit 2; }

work=$(mktemp -d)
app_pid="" jack_pid="" xvfb_pid=""
# The application is killed outright: a plain TERM can leave it running, and a second instance
# would load the machine and spoil the next measurement. The servers are asked to stop, so that
# JACK takes its server out of its registry, which holds only a few.
stop() { [ -n "$2" ] && kill "$1" "$2" 2>/dev/null && wait "$2" 2>/dev/null || true; }
cleanup() { stop -KILL "$app_pid"; stop -TERM "$jack_pid"; stop -TERM "$xvfb_pid"; rm -rf "$work"; }
trap cleanup EXIT

source "$(dirname "$0")/private-servers.sh"
start_private_jack measure
jack_lsp >/dev/null 2>&1 || { echo "measure-cpu: the dummy JACK server did not start" >&2; exit 2; }
start_private_xvfb || { echo "measure-cpu: could not start Xvfb" >&2; exit 2; }

# The snapshot hook chooses the page and starts playing; its picture is due long after the end.
HOME=$work HALVANE_SNAPSHOT=$work/unused.png HALVANE_PAGE=$page HALVANE_RUN=$run HALVANE_WAIT=600 \
    "$app" >/dev/null 2>&1 &
app_pid=$!
sleep 8
kill -0 "$app_pid" 2>/dev/null || { echo "measure-cpu: the application ended early" >&2; exit 1; }

ticks() { awk '{ print $14 + $15 }' "$1/stat"; }
wakeups() { awk '/^voluntary_ctxt_switches/ { print $2 }' "$1/status"; }
declare -A cpu0 wake0
for task in /proc/$app_pid/task/*; do
    cpu0[$task]=$(ticks "$task")
    wake0[$task]=$(wakeups "$task")
done
total0=$(ticks /proc/$app_pid)
sleep "$seconds"
total1=$(ticks /proc/$app_pid)

hz=$(getconf CLK_TCK)
percent() { awk -v t="$1" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f", t * 100 / hz / s }'; }
echo "page $page, $([ "$run" = 1 ] && echo playing || echo stopped): $(percent $((total1 - total0))) % of a core"
for task in /proc/$app_pid/task/*; do
    [ -n "${cpu0[$task]:-}" ] || continue
    echo "  $(cat "$task/comm") ($(basename "$task")): $(percent $(($(ticks "$task") - cpu0[$task]))) %," \
        "$((($(wakeups "$task") - wake0[$task]) / seconds)) wake-ups a second"
done
