#!/usr/bin/env python3
"""Compares what one run of an ardour-session-check.lua loop step printed and saved with what
the chosen programs hold. Called by ardour-session-check.sh:

    ardour-session-check.py LOOP CREATE_OUTPUT STEP_OUTPUT SESSION_DIR

LOOP is choose, playback or export. CREATE_OUTPUT holds the EDIT and SESSION lines of the step
that made the session; STEP_OUTPUT the CTRL, PRESET, NOTES and CHECK lines of the loop step;
SESSION_DIR the snapshots that step saved, one per point to check. Prints one line per fault
found and exits 1 if there is any.

What a point expects: a chosen program sets every parameter that presets store to the preset's
value, or to the parameter's default where the preset has none (clamped into range, whole-number
parameters rounded), and leaves the others (Play, Play With Host Stopped, Level, ...) as they
were; "session" stands for the values the session was saved with. Every parameter is compared
three ways: the plug-in's value as Ardour keeps it, Ardour's control, and the plug-in's own saved
state (the VST3 chunk in the snapshot). An automated parameter is compared with its automation,
or left out where the automation moves.
"""
import base64
import json
import pathlib
import re
import struct
import sys
import xml.etree.ElementTree as ET

repo = pathlib.Path(__file__).resolve().parent.parent
tolerance = 5.0e-4  # of the normalised range: Ardour prints six decimals, the chunk holds floats


def load_table():
    text = (repo / "tests/processor/ParamTableData.h").read_text()
    body = text[text.index('R"(') + 3 : text.index(')"')]
    rows = []
    for line in body.strip("\n").split("\n"):
        f = line.split("\t")
        rows.append({"id": f[0], "name": f[1], "steps": int(f[2]), "min": float(f[3]), "max": float(f[4]),
                     "default": float(f[5]), "fixed": f[8] == "1"})
    return rows


def load_presets():
    presets = {}
    for path in sorted((repo / "presets").glob("*.json")):
        data = json.loads(path.read_text())
        presets[data["name"]] = data["params"]
    return presets


def to_plain(row, normalised):
    value = row["min"] + normalised * (row["max"] - row["min"])
    return float(round(value)) if row["steps"] > 0 else value


def to_normalised(row, plain):
    plain = min(max(plain, row["min"]), row["max"])
    if row["steps"] > 0:
        plain = float(int(plain + 0.5) if plain >= 0 else -int(-plain + 0.5))
    return (plain - row["min"]) / (row["max"] - row["min"])


def lines_of(path, kind):
    for line in pathlib.Path(path).read_text().splitlines():
        fields = line.split("\t")
        if fields[0] == kind:
            yield fields[1:]


def saved_states(snapshot):
    """The plug-in's saved state per track: program, preset name and the plain values."""
    states = {}
    for route in ET.parse(snapshot).getroot().iter("Route"):
        match = re.fullmatch(r"Halvane (\d+)", route.get("name", ""))
        if not match:
            continue
        for chunk in route.iter("chunk"):
            data = base64.b64decode(chunk.text or "")
            at = data.find(b"VC2!")
            if at < 0:
                continue
            length = struct.unpack_from("<i", data, at + 4)[0]
            root = ET.fromstring(data[at + 8 : at + 8 + length].rstrip(b"\0"))
            states[int(match.group(1))] = {
                "program": root.get("program"), "presetName": root.get("presetName"),
                "values": {p.get("id"): float(p.get("value")) for p in root.iter("PARAM")}}
            break
    return states


