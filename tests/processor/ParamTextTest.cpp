/*
 * Tests how valueToText turns a row's plain value into display text and how textToValue reads
 * typed text back, then checks the host parameters that HalvaneProcessor builds from the same
 * table. The round-trip test sweeps every row at its minimum, default, maximum and a point 37% up
 * its span, so a new row is covered without adding cases. The last two tests reach parameters
 * through parameterState, getParameters and setParameterValue to check their kinds, their texts,
 * and how plain values are rounded and clamped.
 */
#include "TestSupport.h"

#include "Harmony.h"

#include <gtest/gtest.h>

#include <cmath>

using testsupport::rowOf;

TEST (ValueText, ShowsEachKindOfRow)
{
    // Each case is a row id, a plain value and the exact text it must show. Choice rows show the
    // name at that index, clamped to the list's ends. Some rows show a word for one special value.
    // Unsuffixed 0-to-1 rows show whole percents.
    const struct
    {
        const char* id;
        float value;
        const char* text;
    } cases[] = {
        {"key", 2, "D"},
        {"link", 1, "Lead"},
        {"bend_range", 3, "24"},
        {"l1_rate", 2, "1/2"},
        {"l1_rate", 7, "1/8"},
        {"l1_rate", -3, "2"}, // clamped to the list
        {"l1_cc", -1, "Off"},
        {"l1_cc", 74, "CC 74"},
        {"l1_cc", 0, "CC 0"},
        {"session", 0, "Endless"},
        {"session", 30, "30 min"},
        {"breath", 0, "Off"},
        {"breath", 6, "6 /min"},
        {"l2_octave", 2, "+2"},
        {"l2_octave", 0, "0"},
        {"l2_octave", -1, "-1"},
        {"chord_beats", 16, "16 beats"},
        {"seed", 42, "42"},
        {"l1_range", 19, "19 st"},
        {"humanize", 8, "8.0 ms"},
        {"l3_echo_time", 0.75f, "0.75 beats"},
        {"l1_drift", 12.5f, "12.5 cents"},
        {"tempo", 60, "60 BPM"},
        {"ref_pitch", 440, "440 Hz"},
        {"fade_out", 60, "60 s"},
        {"density", 0.5f, "50 %"},
        {"level", 0.85f, "85 %"},
        {"l1_prob", 1, "100 %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (valueToText (rowOf (c.id), c.value), c.text) << c.id << " at " << c.value;
}

// Whatever a row shows can be typed back and gives the value shown, within the precision of
// the text, for every row of the table.
TEST (ValueText, EveryShownTextReadsBackToItsValue)
{
    // The "scale" row reads its texts from the scale table, which must be whole.
    ASSERT_EQ (tq::halvane::scaleTable().size(), 16u);

    for (const auto& row : paramSpecs())
    {
        const float span = row.maxValue - row.minValue;
        // For "tempo" (20 to 140), the 37% probe is 64.4, a value that does not fall on a round
        // step.
        for (float value : {row.minValue, row.defaultValue, row.maxValue, row.minValue + span * 0.37f})
        {
            // Stepped rows hold only whole values, so the probe is rounded first and must then
            // read back exactly.
            if (row.steps > 0)
                value = (float)roundParam (value);
            const auto text = valueToText (row, value);
            const auto back = textToValue (row, text);

            float tolerance = 0.0f;
            // Continuous rows may lose what the text drops. Percent rows lose up to half a percent
            // (0.005); "humanize" shows one decimal, so 0.05; "tempo" and the other rows above 50
            // must come back within 0.001; echo time shows two decimals, so 0.005.
            if (row.steps == 0)
                tolerance =
                    row.suffix.isEmpty() ? 0.005f : (row.maxValue > 50 ? 1e-3f : (row.maxValue > 5 ? 0.05f : 0.005f));
            EXPECT_NEAR (back, value, tolerance + 1e-6f) << row.id << " shown as \"" << text << "\"";
        }
    }
}

TEST (ValueText, ReadsWhatUsersType)
{
    // Each case is a row id, the typed text and the value it must read as. Spaces and suffixes are
    // ignored, percent rows take the number as a percent, out-of-range numbers clamp ("500" BPM
    // gives 140), and stepped rows round ("23.6" beats gives 24). Choice rows match names without
    // regard to case, so "12" on "bend_range" is the name at index 2.
    const struct
    {
        const char* id;
        const char* typed;
        float value;
    } cases[] = {
        {"density", "50", 0.5f},
        {"density", "50%", 0.5f},
        {"density", " 25 % ", 0.25f},
        {"l1_cc", "Off", -1},
        {"l1_cc", "off", -1},
        {"l1_cc", "CC 74", 74},
        {"l1_cc", "cc74", 74},
        {"l1_cc", "74", 74},
        {"session", "Endless", 0},
        {"session", "45", 45},
        {"session", "45 min", 45},
        {"breath", "Off", 0},
        {"breath", "6/min", 6},
        {"l2_octave", "+2", 2},
        {"l2_octave", "-3", -3},
        {"tempo", "72 BPM", 72},
        {"tempo", "72.5", 72.5f},
        {"tempo", "500", 140},
        {"tempo", "-4", 20},
        {"chord_beats", "24 beats", 24},
        {"chord_beats", "23.6", 24},
        {"key", "F#", 6},
        {"key", "eb", 3},
        {"l1_role", "Cloud", 4},
        {"bend_range", "12", 2},
        {"l1_rate", "1/4", 3},
        // Switches read as the framework's boolean parameter reads them.
        {"l4_on", "1", 1},
        {"l1_on", "0", 0},
        {"l4_on", "on", 1},
        {"l1_on", "OFF", 0},
        {"l4_on", "True", 1},
        {"l1_on", "false", 0},
        {"l4_on", "yes", 1},
        {"l1_on", "no", 0},
        {"l4_on", "2", 1},
        {"l1_on", "On", 1},
        {"l3_loop", "0", 0},
        {"gentle", " 1 ", 1},
        {"run", "1", 1},
        {"run", "Stopped", 0},
        {"clock", "0", 0},
        {"clock", "true", 1},
        {"key", "1", 2}, // only two-state rows read numbers and words
        {"l4_on", "maybe", 0},
        {"l1_on", "1x", 1},
        // Nonsense gives the row's default rather than the bottom of its range.
        {"tempo", "fast", 60},
        {"l1_cc", "CC x", -1},
        {"key", "H", 2},
        {"density", "", 0.5f},
        {"seed", "1e5", 1},
        {"density", "5-0", 0.5f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (textToValue (rowOf (c.id), c.typed), c.value) << c.id << " typed \"" << c.typed << "\"";
}

TEST (HostParameters, AreMadeOfTheRightKindWithTheirTexts)
{
    HalvaneProcessor p;
    auto& state = p.parameterState;

    // The cast checks each parameter's class; "key" is a choice parameter that opens at index 2.
    auto* key = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter ("key"));
    ASSERT_NE (key, nullptr);
    EXPECT_EQ (key->getIndex(), 2);

    auto* tempo = dynamic_cast<juce::AudioParameterFloat*> (state.getParameter ("tempo"));
    ASSERT_NE (tempo, nullptr);
    EXPECT_EQ (tempo->range.start, 20.0f);
    EXPECT_EQ (tempo->range.end, 140.0f);
    // The default is stored normalised, so it is mapped back to plain units before comparing it
    // with the table's 60.
    EXPECT_EQ (tempo->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (tempo)->getDefaultValue()), 60.0f);

    auto* seed = dynamic_cast<juce::AudioParameterInt*> (state.getParameter ("seed"));
    ASSERT_NE (seed, nullptr);
    EXPECT_EQ (seed->getRange().getStart(), 1);
    EXPECT_EQ (seed->getRange().getEnd(), 9999);

    auto* cc = dynamic_cast<juce::AudioParameterInt*> (state.getParameter ("l1_cc"));
    ASSERT_NE (cc, nullptr);
    EXPECT_EQ (cc->get(), -1);
    EXPECT_EQ (cc->getCurrentValueAsText(), "Off");
    // Host-typed text reads as in ReadsWhatUsersType: "CC 74" gives the normalised position of 74
    // within -1 to 127.
    EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (cc)->getValueForText ("CC 74"),
                     cc->convertTo0to1 (74.0f));

    auto* echoTime = dynamic_cast<juce::AudioParameterFloat*> (state.getParameter ("l1_echo_time"));
    ASSERT_NE (echoTime, nullptr);
    EXPECT_EQ (echoTime->range.start, 0.125f);

    auto* density = state.getParameter ("density");
    EXPECT_EQ (density->getText (density->getValue(), 0), "50 %");
    EXPECT_FLOAT_EQ (density->getValueForText ("50"), 0.5f);
    EXPECT_FLOAT_EQ (state.getParameter ("l4_on")->getValueForText ("1"), 1.0f);
    EXPECT_FLOAT_EQ (state.getParameter ("l1_on")->getValueForText ("off"), 0.0f);
    EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (key)->getValueForText ("a"),
                     key->convertTo0to1 (9.0f));

    // The counts match the table: 69 choice-list rows (13 global and 7 per lane), 92 stepped rows
    // without choices (4 global and 11 per lane), and 102 continuous rows.
    int choices = 0, ints = 0, floats = 0;
    for (auto* param : p.getParameters())
    {
        choices += dynamic_cast<juce::AudioParameterChoice*> (param) != nullptr ? 1 : 0;
        ints += dynamic_cast<juce::AudioParameterInt*> (param) != nullptr ? 1 : 0;
        floats += dynamic_cast<juce::AudioParameterFloat*> (param) != nullptr ? 1 : 0;
    }
    EXPECT_EQ (choices + ints + floats, 263);
    ASSERT_EQ (tq::halvane::scaleTable().size(), 16u);
    EXPECT_EQ (choices, 69);
    EXPECT_EQ (ints, 92);
    EXPECT_EQ (floats, 102);
}

