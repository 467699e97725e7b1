#!/usr/bin/env bash
# Checks, by hand and outside CI, what Halvane does in a real host, Ardour 7.
#
# First, that a reopened Ardour session brings back what the user changed after choosing a
# program: creates a session with Halvane on a MIDI track, checks that the new instance holds
# "First Light" (program 0) and that choosing it first keeps it, picks "Undertow" from Ardour's
# preset list, edits Density, Key and Lane 1 Channel, saves, reopens, saves again, and compares
# the plug-in's own saved state before and after. Then chooses another program and "Undertow"
# again from the list, which must load it.
#
# Then three loops, on a session at 44.1 kHz with 256-sample blocks whose track 1 holds
# "Undertow" with three edits (and Play on, Play With Host Stopped off) and whose track 2
# holds "Catacomb" with three edits; each MIDI track has a note counter after Halvane
# (ardour-note-counter.lua). Every run starts from a fresh copy of the saved session:
#   choose:   reopen, choose "Deep Work" from Ardour's list on track 1.
#   playback: reopen, automate Density (a ramp) and Key (held on A) on track 1, roll, choose
#             "Deep Work", "Black Lake" and "Undertow" 4 s apart; stop the transport. The
#             session's own program comes last: the framework's VST3 wrapper passes on only a
#             choice that differs from the current program, so choosing it first reloads nothing.
#   export:   reopen, choose "Deep Work" and start a 20 s export at once.
#   remove:   reopen, then three times: a new MIDI track with Halvane, Play on, the transport
#             rolling, a program chosen from Ardour's list and at once the plug-in removed from
#             the track. Ardour must close the session and end normally.
#   close:    the same, but the session is closed at once instead of the plug-in removed (and
#             reopened for the next cycle): the control for remove.
# At each point every parameter of both tracks is compared with what the chosen program (or
# the saved session, for track 2) holds: the value Ardour keeps for the plug-in, Ardour's
# control and the plug-in's own saved state, and the preset Ardour and the plug-in name
# (ardour-session-check.py says exactly what a program sets). The automated Key must hold A,
# the ramping Density is left out. The notes that come out must be on the chosen program's
# channels; the render must hold notes; after the transport stops no note may come out.
# remove and close check only that Ardour ends normally: a run that Ardour ends by a signal
# fails, and its summary names the signal and the frames of the crashing thread and of any
# thread then tearing a plug-in down, read from the core file with gdb (the whole backtrace
# of every thread stays in the run's .bt file with HALVANE_KEEP=1). This needs core files
# named by a plain file name (kernel.core_pattern "core"); without one only the signal shows.
#
# Needs Ardour 7 (Debian package "ardour", which brings ardour7-lua) and a built VST3:
#   scripts/ardour-session-check.sh [path/to/Halvane.vst3]
#   HALVANE_ARDOUR_RUNS=12 scripts/ardour-session-check.sh        # each loop 12 times
#   HALVANE_ARDOUR_LOOPS="choose export" scripts/ardour-session-check.sh
#   HALVANE_ARDOUR_LOOPS=remove HALVANE_ARDOUR_RUNS=60 scripts/ardour-session-check.sh path/to/Halvane.vst3
# Prints "held k of N" for each loop and exits non-zero if any check or run fails. Ardour 7.3
# sometimes crashes in its own export code, also without Halvane: a run of export (or choose,
# playback) it ends by a signal before the checks is run again (three attempts), and the
# crashes are counted apart; remove and close runs are never repeated. Faults
# are easier to provoke with the machine busy: a parallel build, or a busy loop per core.
# Runs on Ardour's "None (Dummy)" backend with a throw-away home folder, so the user's own
# Ardour settings are not touched. HALVANE_KEEP=1 keeps the work folder (sessions, Ardour's
# output, one folder per run) for a look afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

vst3=$(realpath "${1:-build/Halvane_artefacts/Release/VST3/Halvane.vst3}")
[ -d "$vst3" ] || { echo "no VST3 at $vst3: build first" >&2; exit 2; }
command -v ardour7-lua >/dev/null || { echo "ardour7-lua not found (apt-get install ardour)" >&2; exit 2; }

