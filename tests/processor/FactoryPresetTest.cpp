/*
 * Checks the presets that Presets::loadFactoryPresets produces against a table of expected names,
 * categories, enabled lanes with their roles, entry counts and global values, all in list order.
 * paramsOf flattens an entry's "params" object into ordered (id, value) pairs, and every test
 * reads those pairs in order. The testparams rows give each id's range, step count, default and
 * notInPresets flag. The last test loads each program into a HalvaneProcessor after pushing every
 * parameter to its maximum. Any parameter that the load neither sets from the file nor resets to
 * its default therefore still reads as its maximum.
 */
#include "Presets.h"
#include "TestParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
using Params = std::vector<std::pair<juce::String, double>>;

// One row per factory preset, in the order loadFactoryPresets must list them, so row i is compared
// with list entry i and with program i.
struct Expected
{
    const char* name;
    const char* category;
    // Keys are lane numbers 1 to 8. A lane absent from the map must have its l<n>_on entry at 0
    // and no other entries. The map's ascending key order is also the order the lane groups must
    // follow in the file.
    std::map<int, int> lanes; // lane -> role
    // Total size of the params object: the eight _on switches, then each enabled lane's group,
    // then the globals.
    int entries;
    // Expected global entries in any order. Exactly these must follow the lane groups; each is
    // matched by id and compared at float precision.
    Params globals;
};

