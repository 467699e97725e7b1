/*
 * Maps the parameter table to the engine and to text. An index table lists the row of each global
 * id in a fixed order, then each lane's ids, and snapshotParams walks that order to fill the
 * engine's settings from one block's plain values. valueToText and textToValue turn a plain value
 * into the text a host or the editor shows, and back; they pick the format from the row's choices,
 * its id, its step count and its suffix. paramIndex() builds the index from paramSpecs() on its
 * first call, and snapshotParams relies on globalIds and laneSuffixes listing the ids in exactly
 * the order it reads fields.
 */
#include "ParamSnapshot.h"

#include <cmath>

namespace
{
// Position i here is position i of the index table, and snapshotParams reads the settings fields
// in this same order. The last five ids sit at positions 26 to 30, which are the ParamPos
// positions the audio block reads directly.
const char* const globalIds[numGlobalParams] = {
    "run",       "clock",      "run_stopped", "tempo",       "key",         "scale",       "density", "motion",
    "space",     "brightness", "tension",     "chord_beats", "color",       "progression", "seed",    "breath",
    "session",   "fade_in",    "fade_out",    "gentle",      "fade_cc7",    "humanize",    "level",   "ref_pitch",
    "tune_bend", "bend_range", "preview",     "preview_vol", "preview_rev", "clock_out",   "link"};

// A lane id is "l", then the lane number, then "_", then the suffix: lane 2's density is
// "l2_density". The suffixes follow the order in which snapshotParams fills each lane record.
const char* const laneSuffixes[numLaneParams] = {
    "on",       "role",     "channel",  "octave",     "range",      "density", "length",   "velocity",
    "vel_rand", "prob",     "loop",     "loop_beats", "mutate",     "rate",    "eu_steps", "eu_pulses",
    "eu_rot",   "arp",      "echoes",   "echo_time",  "echo_decay", "follow",  "voices",   "cc",
    "cc_shape", "cc_beats", "cc_depth", "cc_center",  "drift"};

ParamIndexTable buildParamIndex()
{
    // The table is value-initialised. An id that indexOfSpec does not find is stored as -1.
    ParamIndexTable table{};
    for (int i = 0; i < numGlobalParams; ++i)
        table[(size_t)i] = indexOfSpecId (globalIds[i]);

    // Lane positions follow the global block: lane 3's sixth suffix (k = 5, density) lands at 31 +
    // 29 * 2 + 5 = 94.
    for (int lane = 1; lane <= numLanes; ++lane)
        for (int k = 0; k < numLaneParams; ++k)
            table[(size_t)(numGlobalParams + numLaneParams * (lane - 1) + k)] =
                indexOfSpec ("l" + juce::String (lane) + "_" + laneSuffixes[k]);
    return table;
}

//==============================================================================
// Reading typed text back.

// A plain decimal number with an optional sign; nothing else.
bool parseNumber (const juce::String& text, float& out)
{
    auto t = text.trim();
    // A leading '+' is dropped before the check, so the "+2" that valueToText writes for an octave
    // reads back.
    if (t.startsWithChar ('+'))
        t = t.substring (1).trimStart();

    int digits = 0, points = 0;
    for (int i = 0; i < t.length(); ++i)
    {
        const auto c = t[i];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else if (! (c == '-' && i == 0))
            return false;
    }
    // This rejects a bare "-" or ".", and a text with two points such as "1.2.3".
    if (digits == 0 || points > 1)
        return false;

    out = t.getFloatValue();
    // A result outside the float range comes out non-finite and is refused rather than stored.
    return std::isfinite (out);
}

// The number in front of an optional unit; the unit may be typed without its blank or left out.
bool parseWithUnit (const juce::String& text, const juce::String& unit, float& out)
{
    auto t = text.trim();
    const auto u = unit.trim();
    // The unit is matched case-insensitively and cut by the trimmed unit's length, so "16 beats",
    // "16beats" and "16 BEATS" all leave "16". parseNumber then trims the leftover blank. Text
    // without the unit passes through unchanged.
    if (u.isNotEmpty() && t.endsWithIgnoreCase (u))
        t = t.dropLastCharacters (u.length());
    return parseNumber (t, out);
}

float clampToRow (const ParamSpec& row, float value) { return juce::jlimit (row.minValue, row.maxValue, value); }

int decimalPlaces (const ParamSpec& row) { return row.maxValue > 50.0f ? 0 : (row.maxValue > 5.0f ? 1 : 2); }

// In the table this matches each lane's "lN_cc". "lN_cc_shape" and "fade_cc7" do not end in "cc",
// so they are not CC rows.
bool isCcRow (const ParamSpec& row) { return row.id.endsWith ("_cc") || row.id.endsWith ("cc"); }

// A two-state row ("Off|On", "Stopped|Playing", "Free|Host").
bool isSwitchRow (const ParamSpec& row)
{
    // "Off|On" rows such as gentle qualify. "Off|Lead|Follow" has three steps, so it does not.
    return row.choices.isNotEmpty() && row.steps == 2 && row.minValue == 0.0f && row.maxValue == 1.0f;
}

// Hosts and users type a switch the way the framework's own boolean parameter reads it:
// on, yes, true or a number that is not 0 for the second state; off, no, false or 0 for the
// first. A number counts as on the way the engine reads a switch, rounded halves away from 0.
bool readSwitchWord (const juce::String& text, float& out)
{
    const juce::StringArray onWords{"on", "yes", "true"}, offWords{"off", "no", "false"};
    float number = 0.0f;

    // The word lists are searched ignoring case, so "ON" and "Yes" both work.
    if (onWords.contains (text, true))
        out = 1.0f;
    else if (offWords.contains (text, true))
        out = 0.0f;
    else if (parseNumber (text, number))
        out = roundParam (number) != 0 ? 1.0f : 0.0f;
    else
        return false;

    return true;
}
} // namespace