work=$(mktemp -d /tmp/halvane-ardour.XXXXXX)
if [ -n "${HALVANE_KEEP:-}" ]; then echo "work folder: $work"; else trap 'rm -rf "$work"' EXIT; fi
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts" "$HOME/.vst3"
cp scripts/ardour-note-counter.lua "$XDG_CONFIG_HOME/ardour7/scripts/"
cat >"$XDG_CONFIG_HOME/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
EOF
ln -s "$vst3" "$HOME/.vst3/Halvane.vst3"
export VST3_PATH="$HOME/.vst3"
# ardour7-lua does not scan for plug-ins itself; it reads the scanner's cache.
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$HOME/.vst3/Halvane.vst3"
export HALVANE_SESSION_DIR="$work/session"

# Prints the plug-in's own saved values (program, preset name, the edited parameters) from
# the VST3 chunk in the session file.
plugin_state() {
    python3 - "$HALVANE_SESSION_DIR/halvane-check.ardour" <<'EOF'
import base64, re, struct, sys, xml.etree.ElementTree as ET
session = ET.parse(sys.argv[1])
for chunk in session.iter("chunk"):
    data = base64.b64decode(chunk.text or "")
    at = data.find(b"VC2!")
    if at < 0:
        continue
    length = struct.unpack_from("<i", data, at + 4)[0]
    root = ET.fromstring(data[at + 8 : at + 8 + length].rstrip(b"\0"))
    values = {p.get("id"): p.get("value") for p in root.iter("PARAM")}
    print("program=%s presetName=%s density=%s key=%s l1_channel=%s" % (root.get("program"), root.get("presetName"),
          values.get("density"), values.get("key"), values.get("l1_channel")))
    break
else:
    print("no Halvane state in the session file")
EOF
}

run_step() {
    HALVANE_STEP=$1 timeout 300 ardour7-lua "$PWD/scripts/ardour-session-check.lua" 2>"$work/$1.err" | tee "$work/$1.out" \
        | grep -E '^(VALUE|PRESET|FIRST)' || true
}

echo "== create: Undertow, then Density 0.8, Key G, Lane 1 Channel 9"
run_step create
saved=$(plugin_state)
cp "$HALVANE_SESSION_DIR/halvane-check.ardour" "$work/created.ardour"
echo "saved state:    $saved"

echo "== reopen"
run_step reopen
reopened=$(plugin_state)
echo "reopened state: $reopened"

echo "== reselect: Catacomb, then Undertow from the list"
run_step reselect
reselected=$(plugin_state)
echo "after choosing: $reselected"

status=0
first_light="Tempo=0.3500 Chord_Color=0.5500"
if grep -q "^FIRST new $first_light" "$work/create.out" && grep -q "^FIRST chosen $first_light" "$work/create.out"; then
    echo "PASS: a new instance holds First Light, and choosing it first keeps it"
else
    echo "FAIL: a new instance or its first choice of First Light does not hold First Light's values"
    status=1
fi
if [ "$saved" = "$reopened" ] && [[ "$saved" == *"key=7.0"* ]]; then
    echo "PASS: the reopened session keeps the edits"
else
    echo "FAIL: the reopened session lost the edits"
    status=1
fi
if [[ "$reselected" == *"density=0.5 key=0.0 l1_channel=1.0"* ]]; then
    echo "PASS: choosing the program again loads it"
else
    echo "FAIL: choosing the program again did not load it"
    status=1
fi

runs=${HALVANE_ARDOUR_RUNS:-1}
loops=${HALVANE_ARDOUR_LOOPS:-choose playback export remove}
session="$work/loops-session"
echo "== loops: a session at 44.1 kHz / 256, track 1 Undertow + edits, track 2 Catacomb + edits"
HALVANE_SESSION_DIR=$session HALVANE_STEP=loops-create timeout 300 ardour7-lua "$PWD/scripts/ardour-session-check.lua" \
    >"$work/loops-create.out" 2>"$work/loops-create.err" || true