// Built once, on first call, as a function-local static and returned by reference. It holds 21
// rows, which matches the 21 programs checked in the first test.
const std::vector<Expected>& expectedPresets()
{
    // Worked count for "Om Field": 8 switches, a 4-entry lane 1 group, a 4-entry lane 2 group, a
    // 6-entry lane 5 group and 7 globals give its 29 entries, as the exact list in the fourth test
    // shows.
    static const std::vector<Expected> table{
        {"First Light",
         "Ambient",
         {{1, 0}, {2, 1}, {3, 2}, {5, 4}, {6, 5}},
         40,
         {{"key", 2},
          {"scale", 2},
          {"tempo", 62},
          {"chord_beats", 16},
          {"color", 0.55},
          {"motion", 0.45},
          {"space", 0.6}}},
        {"Tape Loops",
         "Ambient",
         {{1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 2}, {6, 1}},
         58,
         {{"key", 5},
          {"scale", 4},
          {"tempo", 58},
          {"progression", 1},
          {"color", 0.3},
          {"motion", 0.3},
          {"space", 0.7}}},
        {"Slow Tide",
         "Ambient",
         {{2, 1}, {3, 3}, {5, 4}, {6, 5}},
         39,
         {{"key", 9},
          {"scale", 11},
          {"tempo", 60},
          {"chord_beats", 20},
          {"color", 0.5},
          {"motion", 0.4},
          {"space", 0.65}}},
        {"Undertow",
         "Dark Ambient",
         {{1, 0}, {2, 1}, {5, 4}, {6, 5}},
         42,
         {{"key", 0},
          {"scale", 3},
          {"tempo", 52},
          {"chord_beats", 24},
          {"tension", 0.6},
          {"color", 0.4},
          {"motion", 0.35},
          {"space", 0.75},
          {"brightness", 0.25}}},
        {"Catacomb",
         "Dark Ambient",
         {{1, 0}, {2, 1}, {3, 2}, {7, 6}},
         42,
         {{"key", 2},
          {"scale", 7},
          {"tempo", 56},
          {"chord_beats", 16},
          {"progression", 2},
          {"tension", 0.55},
          {"motion", 0.3},
          {"space", 0.7},
          {"brightness", 0.3}}},
        {"Black Lake",
         "Dark Ambient",
         {{1, 0}, {2, 1}, {5, 4}},
         36,
         {{"key", 4},
          {"scale", 8},
          {"tempo", 48},
          {"chord_beats", 32},
          {"tension", 0.7},
          {"motion", 0.3},
          {"space", 0.85},
          {"brightness", 0.2}}},
        {"Om Field",
         "Drone",
         {{1, 0}, {2, 0}, {5, 4}},
         29,
         {{"key", 0},
          {"scale", 10},
          {"tempo", 50},
          {"progression", 1},
          {"color", 0.2},
          {"motion", 0.2},
          {"space", 0.8}}},
        {"Tanpura",
         "Drone",
         {{1, 0}, {2, 1}, {3, 3}},
         38,
         {{"key", 2},
          {"scale", 0},
          {"tempo", 60},
          {"progression", 1},
          {"color", 0.1},
          {"motion", 0.15},
          {"space", 0.7}}},
        {"Monolith",
         "Drone",
         {{1, 0}, {2, 0}},
         29,
         {{"key", 11},
          {"scale", 6},
          {"tempo", 40},
          {"progression", 1},
          {"tension", 0.4},
          {"motion", 0.2},
          {"space", 0.9},
          {"brightness", 0.15}}},
        {"Night Garden",
         "Sleep",
         {{2, 1}, {5, 4}, {6, 5}},
         36,
         {{"key", 7},
          {"scale", 10},
          {"tempo", 50},
          {"chord_beats", 24},
          {"color", 0.4},
          {"motion", 0.25},
          {"space", 0.75},
          {"density", 0.35},
          {"gentle", 1},
          {"fade_in", 60},
          {"fade_out", 300},
          {"session", 45}}},
        {"Deep Sleep",
         "Sleep",
         {{1, 0}, {2, 1}},
         32,
         {{"key", 5},
          {"scale", 0},
          {"tempo", 46},
          {"chord_beats", 32},
          {"color", 0.35},
          {"motion", 0.2},
          {"space", 0.85},
          {"brightness", 0.3},
          {"density", 0.3},
          {"gentle", 1},
          {"fade_in", 90},
          {"fade_out", 300},
          {"session", 60}}},
        {"Lullaby Stars",
         "Sleep",
         {{2, 1}, {3, 2}, {4, 3}},
         40,
         {{"key", 0},
          {"scale", 4},
          {"tempo", 52},
          {"chord_beats", 16},
          {"color", 0.5},
          {"motion", 0.3},
          {"space", 0.7},
          {"density", 0.35},
          {"gentle", 1},
          {"fade_in", 45},
          {"fade_out", 240},
          {"session", 30}}},
        {"Breath Six",
         "Meditation",
         {{1, 0}, {2, 1}, {5, 4}},
         36,
         {{"key", 2},
          {"scale", 10},
          {"tempo", 60},
          {"motion", 0.3},
          {"space", 0.7},
          {"breath", 6},
          {"gentle", 1},
          {"fade_in", 30},
          {"fade_out", 90},
          {"session", 20}}},
        {"Slow Breath",
         "Meditation",
         {{2, 1}, {3, 2}, {6, 5}},
         35,
         {{"key", 9},
          {"scale", 2},
          {"tempo", 56},
          {"motion", 0.25},
          {"space", 0.75},
          {"breath", 4},
          {"gentle", 1},
          {"fade_in", 30},
          {"fade_out", 90},
          {"session", 15}}},
        {"Singing Bowls",
         "Meditation",
         {{1, 0}, {5, 4}, {8, 4}},
         42,
         {{"key", 2},
          {"scale", 10},
          {"tempo", 60},
          {"progression", 1},
          {"space", 0.85},
          {"breath", 5},
          {"gentle", 1},
          {"fade_in", 20},
          {"fade_out", 120},
          {"session", 20}}},
        {"Deep Work",
         "Focus",
         {{2, 1}, {6, 5}, {7, 6}},
         33,
         {{"key", 4},
          {"scale", 1},
          {"tempo", 70},
          {"chord_beats", 16},
          {"tension", 0.1},
          {"motion", 0.3},
          {"space", 0.5},
          {"gentle", 1}}},
        {"Study Rain",
         "Focus",
         {{2, 1}, {5, 4}, {8, 4}},
         33,
         {{"key", 10},
          {"scale", 0},
          {"tempo", 66},
          {"chord_beats", 24},
          {"tension", 0.1},
          {"motion", 0.25},
          {"brightness", 0.4},
          {"gentle", 1}}},
        {"Flow State",
         "Focus",
         {{2, 1}, {3, 3}, {6, 5}},
         33,
         {{"key", 7},
          {"scale", 5},
          {"tempo", 74},
          {"chord_beats", 16},
          {"tension", 0.15},
          {"motion", 0.3},
          {"space", 0.4}}},
        {"Orbiting",
         "Celestial",
         {{2, 1}, {4, 3}, {5, 4}, {6, 5}},
         39,
         {{"key", 4},
          {"scale", 4},
          {"tempo", 64},
          {"chord_beats", 16},
          {"color", 0.7},
          {"motion", 0.45},
          {"space", 0.65},
          {"brightness", 0.75}}},
        {"Aurora",
         "Celestial",
         {{2, 1}, {3, 2}, {5, 4}},
         36,
         {{"key", 8},
          {"scale", 15},
          {"tempo", 58},
          {"chord_beats", 20},
          {"color", 0.8},
          {"motion", 0.4},
          {"space", 0.75},
          {"brightness", 0.7}}},
        {"Starfield",
         "Celestial",
         {{1, 0}, {4, 3}, {5, 4}, {8, 4}},
         43,
         {{"key", 0},
          {"scale", 14},
          {"tempo", 60},
          {"chord_beats", 24},
          {"progression", 1},
          {"motion", 0.35},
          {"space", 0.7},
          {"brightness", 0.8}}},
    };
    return table;
}

