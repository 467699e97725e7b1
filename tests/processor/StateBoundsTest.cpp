// States flooded with character references, at the reader's bounds and one past them, restored
// while the plug-in plays as a host restores them from a thread of its own; and the largest
// state the writer writes, read back at those bounds.

#include "PluginState.h"
#include "ProcessorHarness.h"
#include "ReturnsWithinBound.h"
#include "TestParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
const std::string unicodeReference = "&#1114111;"; // U+10FFFF: the longest reference the writer writes
const std::string ltReference = "&lt;";

std::string repeated (const std::string& piece, int count)
{
    std::string text;

    for (int i = 0; i < count; ++i)
        text += piece;

    return text;
}

juce::String repeatedCharacter (juce::juce_wchar c, int count)
{
    return juce::String::repeatedString (juce::String::charToString (c), count);
}

// A playing state at a tempo of 120: its name, further attributes of the root, and entries
// after run and tempo.
std::string stateText (const std::string& name, const std::string& rootAttributes = {}, const std::string& entries = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Halvane presetName=\"" + name + "\" program=\"3\"" +
           rootAttributes + "><PARAM id=\"run\" value=\"1\"/><PARAM id=\"tempo\" value=\"120\"/>" + entries +
           "</Halvane>";
}

// The same text with blanks before its end up to this many bytes.
std::string paddedTo (const std::string& text, int numBytes)
{
    const std::string end = "</Halvane>";
    return text.substr (0, text.size() - end.size()) + std::string ((size_t)numBytes - text.size(), ' ') + end;
}

// As the writer frames it: the header, the text and a zero byte.
juce::MemoryBlock stateBlock (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int)text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The eight lane devices as the writer writes them at their longest.
std::string longestPorts()
{
    const auto line = repeated (unicodeReference, PluginState::maxPortIdLength);
    auto ports = line;

    for (int lane = 1; lane < numLanes; ++lane)
        ports += "&#10;" + line;

    return ports;
}

struct FloodCase
{
    std::string name;
    juce::MemoryBlock block;
    bool accepted;
    juce::String restoredName; // the name an accepted state gives
};

std::vector<FloodCase> floodCases()
{
    constexpr int atBound = PluginState::maxValueReferences;
    std::vector<FloodCase> cases;

    for (const auto& [reference, character] :
         {std::pair (unicodeReference, (juce::juce_wchar)0x10ffff), std::pair (ltReference, (juce::juce_wchar)'<')})
    {
        const auto cutName = repeatedCharacter (character, PluginState::maxNameLength);

        for (const auto count : {atBound, atBound + 1})
        {
            const auto flood = repeated (reference, count);
            const auto what = " of " + std::to_string (count) + " x " + reference;
            const bool accepted = count == atBound;
            // Earlier versions wrote names of any length: a name is cut, never refused.
            cases.push_back ({"name" + what, stateBlock (stateText (flood)), true, cutName});
            cases.push_back ({"parameter value" + what,
                              stateBlock (stateText ("Flood", {}, "<PARAM id=\"space\" value=\"" + flood + "\"/>")),
                              accepted, "Flood"});
            cases.push_back ({"attribute of another entry" + what,
                              stateBlock (stateText ("Flood", {}, "<note text=\"" + flood + "\"/>")), accepted,
                              "Flood"});
        }
    }

    // The name and the devices at their longest hold every reference a state may hold.
    const auto longestName = repeated (unicodeReference, PluginState::maxNameLength);
    const auto mostReferences = stateText (longestName, " ports=\"" + longestPorts() + "\"");
    const auto longestValue = std::string ((size_t)PluginState::maxValueBytes, 'n');
    const auto nameOfN = repeatedCharacter ('n', PluginState::maxNameLength);
    const auto longName = repeatedCharacter (0x10ffff, PluginState::maxNameLength);

    cases.push_back ({"as many references as a state may hold", stateBlock (mostReferences), true, longName});
    cases.push_back (
        {"one reference more than a state may hold",
         stateBlock (stateText (longestName, " ports=\"" + longestPorts() + "\"", "<note text=\"&lt;\"/>")),
         false,
         {}});
    cases.push_back ({"value as long as a value may be",
                      stateBlock (stateText ("Flood", " ports=\"" + longestValue + "\"")), true, "Flood"});
    cases.push_back (
        {"value a byte longer", stateBlock (stateText ("Flood", " ports=\"" + longestValue + "n\"")), false, {}});
    cases.push_back ({"a name as long", stateBlock (stateText (longestValue)), true, nameOfN});
    cases.push_back ({"text as long as a state may be",
                      stateBlock (paddedTo (mostReferences, PluginState::maxStateTextBytes)), true, longName});
    cases.push_back (
        {"text a byte longer", stateBlock (paddedTo (mostReferences, PluginState::maxStateTextBytes + 1)), false, {}});
    cases.push_back ({"a million bytes of U+10FFFF references in the name",
                      stateBlock (stateText (repeated (unicodeReference, 100000))), true, longName});
    cases.push_back ({"four million bytes of '<' references in the name",
                      stateBlock (stateText (repeated (ltReference, 1000000))), true,
                      repeatedCharacter ('<', PluginState::maxNameLength)});
    cases.push_back (
        {"a name of 20,000 emoji as UTF-8, with the devices at their longest",
         stateBlock (stateText (repeated ("\xf0\x9f\x8c\x8a", 20000), " ports=\"" + longestPorts() + "\"")), true,
         repeatedCharacter (0x1f30a, PluginState::maxNameLength)});
    cases.push_back ({"references past the cut of a name still checked",
                      stateBlock (stateText (repeated ("n", PluginState::maxNameLength) + "&bogus;")),
                      false,
                      {}});
    cases.push_back ({"a second name held to the bounds of any value",
                      stateBlock (stateText ("first", " presetName=\"" + repeated (ltReference, atBound + 1) + "\"")),
                      false,
                      {}});
    cases.push_back ({"a block past what any version wrote",
                      stateBlock (stateText (repeated ("n", PluginState::maxBlockBytes))),
                      false,
                      {}});
    return cases;
}
} // namespace