if ! grep -q $'^BLOCK\t44100\t256' "$work/loops-create.out"; then
    echo "FAIL: could not make the loops' session at 44.1 kHz / 256 (see $work/loops-create.err)"
    tail -5 "$work/loops-create.err" "$work/loops-create.out"
    exit 1
fi

# Ardour 7.3 itself sometimes crashes in its export: glibc finds its heap corrupted when the
# export's objects are freed (ExportGraphBuilder::reset, ~PortExportChannel,
# ~ExportProfileManager), where 16 bytes of audio samples overwrite the heap's header just
# after a 256-sample audio buffer. It does so as often in a session without Halvane whose tracks play noise (ACE
# Noise) as in this one; a silent session does not. A run that Ardour ends by a signal before
# the step has printed all its checks is run again, up to three times in all; a crash after
# the checks (while the session closes) is reported and the checks still count.
# "DummyMidiBuffer: it's too late for this event a > b" during an export is Ardour's too: in
# freewheel it writes a track's MIDI output to the backend twice in one cycle (from the
# track's Delivery and again at the cycle's end), so a block with events at two offsets
# starts over at the lower one. The events Halvane hands over are in order and in the block.
run_loop_step() {
    local loop=$1 folder=$2 attempt code
    for attempt in 1 2 3; do
        rm -rf "$folder"
        cp -a "$session" "$folder"
        code=0
        HALVANE_SESSION_DIR=$folder HALVANE_STEP=$loop timeout 300 ardour7-lua "$PWD/scripts/ardour-session-check.lua" \
            >"$folder.out" 2>"$folder.err" || code=$?
        if grep -q $'^DONE\t' "$folder.out"; then
            [ "$code" -eq 0 ] || echo "note: Ardour ended with status $code after the checks, closing the session"
            return 0
        fi
        if [ "$code" -le 128 ] || [ "$code" -eq 137 ]; then
            echo "FAULT ardour7-lua ended with status $code before the checks (see $folder.err)" >>"$folder.out"
            return 0
        fi
        crashes=$((crashes + 1))
        echo "note: Ardour ended with status $code before the checks (attempt $attempt); $(grep -m1 -E 'invalid pointer|double free|corruption' "$folder.err" || true)"
    done
    echo "FAULT Ardour ended the step by a signal in three attempts (see $folder.err)" >>"$folder.out"
}

# The crashing thread's frames and those of any thread in Ardour's teardown of a plug-in, from
# the core file a run left, one line per thread ("f0 < f1 < ..."); the whole backtrace of every
# thread goes to the run's .bt file.
crash_summary() {
    local folder=$1 core
    core=$(ls "$folder"/core* 2>/dev/null | head -1 || true)
    if [ -z "$core" ]; then
        echo "  (no core file: is core_pattern a plain file name? $(cat /proc/sys/kernel/core_pattern))"
        return 0
    fi
    gdb -batch -nx -ex "set pagination off" -ex "echo CRASHED\n" -ex "bt 40" -ex "echo ALL\n" \
        -ex "thread apply all bt 40" /usr/lib/ardour7/luasession "$core" >"$folder.bt" 2>&1 || true
    python3 - "$folder.bt" <<'EOF_PY'
import re, sys
text = open(sys.argv[1], errors="replace").read()
def frames(block):
    names = []
    for line in block.splitlines():
        m = re.match(r"#\d+\s+(?:0x[0-9a-f]+ in )?(.+?) \(", line)
        if m:
            names.append(re.sub(r"<[^<>]*(<[^<>]*>[^<>]*)*>", "<>", m.group(1)))
    return names
crashed, _, rest = text.partition("CRASHED\n")[2].partition("ALL\n")
signal = re.search(r"Program terminated with signal (\w+)", text)
print("  signal %s; crashing thread: %s" % (signal.group(1) if signal else "?", " <- ".join(frames(crashed)[:14])))
teardown = re.compile(r"remove_processor|drop_references|~VST3PI|~PluginInsert|~PluginControl|terminate|Session::destroy")
for block in re.split(r"\nThread ", rest):
    names = frames(block)
    if names and any(teardown.search(n) for n in names) and frames(crashed)[:3] != names[:3]:
        print("  meanwhile thread %s: %s" % (block.split(" ", 1)[0], " <- ".join(names[:14])))
EOF_PY
    rm -f "$core"
}