// Returns the entry's "params" properties as (id, double) pairs, in the order the dynamic object
// holds them. The tests treat that order as the file order.
Params paramsOf (const PresetEntry& entry)
{
    Params result;

    // When "params" is missing or is not an object, getDynamicObject gives null and the result
    // stays empty. A later size check then fails rather than reading past the end.
    if (auto* object = entry.data["params"].getDynamicObject())
        for (const auto& property : object->getProperties())
            result.emplace_back (property.name.toString(), (double)property.value);

    return result;
}

// Fills a new list on each call, so no test sees another test's copy.
std::vector<PresetEntry> factoryPresets()
{
    std::vector<PresetEntry> list;
    Presets::loadFactoryPresets (list);
    return list;
}

// Ids no factory preset may hold: seed, fade_cc7 and humanize exactly, and any id ending in
// _vel_rand, _prob or _eu_rot, so "l3_prob" matches as well.
bool isExcludedFromFactoryPresets (const juce::String& id)
{
    return id == "seed" || id == "fade_cc7" || id == "humanize" || id.endsWith ("_vel_rand") || id.endsWith ("_prob") ||
           id.endsWith ("_eu_rot");
}
} // namespace

TEST (FactoryPresets, AreListedInFileOrderWithTheirNamesAndCategories)
{
    const auto list = factoryPresets();
    const auto& expected = expectedPresets();
    ASSERT_EQ (list.size(), expected.size());

    for (size_t i = 0; i < list.size(); ++i)
    {
        // Names the failing preset in every assertion message inside the loop.
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (list[i].name, expected[i].name);
        EXPECT_EQ (list[i].category, expected[i].category);
        // A factory entry must be flagged as such and carry an empty source.
        EXPECT_TRUE (list[i].isFactory);
        EXPECT_TRUE (list[i].source.isEmpty());
        // programName must index the same list, so program i names row i.
        EXPECT_EQ (Presets::programName (list, (int)i), expected[i].name);
    }

    // Starts at -1 so the test can see that findPresetResource writes the size.
    int size = -1;
    // The resource is found under its underscore name; the dotted file name is not, as the loop
    // below requires.
    EXPECT_NE (findPresetResource ("p07_om_field_json", size), nullptr);
    EXPECT_GT (size, 0);

    // Null, empty, the dotted file name and an unknown name must each give null and set the size
    // to 0.
    for (const char* missing : {(const char*)nullptr, "", "p07_om_field.json", "nothing"})
    {
        size = -1;
        EXPECT_EQ (findPresetResource (missing, size), nullptr);
        EXPECT_EQ (size, 0);
    }

    // Any index outside 0..20, such as -1 or 21, must name "Init" rather than fail.
    EXPECT_EQ (Presets::numPrograms (list), 21);
    EXPECT_EQ (Presets::programName (list, -1), "Init");
    EXPECT_EQ (Presets::programName (list, 21), "Init");
}