const ParamIndexTable& paramIndex()
{
    // A function-local static, so the table is built once on the first call and only read after
    // that.
    static const ParamIndexTable table = buildParamIndex();
    return table;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t roundParam (float value) noexcept { return (int32_t)std::lroundf (value); }

void snapshotParams (const float* values, EngineSettings& s) noexcept
{
    const auto& index = paramIndex();
    int pos = 0;
    // Each reader takes the next index-table entry and advances pos. The order of the assignments
    // below therefore has to match globalIds and laneSuffixes; moving one line shifts every later
    // field onto the wrong parameter.
    auto flag = [&] { return roundParam (values[index[(size_t)pos++]]) != 0; };
    auto integer = [&] { return roundParam (values[index[(size_t)pos++]]); };
    auto number = [&] { return values[index[(size_t)pos++]]; };

    s.run = flag();
    s.clockHost = flag();
    s.runWhenHostStopped = flag();
    s.tempo = number();
    s.key = integer();
    s.scale = integer();
    s.density = number();
    s.motion = number();
    s.space = number();
    s.brightness = number();
    s.tension = number();
    s.chordBeats = number();
    s.color = number();
    s.progression = integer();
    s.seed = integer();
    s.breath = number();
    s.session = number();
    s.fadeIn = number();
    s.fadeOut = number();
    s.gentle = flag();
    s.fadeCc7 = flag();
    s.humanize = number();
    s.level = number();
    s.refPitch = number();
    s.tuneBend = flag();
    // The stored value is a choice from 0 to 4, turned into semitones through bendRangeSemitones:
    // choice 2 gives 12. The clamp keeps any value inside the five-entry array.
    s.bendRange = bendRangeSemitones[juce::jlimit (0, 4, integer())];
    // pos is 26 here, so this skips five entries.
    pos = numGlobalParams; // preview, preview_vol, preview_rev, clock_out and link stay with the processor

    // Each lane takes the next 29 entries, which matches numLaneParams * (lane - 1) in
    // buildParamIndex.
    for (auto& lane : s.lanes)
    {
        lane.on = flag();
        lane.role = integer();
        lane.channel = integer();
        lane.octave = integer();
        lane.range = integer();
        lane.density = number();
        lane.length = number();
        lane.velocity = number();
        lane.velRand = number();
        lane.prob = number();
        lane.loop = flag();
        lane.loopBeats = number();
        lane.mutate = number();
        lane.rate = integer();
        lane.euSteps = integer();
        lane.euPulses = integer();
        lane.euRot = integer();
        lane.arp = integer();
        lane.echoes = integer();
        lane.echoTime = number();
        lane.echoDecay = number();
        lane.follow = integer();
        lane.voices = integer();
        lane.cc = integer();
        lane.ccShape = integer();
        lane.ccBeats = number();
        lane.ccDepth = number();
        lane.ccCenter = number();
        lane.drift = number();
    }
}

juce::String valueToText (const ParamSpec& row, float value)
{
    const auto n = roundParam (value);

    if (row.choices.isNotEmpty())
    {
        juce::StringArray names;
        names.addTokens (row.choices, "|", "");
        // The choice index counts from the row's minimum and is clamped to the names. A Key value
        // of 3.4 gives index 3, "Eb".
        const auto i = juce::jlimit (0, juce::jmax (0, row.steps - 1), roundParam (value - row.minValue));
        return names[i];
    }
    if (isCcRow (row))
        return n < 0 ? juce::String ("Off") : "CC " + juce::String (n);
    if (row.id == "session")
        return n == 0 ? juce::String ("Endless") : juce::String (n) + " min";
    if (row.id == "breath")
        return n == 0 ? juce::String ("Off") : juce::String (n) + " /min";
    // Only a positive octave gets "+": values show as "+2", "0", "-1".
    if (row.id.endsWith ("octave"))
        return n > 0 ? "+" + juce::String (n) : juce::String (n);
    if (row.steps > 0)
        return juce::String (n) + row.suffix;
    if (row.suffix.isNotEmpty())
        return juce::String (value, decimalPlaces (row)) + row.suffix;
    // What remains are continuous rows with no unit, shown as a whole percentage: 0.6 shows as "60
    // %".
    return juce::String (roundParam (value * 100.0f)) + " %";
}

float textToValue (const ParamSpec& row, const juce::String& typed)
{
    const auto text = typed.trim();
    float v = 0.0f;

    if (row.choices.isNotEmpty())
    {
        juce::StringArray names;
        names.addTokens (row.choices, "|", "");
        auto i = names.indexOf (text);
        // An exact match is tried first, then a case-insensitive one, so "eb" still finds "Eb".
        if (i < 0)
            i = names.indexOf (text, true);
        if (i >= 0)
            return clampToRow (row, row.minValue + (float)i);
        // Switch rows also take on/off words and numbers, so "yes" or "1" works on an "Off|On"
        // row.
        if (isSwitchRow (row) && readSwitchWord (text, v))
            return v;
        return row.defaultValue;
    }

    bool ok = false;
    if (isCcRow (row))
    {
        if (text.equalsIgnoreCase ("Off"))
            return clampToRow (row, -1.0f);
        // The "CC" prefix is matched ignoring case: "cc 74" leaves " 74", which parseNumber trims
        // and reads as 74.
        ok = parseNumber (text.startsWithIgnoreCase ("CC") ? text.substring (2) : text, v);
    }
    else if (row.id == "session" && text.equalsIgnoreCase ("Endless"))
        return 0.0f;
    else if (row.id == "breath" && text.equalsIgnoreCase ("Off"))
        return 0.0f;
    else if (row.id == "session")
        ok = parseWithUnit (text, " min", v);
    else if (row.id == "breath")
        ok = parseWithUnit (text, " /min", v);
    else if (row.steps > 0 || row.suffix.isNotEmpty())
        ok = parseWithUnit (text, row.suffix, v);
    else if ((ok = parseWithUnit (text, "%", v)))
        v /= 100.0f;

    if (! ok)
        return row.defaultValue;
    if (row.steps > 0)
        v = (float)roundParam (v);
    return clampToRow (row, v);
}
