/*
 * Checks the parameter table three ways: field by field against a hand-written copy parsed from
 * paramTableText, against the rules each kind of row must keep, and against the generator's ranges
 * and lane defaults. The lookup tests pin the positions the layout gives, which is 31 global rows
 * followed by 29 rows for each of eight lanes, 263 in all.
 */
#include "TestSupport.h"

#include "Harmony.h"
#include "ParamTableData.h"

#include <gtest/gtest.h>

namespace
{
// One written row, with its members in the order that the brace initialiser in expectedRows fills
// them, so the two must change together.
struct ExpectedRow
{
    juce::String id, name, choices, suffix;
    int steps = 0;
    float minValue = 0, maxValue = 0, defaultValue = 0;
    bool notInPresets = false;
};

std::vector<ExpectedRow> expectedRows()
{
    juce::StringArray lines;
    // The text opens with a newline, so the first line is blank and is skipped below.
    lines.addLines (paramTableText);

    std::vector<ExpectedRow> rows;
    for (const auto& line : lines)
    {
        if (line.isEmpty())
            continue;
        juce::StringArray f;
        f.addTokens (line, "\t", "");
        // Pads each row to nine fields, so any missing trailing field reads as empty.
        while (f.size() < 9)
            f.add ({});
        // The numeric fields 2 to 5 come after the strings to match the member order. A suffix
        // written as "_beats" becomes " beats", and only a last field of exactly "1" marks a row
        // as not in presets.
        rows.push_back ({f[0], f[1], f[6], f[7].replace ("_", " "), f[2].getIntValue(), f[3].getFloatValue(),
                         f[4].getFloatValue(), f[5].getFloatValue(), f[8] == "1"});
    }
    return rows;
}
} // namespace

TEST (ParamTable, EveryRowMatchesTheWrittenTable)
{
    const auto expected = expectedRows();
    const auto& specs = paramSpecs();
    // 31 global rows plus 8 lanes of 29 rows each; a row added to either table must change this
    // count.
    ASSERT_EQ (expected.size(), 263u);
    ASSERT_EQ (specs.size(), expected.size());

    for (size_t i = 0; i < specs.size(); ++i)
    {
        const auto& s = specs[i];
        const auto& e = expected[i];
        SCOPED_TRACE (("row " + juce::String ((int)i) + " " + e.id).toStdString());
        EXPECT_EQ (s.id, e.id);
        EXPECT_EQ (s.name, e.name);
        EXPECT_EQ (s.steps, e.steps);
        EXPECT_EQ (s.minValue, e.minValue);
        EXPECT_EQ (s.maxValue, e.maxValue);
        EXPECT_EQ (s.defaultValue, e.defaultValue);
        EXPECT_EQ (s.choices, e.choices);
        EXPECT_EQ (s.suffix, e.suffix);
        EXPECT_EQ (s.notInPresets, e.notInPresets);
    }
}

TEST (ParamTable, RowsKeepTheirKindRules)
{
    int notInPresets = 0;
    for (const auto& s : paramSpecs())
    {
        SCOPED_TRACE (s.id.toStdString());
        notInPresets += s.notInPresets ? 1 : 0;
        EXPECT_GE (s.defaultValue, s.minValue);
        EXPECT_LE (s.defaultValue, s.maxValue);
        // A choice row's steps and range come from its name list: "key" has 12 names, so it has 12
        // steps, min 0 and max 11.
        if (s.choices.isNotEmpty())
        {
            juce::StringArray names;
            names.addTokens (s.choices, "|", "");
            EXPECT_EQ (s.minValue, 0.0f);
            EXPECT_EQ (s.steps, names.size());
            EXPECT_EQ (s.maxValue, (float)(names.size() - 1));
        }
        else if (s.steps > 0)
        {
            // Other stepped rows count every whole value in their range: "l1_octave" runs from -3
            // to 3, which gives 7 steps. Rows with 0 steps are continuous and skip this check.
            EXPECT_EQ ((float)s.steps, s.maxValue - s.minValue + 1.0f);
        }
    }
    // These are the three play and clock switches at the top plus the nine rows from "level" to
    // "link".
    EXPECT_EQ (notInPresets, 12);
}