TEST (FactoryPresets, HoldTheirLanesGlobalsAndEntryCountsInFileOrder)
{
    const auto list = factoryPresets();
    const auto& expected = expectedPresets();
    ASSERT_EQ (list.size(), expected.size());

    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& want = expected[i];
        SCOPED_TRACE (want.name);
        const auto params = paramsOf (list[i]);
        // ASSERT stops this preset here, so the fixed indexing below never runs on a list of the
        // wrong size.
        ASSERT_EQ ((int)params.size(), want.entries);

        size_t at = 0;

        // The first eight entries are l1_on to l8_on in order: 1 for a lane in the table and 0 for
        // any other.
        for (int lane = 1; lane <= 8; ++lane, ++at)
        {
            EXPECT_EQ (params[at].first, "l" + juce::String (lane) + "_on");
            EXPECT_EQ (params[at].second, want.lanes.count (lane) ? 1.0 : 0.0);
        }

        // One group follows per enabled lane, in ascending lane order. Each group starts with
        // role, then channel equal to the lane number, then any further entries sharing the
        // "l<n>_" prefix.
        for (const auto& [lane, role] : want.lanes)
        {
            const auto prefix = "l" + juce::String (lane) + "_";
            // Both role and channel must exist before they are read at at and at + 1.
            ASSERT_LT (at + 1, params.size());
            EXPECT_EQ (params[at].first, prefix + "role");
            EXPECT_EQ (params[at].second, role);
            EXPECT_EQ (params[at + 1].first, prefix + "channel");
            EXPECT_EQ (params[at + 1].second, lane);

            // Skips the group's remaining entries. It stops at the first id without this lane's
            // prefix, which is either the next lane's role or the first global.
            for (at += 2; at < params.size() && params[at].first.startsWith (prefix); ++at)
            {
            }
        }

        // Whatever follows the last lane group counts as global.
        const Params globals (params.begin() + (std::ptrdiff_t)at, params.end());
        // An equal count, with each expected id found below, means there is nothing extra and
        // nothing missing. Duplicate ids are rejected in the next test.
        ASSERT_EQ (globals.size(), want.globals.size()) << "every entry after the lane groups is a global one";

        for (const auto& [id, value] : want.globals)
        {
            const auto found = std::find_if (globals.begin(), globals.end(),
                                             [&wantedId = id] (const auto& p) { return p.first == wantedId; });
            ASSERT_NE (found, globals.end()) << id;
            // Compared as float, so a table value like 0.55 matches the parsed double within float
            // precision.
            EXPECT_FLOAT_EQ ((float)found->second, (float)value) << id;
        }
    }
}

// Every entry of every preset must name a known parameter that presets may hold. Its value must be
// finite, inside the row's range and whole when the row is stepped. Lane entries are allowed only
// for enabled lanes, and no id may appear twice.
TEST (FactoryPresets, UseOnlyKnownPresetIdsWithLegalValues)
{
    for (const auto& preset : factoryPresets())
    {
        SCOPED_TRACE (preset.name);
        const auto params = paramsOf (preset);

        for (const auto& [id, value] : params)
        {
            // Null for an id the parameter table does not know; the ASSERT then ends this preset.
            const auto* row = testparams::find (id);
            ASSERT_NE (row, nullptr) << id;
            EXPECT_FALSE (row->notInPresets) << id;
            EXPECT_FALSE (isExcludedFromFactoryPresets (id)) << id;
            EXPECT_TRUE (std::isfinite (value)) << id;
            EXPECT_GE (value, row->minValue) << id;
            EXPECT_LE (value, row->maxValue) << id;

            // A stepped row takes only whole values: scale 10 passes, 10.5 would not.
            if (row->steps > 0)
            {
                EXPECT_EQ (value, std::round (value)) << id;
            }

            // Nothing for a lane the preset leaves off, beyond switching it off.
            if (id.startsWith ("l") && ! id.endsWith ("_on"))
            {
                // Example: "l5_echo_time" gives "l5" + "_on" = "l5_on", which must exist and be 1.
                const auto onId = id.upToFirstOccurrenceOf ("_", false, false) + "_on";
                const auto on =
                    std::find_if (params.begin(), params.end(), [&] (const auto& p) { return p.first == onId; });
                ASSERT_NE (on, params.end());
                EXPECT_EQ (on->second, 1.0) << id;
            }
        }

        // Pairwise check for duplicate ids, quadratic but over at most a few dozen entries.
        for (size_t a = 0; a < params.size(); ++a)
            for (size_t b = a + 1; b < params.size(); ++b)
                EXPECT_NE (params[a].first, params[b].first);
    }
}