// Each state returns, the plug-in plays on through it, and the state it saves next reads back
// with what the flood set or, past the bounds, with everything as it was.
TEST (StateBounds, ReferenceFloodsReadAtTheBoundsAndAreRefusedPastThem)
{
    testsupport::Harness h;
    h.set ("run", 1);

    for (const auto& testCase : floodCases())
    {
        SCOPED_TRACE (testCase.name);
        h.set ("tempo", 131.0f);
        h.processor.setPresetName ("before");
        h.runSeconds (1.0);

        testsupport::runWithinBound (testCase.name, [&h, &b = testCase.block]
                                     { h.processor.setStateInformation (b.getData(), (int)b.getSize()); });

        const auto tempo = testCase.accepted ? 120.0f : 131.0f;
        const auto name = testCase.accepted ? testCase.restoredName : juce::String ("before");
        EXPECT_EQ (testsupport::plainValue (h.processor, "tempo"), tempo);
        EXPECT_EQ (h.processor.getPresetName(), name);

        // Played until the next note, which a sparse program may hold back for a while.
        const auto notesBefore = h.noteOns().size();
        for (int i = 0; i < 60 && h.noteOns().size() == notesBefore; ++i)
            h.runSeconds (0.5);
        EXPECT_GT (h.noteOns().size(), notesBefore) << "still playing";

        juce::MemoryBlock saved;
        h.processor.getStateInformation (saved);
        testparams::Processor reader;
        PluginState::Extras extras;
        ASSERT_TRUE (PluginState::read (reader.parameters, saved.getData(), (int)saved.getSize(), extras));
        EXPECT_EQ (reader.value ("tempo"), tempo);
        EXPECT_EQ (extras.presetName, name);
    }
}

// Every parameter at a value of many digits, the longest name of the longest characters and
// the eight longest devices: the state reaches the reader's reference bound exactly, stays
// within its other bounds, and a fresh instance restores it whole and saves the same bytes.
TEST (StateBounds, LargestStateWeWriteReadsBackInAFreshInstance)
{
    testsupport::Harness source;

    for (const auto& row : testparams::rows())
        source.set (row.id.toRawUTF8(), row.minValue + (row.maxValue - row.minValue) / 3.0f);

    // Longer than a restore keeps: the writer cuts it.
    source.processor.setPresetName (repeatedCharacter (0x10ffff, PluginState::maxNameLength + 44));
    const auto longestDevice = repeatedCharacter (0x10ffff, PluginState::maxPortIdLength);

    for (int lane = 0; lane < numLanes; ++lane)
        source.processor.directMidi.setPortName (lane, longestDevice);

    juce::MemoryBlock saved;
    source.processor.getStateInformation (saved);
    const std::string text (static_cast<const char*> (saved.getData()) + 8, saved.getSize() - 9);
    EXPECT_LE ((int)saved.getSize(), PluginState::maxBlockBytes);
    EXPECT_EQ (std::count (text.begin(), text.end(), '&'), PluginState::maxStateReferences);

    testsupport::Harness restored;
    restored.processor.setStateInformation (saved.getData(), (int)saved.getSize());
    EXPECT_EQ (restored.processor.getPresetName(), repeatedCharacter (0x10ffff, PluginState::maxNameLength));

    for (const auto& row : testparams::rows())
        EXPECT_EQ (testsupport::plainValue (restored.processor, row.id.toRawUTF8()),
                   testsupport::plainValue (source.processor, row.id.toRawUTF8()))
            << row.id;

    juce::MemoryBlock again;
    restored.processor.getStateInformation (again);
    EXPECT_TRUE (again == saved) << "name, program, devices and values all restored";
}