def main():
    loop, create_output, step_output, session_dir = sys.argv[1:5]
    table = load_table()
    by_name = {row["name"]: row for row in table}
    presets = load_presets()

    edits = {}
    for track, name, value in lines_of(create_output, "EDIT"):
        edits.setdefault(int(track), {})[name] = float(value)
    session_program = {int(track): name for track, name in lines_of(create_output, "SESSION")}

    def expected_values(track, program):
        """Normalised values by parameter name."""
        track_edits = edits.get(track, {})
        name = session_program[track] if program == "session" else program
        stored = presets[name]
        values = {}
        for row in table:
            if row["fixed"]:
                values[row["name"]] = track_edits.get(row["name"], to_normalised(row, row["default"]))
            else:
                values[row["name"]] = to_normalised(row, float(stored.get(row["id"], row["default"])))
        if program == "session":
            values.update(track_edits)
        return values

    faults = []
    controls, presets_named, notes = {}, {}, {}
    for tag, track, name, held, control in lines_of(step_output, "CTRL"):
        controls.setdefault((tag, int(track)), {})[name] = (float(held), float(control))
    for tag, track, label in lines_of(step_output, "PRESET"):
        presets_named[(tag, int(track))] = label
    for fields in lines_of(step_output, "NOTES"):
        notes[(fields[0], int(fields[1]))] = [int(v) for v in fields[2:]]

    checks = list(lines_of(step_output, "CHECK"))
    if not checks:
        faults.append("the step reached no point to check")
    states_by_tag = {}

    for tag, track, program, automated in checks:
        track = int(track)
        where = "%s track %d (%s)" % (tag, track, program)
        expected = expected_values(track, program)
        for part in filter(None, automated.split(",")):
            name, value = part.split("=")
            if value == "*":
                del expected[name]
            else:
                expected[name] = float(value)

        held = controls.get((tag, track), {})
        missing = [name for name in expected if name not in held]
        if missing:
            faults.append("%s: Ardour lists no parameter %s" % (where, ", ".join(missing)))
        wrong = []
        for name, value in expected.items():
            if name in held and any(abs(v - value) > tolerance for v in held[name]):
                wrong.append("%s %.4f/%.4f (expected %.4f)" % (name, held[name][0], held[name][1], value))
        if wrong:
            faults.append("%s: %d of %d values in Ardour differ: %s" % (where, len(wrong), len(expected),
                                                                       "; ".join(wrong)))

        if tag not in states_by_tag:
            states_by_tag[tag] = saved_states(pathlib.Path(session_dir) / (tag + ".ardour"))
        state = states_by_tag[tag].get(track)
        if state is None:
            faults.append("%s: the snapshot holds no Halvane state" % where)
        else:
            wrong = []
            for name, value in expected.items():
                row = by_name[name]
                plain = state["values"].get(row["id"])
                want = to_plain(row, value)
                if plain is None or abs(plain - want) > tolerance * (row["max"] - row["min"]):
                    wrong.append("%s %s (expected %g)" % (row["id"], plain, want))
            if wrong:
                faults.append("%s: %d of %d values in the plug-in's state differ: %s" % (
                    where, len(wrong), len(expected), "; ".join(wrong)))
            if program != "session" and state["presetName"] != program:
                faults.append("%s: the plug-in's state names %r" % (where, state["presetName"]))

        if program != "session" and presets_named.get((tag, track)) != program:
            faults.append("%s: Ardour names the preset %r" % (where, presets_named.get((tag, track))))

    def channels_between(start, end, track):
        before, after = notes.get((start, track)), notes.get((end, track))
        if before is None or after is None:
            faults.append("no note count for %s .. %s" % (start, end))
            return 0, set()
        per_channel = [a - b for a, b in zip(after[2:], before[2:])]
        return after[0] - before[0], {c + 1 for c, n in enumerate(per_channel) if n > 0}

    def program_channels(program):
        stored = presets[program]
        channels = set()
        for lane in range(1, 9):
            on = by_name["Lane %d On" % lane]
            channel = by_name["Lane %d Channel" % lane]
            if stored.get(on["id"], on["default"]) >= 0.5:
                channels.add(int(stored.get(channel["id"], channel["default"])))
        return channels

    summary = []
    if loop == "playback":
        for i, program in enumerate(["Deep Work", "Black Lake", "Undertow"], 1):
            count, channels = channels_between("b%d-from" % i, "b%d" % i, 1)
            summary.append("%s: %d notes on %s" % (program, count, sorted(channels)))
            stray = channels - program_channels(program)
            if stray:
                faults.append("after choosing %s, notes on channels %s, which it does not use" % (program, sorted(stray)))
        count, _ = channels_between("stop-from", "stop", 1)
        summary.append("after stop: %d notes" % count)
        if count:
            faults.append("%d notes after the transport stopped, with Play With Host Stopped off" % count)
        if ("stop", 1) in notes:
            summary.append("note-ons while stopped, all run: %d" % notes[("stop", 1)][1])
    elif loop == "export":
        count, channels = channels_between("c-from", "c", 1)
        summary.append("render: %d notes on %s" % (count, sorted(channels)))
        if count == 0:
            faults.append("the render played no note")
        stray = channels - program_channels("Deep Work")
        if stray:
            faults.append("the render played channels %s, which Deep Work does not use" % sorted(stray))

    for fault in faults:
        print("FAULT " + fault)
    if summary:
        print("NOTES " + "; ".join(summary))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