TEST (FactoryPresets, OmFieldAndBreathSixHoldExactlyTheirPublishedEntries)
{
    // Lane 5 here carries echoes, echo_time and velocity beyond role, channel and density; Breath
    // Six's lane 2 carries voices and the cc entries.
    const Params omField{
        {"l1_on", 1},          {"l2_on", 1},          {"l3_on", 0},      {"l4_on", 0},         {"l5_on", 1},
        {"l6_on", 0},          {"l7_on", 0},          {"l8_on", 0},      {"l1_role", 0},       {"l1_channel", 1},
        {"l1_density", 0.75},  {"l1_octave", -1},     {"l2_role", 0},    {"l2_channel", 2},    {"l2_density", 0.4},
        {"l2_octave", 0},      {"l5_role", 4},        {"l5_channel", 5}, {"l5_density", 0.12}, {"l5_echoes", 3},
        {"l5_echo_time", 2.0}, {"l5_velocity", 0.35}, {"key", 0},        {"scale", 10},        {"tempo", 50},
        {"progression", 1},    {"color", 0.2},        {"motion", 0.2},   {"space", 0.8}};
    const Params breathSix{{"l1_on", 1},          {"l2_on", 1},          {"l3_on", 0},        {"l4_on", 0},
                           {"l5_on", 1},          {"l6_on", 0},          {"l7_on", 0},        {"l8_on", 0},
                           {"l1_role", 0},        {"l1_channel", 1},     {"l1_density", 0.5}, {"l1_octave", -1},
                           {"l1_velocity", 0.45}, {"l2_role", 1},        {"l2_channel", 2},   {"l2_voices", 4},
                           {"l2_density", 0.45},  {"l2_cc", 2},          {"l2_cc_shape", 2},  {"l2_cc_depth", 0.8},
                           {"l2_cc_center", 0.5}, {"l5_role", 4},        {"l5_channel", 5},   {"l5_density", 0.15},
                           {"l5_echoes", 2},      {"l5_velocity", 0.35}, {"key", 2},          {"scale", 10},
                           {"tempo", 60},         {"breath", 6},         {"gentle", 1},       {"session", 20},
                           {"fade_in", 30},       {"fade_out", 90},      {"motion", 0.3},     {"space", 0.7}};

    const auto list = factoryPresets();
    // Indices 6 and 12 are Om Field and Breath Six in table order.
    ASSERT_EQ (list.size(), 21u);
    // Vector equality compares ids, values and order exactly, so a reordered or rounded entry
    // fails.
    EXPECT_EQ (paramsOf (list[6]), omField);
    EXPECT_EQ (paramsOf (list[12]), breathSix);
}

TEST (FactoryPresets, EachLoadsItsFileValuesAndDefaultsAndLeavesOtherParametersAlone)
{
    HalvaneProcessor processor;
    const auto list = factoryPresets();
    // The processor may offer more programs than the list, but never fewer.
    ASSERT_GE (processor.getNumPrograms(), (int)list.size());

    for (int program = 0; program < (int)list.size(); ++program)
    {
        const auto& preset = list[(size_t)program];
        SCOPED_TRACE (preset.name);

        // Move every parameter off its default first, so one the load skips shows.
        for (const auto& row : testparams::rows())
            processor.setParameterValue (row.id, row.maxValue);

        // Loads by index, so program i must load list entry i, as the name check shows.
        processor.loadProgram (program);
        EXPECT_EQ (processor.getCurrentProgram(), program);
        EXPECT_EQ (processor.getPresetName(), preset.name);

        const auto params = paramsOf (preset);

        for (const auto& row : testparams::rows())
        {
            const auto inFile =
                std::find_if (params.begin(), params.end(), [&] (const auto& p) { return p.first == row.id; });
            // A notInPresets row must keep the maximum set above, since loading must not touch it.
            // A row in the file must take the file value, and any other row must return to its
            // default. For example, Om Field holds no "tension", so tension must read its default
            // while tempo reads 50.
            const auto want = row.notInPresets         ? row.maxValue
                              : inFile != params.end() ? (float)inFile->second
                                                       : row.defaultValue;
            // Tolerance scales with the row's span: a range of 0 to 1 allows 0.0001.
            EXPECT_NEAR (testsupport::plainValue (processor, row.id.toRawUTF8()), want,
                         1.0e-4f * (row.maxValue - row.minValue))
                << row.id;
        }
    }
}