TEST (HostParameters, SetFromPlainValuesRoundHalvesAwayFromZero)
{
    // setParameterValue takes a value in the row's own units, not a normalised one.
    HalvaneProcessor p;
    using testsupport::plainValue;

    p.setParameterValue ("key", 2.6f);
    EXPECT_EQ (plainValue (p, "key"), 3.0f);
    p.setParameterValue ("key", 2.5f); // the framework alone would round this to 2
    EXPECT_EQ (plainValue (p, "key"), 3.0f);
    p.setParameterValue ("l1_octave", -1.5f);
    EXPECT_EQ (plainValue (p, "l1_octave"), -2.0f);
    p.setParameterValue ("tempo", 999.0f);
    EXPECT_EQ (plainValue (p, "tempo"), 140.0f);
    p.setParameterValue ("density", 0.3f);
    EXPECT_NEAR (plainValue (p, "density"), 0.3f, 1e-6f);
    // NaN sets the row's default of 60 BPM rather than either end of its range.
    p.setParameterValue ("tempo", std::nanf (""));
    EXPECT_EQ (plainValue (p, "tempo"), 60.0f);

    // Snapshots every normalised value so the calls below can be shown to change nothing.
    std::vector<float> before;
    for (auto* param : p.getParameters())
        before.push_back (param->getValue());
    // Ids are matched exactly, so an unknown id and the differently cased "Key" are both ignored.
    p.setParameterValue ("no_such_id", 1.0f);
    p.setParameterValue ("Key", 5.0f);
    for (int i = 0; i < p.getParameters().size(); ++i)
        EXPECT_EQ (juce::String (p.getParameters()[i]->getValue()), juce::String (before[(size_t)i]));
}