TEST (ParamTable, LookupsFindExactIdsOnly)
{
    // Lane n starts at 31 + 29 × (n − 1), so "l2_on" is 60 and "l8_drift" is 262. A different
    // case, a trailing space, a ninth lane and the empty id all give -1.
    const std::pair<const char*, int> cases[] = {
        {"run", 0},   {"link", 30},  {"l1_on", 31}, {"l2_on", 60}, {"l8_drift", 262},
        {"Link", -1}, {"l9_on", -1}, {"", -1},      {"link ", -1},
    };
    for (const auto& [id, index] : cases)
    {
        EXPECT_EQ (indexOfSpecId (id), index) << id;
        EXPECT_EQ (indexOfSpec (juce::String (id)), index) << id;
    }
}

TEST (ParamTable, ChoiceListsAreJoinedWithoutOuterSeparators)
{
    EXPECT_EQ (roleChoiceList(), "Drone|Pad|Melody|Arp|Cloud|Bass|Pulse");
    const auto scales = scaleChoiceList();
    EXPECT_TRUE (scales.startsWith ("Major (Ionian)|"));
    EXPECT_TRUE (scales.endsWith ("|Lydian augmented"));
    // Counts separators by the length lost when they are removed: 15 separators means 16 scale
    // names.
    EXPECT_EQ (scales.length() - scales.removeCharacters ("|").length(), 15);
}

TEST (ParamIndex, EveryEntryHoldsItsOwnRow)
{
    const auto& index = paramIndex();
    for (int i = 0; i < numParams; ++i)
        EXPECT_EQ (index[(size_t)i], i);
}

// The rows the engine's room is worked out from are the generator's ranges, and the lane
// defaults the generator's tests play are the table's.
TEST (ParamTable, RangesAndLaneDefaultsAreTheGenerators)
{
    const auto& specs = paramSpecs();
    const auto check = [&] (const char* id, const ranges::Range& r, bool checkDefault = true)
    {
        const auto& spec = specs[(size_t)indexOfSpecId (id)];
        EXPECT_EQ (spec.minValue, r.minValue) << id;
        EXPECT_EQ (spec.maxValue, r.maxValue) << id;
        if (checkDefault)
        {
            EXPECT_EQ (spec.defaultValue, r.defaultValue) << id;
        }
    };
    check ("tempo", ranges::tempo);
    check ("chord_beats", ranges::chordBeats);
    check ("humanize", ranges::humanize);
    check ("breath", ranges::breath);
    for (int lane = 1; lane <= numLanes; ++lane)
    {
        const auto prefix = "l" + std::to_string (lane) + "_";
        const auto& d = ranges::laneDefaults[lane - 1];
        // Loop length and echo count defaults differ per lane (23 for lane 1's loop, 29 for lane
        // 2's), so only their ranges are checked here, and their defaults are checked against
        // laneDefaults below.
        check ((prefix + "loop_beats").c_str(), ranges::loopBeats, false);
        check ((prefix + "echoes").c_str(), ranges::echoes, false);
        check ((prefix + "echo_time").c_str(), ranges::echoTime);
        check ((prefix + "voices").c_str(), ranges::voices);
        // The table's rate list ends at index 4, so the generator must have five rates.
        EXPECT_EQ (specs[(size_t)indexOfSpecId ((prefix + "rate").c_str())].maxValue, (float)(ranges::numRates - 1));
        const auto value = [&] (const char* suffix)
        { return specs[(size_t)indexOfSpecId ((prefix + suffix).c_str())].defaultValue; };
        EXPECT_EQ (value ("on"), d.on ? 1.0f : 0.0f);
        EXPECT_EQ (value ("role"), (float)d.role);
        EXPECT_EQ (value ("channel"), (float)d.channel);
        EXPECT_EQ (value ("density"), d.density);
        EXPECT_EQ (value ("loop"), d.loop ? 1.0f : 0.0f);
        EXPECT_EQ (value ("loop_beats"), d.loopBeats);
        EXPECT_EQ (value ("echoes"), (float)d.echoes);
    }
}