# The remove and close loops: no repeats, Ardour must end every run normally.
run_remove_step() {
    local loop=$1 folder=$2 code=0 script="$PWD/scripts/ardour-session-check.lua"
    rm -rf "$folder"
    cp -a "$session" "$folder"
    # The braces keep the shell's own "Segmentation fault" line out of the output.
    { (cd "$folder" && ulimit -c unlimited &&
        HALVANE_SESSION_DIR=$folder HALVANE_STEP=$loop exec timeout 300 ardour7-lua "$script") \
        >"$folder.out" 2>"$folder.err"; } 2>/dev/null || code=$?
    if [ "$code" -gt 128 ] && [ "$code" -ne 137 ]; then
        signals="$signals $(kill -l $((code - 128)) 2>/dev/null || echo $((code - 128)))"
        echo "FAULT Ardour ended by signal $(kill -l $((code - 128)) 2>/dev/null || echo $((code - 128))) after $(grep -c $'^CYCLE\t' "$folder.out" || true) of 3 cycles" >>"$folder.out"
        crash_summary "$folder" >>"$folder.out"
    elif [ "$code" -ne 0 ]; then
        echo "FAULT ardour7-lua ended with status $code (see $folder.err)" >>"$folder.out"
    elif ! grep -q $'^DONE\t' "$folder.out" || [ "$(grep -c $'^CYCLE\t' "$folder.out")" -ne 3 ]; then
        echo "FAULT the step did not finish its three cycles (see $folder.err)" >>"$folder.out"
    fi
}

for loop in $loops; do
    held=0
    crashes=0
    signals=""
    for run in $(seq "$runs"); do
        folder="$work/$loop-$run"
        if [ "$loop" = remove ] || [ "$loop" = close ]; then
            run_remove_step "$loop" "$folder"
            if grep -q $'^BLOCK\t44100\t256' "$folder.out" && ! grep -q '^FAULT' "$folder.out"; then
                held=$((held + 1))
                echo "$loop run $run: held"
            else
                echo "$loop run $run: FAILED"
                sed -n '/^FAULT/,$p' "$folder.out"
                tail -3 "$folder.err"
            fi
            [ -n "${HALVANE_KEEP:-}" ] || rm -rf "$folder"
            continue
        fi
        run_loop_step "$loop" "$folder"
        if grep -q $'^BLOCK\t44100\t256' "$folder.out" && ! grep -q '^FAULT' "$folder.out" &&
            python3 scripts/ardour-session-check.py "$loop" "$work/loops-create.out" "$folder.out" "$folder" >"$folder.check"; then
            held=$((held + 1))
            echo "$loop run $run: held. $(grep '^NOTES' "$folder.check" | cut -c7- || true)"
        else
            echo "$loop run $run: FAILED"
            grep '^FAULT' "$folder.out" || true
            grep -q $'^BLOCK\t44100\t256' "$folder.out" || echo "FAULT the session did not run at 44.1 kHz / 256"
            cat "$folder.check" 2>/dev/null || true
        fi
        [ -n "${HALVANE_KEEP:-}" ] || rm -rf "$folder"
    done
    if [ "$loop" = remove ] || [ "$loop" = close ]; then
        echo "$loop: held $held of $runs (Ardour ended by a signal $(echo $signals | wc -w) times:${signals:- none})"
    else
        echo "$loop: held $held of $runs (Ardour crashed before a run's checks $crashes times; those runs were repeated)"
    fi
    [ "$held" -eq "$runs" ] || status=1
done
exit $status
