/*
 * Builds the table of parameter rows once. It first adds the global rows in a fixed order, then
 * the same set of rows for each lane. Lane ids and names are prefixed by the lane number, and some
 * lane defaults come from per-lane default records. Each row's index in the vector is its
 * parameter index, so the order of the push_back and add calls is the order ParamSnapshot's id
 * lists must follow. Scale and role choice lists are joined from their tables with "|", and
 * indexOfSpec finds a row by linear search.
 */
#include "ParameterTable.h"

#include "EngineRecords.h"
#include "Harmony.h"

// Per-lane defaults are indexed by lane - 1 for lanes 1 to numLanes. This check ties their count
// to numLanes at compile time.
static_assert (ranges::numDefaultLanes == numLanes);

namespace
{
const char* const offOn = "Off|On";

// The choices, unit and notInPresets flag default to none, none and false.
ParamSpec row (const char* id, const char* name, int32_t steps, float minValue, float maxValue, float defaultValue,
               const juce::String& choices = {}, const char* suffix = "", bool notInPresets = false)
{
    return {id, name, steps, minValue, maxValue, defaultValue, choices, suffix, notInPresets};
}

void appendGlobalRows (std::vector<ParamSpec>& t)
{
    const auto numScales = (int32_t)tq::halvane::scaleTable().size();
    // Marks rows with notInPresets set: play state, clock source, level, tuning, preview, clock
    // output and link.
    const bool fixed = true; // notInPresets

    // Two-state choice rows always use 2 steps from 0 to 1, which is the pattern isSwitchRow tests
    // for.
    t.push_back (row ("run", "Play", 2, 0, 1, 0, "Stopped|Playing", "", fixed));
    t.push_back (row ("clock", "Clock", 2, 0, 1, 1, "Free|Host", "", fixed));
    t.push_back (row ("run_stopped", "Play With Host Stopped", 2, 0, 1, 1, offOn, "", fixed));
    t.push_back (row ("tempo", "Tempo", 0, ranges::tempo.minValue, ranges::tempo.maxValue, ranges::tempo.defaultValue,
                      {}, " BPM"));
    // A choice row's steps equal its number of names: 12 keys from 0 to 11, with default 2, which
    // is "D".
    t.push_back (row ("key", "Key", 12, 0, 11, 2, "C|C#|D|Eb|E|F|F#|G|Ab|A|Bb|B"));
    // The scale count comes from the scale table, so the steps and the name list stay the same
    // length.
    t.push_back (row ("scale", "Scale", numScales, 0, (float)(numScales - 1), 2, scaleChoiceList()));
    t.push_back (row ("density", "Density", 0, 0, 1, 0.5f));
    t.push_back (row ("motion", "Motion", 0, 0, 1, 0.5f));
    t.push_back (row ("space", "Space", 0, 0, 1, 0.5f));
    t.push_back (row ("brightness", "Brightness", 0, 0, 1, 0.5f));
    t.push_back (row ("tension", "Tension", 0, 0, 1, 0.2f));
    t.push_back (row ("chord_beats", "Chord Length", ranges::chordBeats.wholeSteps(), ranges::chordBeats.minValue,
                      ranges::chordBeats.maxValue, ranges::chordBeats.defaultValue, {}, " beats"));
    t.push_back (row ("color", "Chord Color", 0, 0, 1, 0.5f));
    t.push_back (row ("progression", "Progression", 3, 0, 2, 0, "Slow walk|Drone|Two chords"));
    // Variation is a stepped row from 1 to 9999 rather than a choice, so it shows as a plain
    // number.
    t.push_back (row ("seed", "Variation", 9999, 1, 9999, 1));
    t.push_back (row ("breath", "Breathing", ranges::breath.wholeSteps(), ranges::breath.minValue,
                      ranges::breath.maxValue, ranges::breath.defaultValue, {}, " /min"));
    // 121 steps cover 0 to 120 minutes, and valueToText shows 0 as "Endless".
    t.push_back (row ("session", "Session", 121, 0, 120, 0, {}, " min"));
    // Zero steps makes the fades continuous, in seconds.
    t.push_back (row ("fade_in", "Fade In", 0, 0, 120, 20, {}, " s"));
    t.push_back (row ("fade_out", "Fade Out", 0, 0, 300, 60, {}, " s"));
    t.push_back (row ("gentle", "Gentle", 2, 0, 1, 0, offOn));
    t.push_back (row ("fade_cc7", "Fade With CC7", 2, 0, 1, 1, offOn));
    t.push_back (row ("humanize", "Humanize", 0, ranges::humanize.minValue, ranges::humanize.maxValue,
                      ranges::humanize.defaultValue, {}, " ms"));
    t.push_back (row ("level", "Level", 0, 0, 1, 0.85f, {}, "", fixed));
    t.push_back (row ("ref_pitch", "Reference Pitch", 0, 415, 466, 440, {}, " Hz", fixed));
    t.push_back (row ("tune_bend", "Tune By Pitch Bend", 2, 0, 1, 0, offOn, "", fixed));
    // The choice index runs from 0 to 4, and its names are the semitone counts that
    // bendRangeSemitones maps it to.
    t.push_back (row ("bend_range", "Synth Bend Range", 5, 0, 4, 0, "2|3|12|24|48", "", fixed));
    t.push_back (row ("preview", "Preview Sound", 2, 0, 1, 1, offOn, "", fixed));
    t.push_back (row ("preview_vol", "Preview Volume", 0, 0, 1, 0.6f, {}, "", fixed));
    t.push_back (row ("preview_rev", "Preview Reverb", 0, 0, 1, 0.6f, {}, "", fixed));
    t.push_back (row ("clock_out", "MIDI Clock Out", 2, 0, 1, 0, offOn, "", fixed));
    t.push_back (row ("link", "Link", 3, 0, 2, 0, "Off|Lead|Follow", "", fixed));
}

void appendLaneRows (std::vector<ParamSpec>& t, int lane)
{
    // d is this lane's default record. Lanes count from 1.
    const auto& d = ranges::laneDefaults[lane - 1];
    // For lane 3 the prefixes are "l3_" and "Lane 3 ".
    const auto idPrefix = "l" + juce::String (lane) + "_";
    const auto namePrefix = "Lane " + juce::String (lane) + " ";

    // No lane row sets notInPresets.
    auto add = [&] (const char* suffix, const char* name, int32_t steps, float minValue, float maxValue,
                    float defaultValue, const juce::String& choices = {}, const char* unit = "")
    {
        t.push_back (
            {idPrefix + suffix, namePrefix + name, steps, minValue, maxValue, defaultValue, choices, unit, false});
    };

    add ("on", "On", 2, 0, 1, d.on ? 1.0f : 0.0f, offOn);
    add ("role", "Role", numRoles, 0, numRoles - 1, (float)d.role, roleChoiceList());
    add ("channel", "Channel", 16, 1, 16, (float)d.channel);
    // Seven steps from -3 to 3; valueToText shows positive octaves with "+".
    add ("octave", "Octave", 7, -3, 3, 0);
    // Semitones from 4 to 48, which is 45 steps.
    add ("range", "Range", 45, 4, 48, 19, {}, " st");
    add ("density", "Density", 0, 0, 1, d.density);
    add ("length", "Length", 0, 0, 1, 0.5f);
    add ("velocity", "Velocity", 0, 0, 1, 0.6f);
    add ("vel_rand", "Velocity Random", 0, 0, 1, 0.25f);
    add ("prob", "Probability", 0, 0, 1, 1);
    add ("loop", "Loop", 2, 0, 1, d.loop ? 1.0f : 0.0f, offOn);
    add ("loop_beats", "Loop Length", ranges::loopBeats.wholeSteps(), ranges::loopBeats.minValue,
         ranges::loopBeats.maxValue, d.loopBeats, {}, " beats");
    add ("mutate", "Mutate", 0, 0, 1, 0.15f);
    add ("rate", "Rate", ranges::numRates, 0, (float)(ranges::numRates - 1), (float)ranges::defaultRate,
         "2|1|1/2|1/4|1/8");
    add ("eu_steps", "Euclid Steps", 32, 1, 32, 8);
    // Pulses run from 0 to 32 (33 steps), so 0 is allowed; rotation runs from 0 to 31 (32 steps).
    add ("eu_pulses", "Euclid Pulses", 33, 0, 32, 0);
    add ("eu_rot", "Euclid Rotate", 32, 0, 31, 0);
    add ("arp", "Arp Pattern", 4, 0, 3, 2, "Up|Down|Up-down|Random");
    add ("echoes", "Echoes", ranges::echoes.wholeSteps(), ranges::echoes.minValue, ranges::echoes.maxValue,
         (float)d.echoes);
    add ("echo_time", "Echo Time", 0, ranges::echoTime.minValue, ranges::echoTime.maxValue,
         ranges::echoTime.defaultValue, {}, " beats");
    add ("echo_decay", "Echo Decay", 0, 0, 0.95f, 0.55f);
    add ("follow", "Follow", 3, 0, 2, 0, "Chord|Scale|Root");
    add ("voices", "Voices", ranges::voices.wholeSteps(), ranges::voices.minValue, ranges::voices.maxValue,
         ranges::voices.defaultValue);
    // 129 steps from -1 to 127, where -1 shows as "Off".
    add ("cc", "CC Number", 129, -1, 127, -1);
    add ("cc_shape", "CC Shape", 4, 0, 3, 0, "Sine|Drift|Breath|Swell");
    add ("cc_beats", "CC Period", 128, 1, 128, 16, {}, " beats");
    add ("cc_depth", "CC Depth", 0, 0, 1, 0.4f);
    add ("cc_center", "CC Center", 0, 0, 1, 0.5f);
    // Continuous, from 0 to 50 cents, so valueToText shows one decimal.
    add ("drift", "Drift", 0, 0, 50, 0, {}, " cents");
}

std::vector<ParamSpec> buildParamSpecs()
{
    std::vector<ParamSpec> t;
    // Reserves room for numParams rows, the global rows plus one block per lane.
    t.reserve ((size_t)numParams);
    appendGlobalRows (t);
    for (int lane = 1; lane <= numLanes; ++lane)
        appendLaneRows (t, lane);
    return t;
}
} // namespace

const std::vector<ParamSpec>& paramSpecs()
{
    // Built on first use and shared by every later call.
    static const std::vector<ParamSpec> table = buildParamSpecs();
    return table;
}

juce::String scaleChoiceList()
{
    juce::StringArray names;
    for (const auto& scale : tq::halvane::scaleTable())
        names.add (scale.name);
    return names.joinIntoString ("|");
}

juce::String roleChoiceList()
{
    juce::StringArray names;
    for (int role = 0; role < numRoles; ++role)
        names.add (roleNames[role]);
    return names.joinIntoString ("|");
}

// Walks the whole table on each call. The per-block path reads the prebuilt index table rather
// than calling this.
int indexOfSpec (const juce::String& id)
{
    const auto& specs = paramSpecs();
    for (size_t i = 0; i < specs.size(); ++i)
        if (specs[i].id == id)
            return (int)i;
    return -1;
}

// The same search for a C string; buildParamIndex uses it for the global ids.
int indexOfSpecId (const char* id) { return indexOfSpec (juce::String (id)); }
