// Hostile state blocks and preset files, as a damaged project or a user's preset folder can
// hold them: each is refused, or read with its values clamped, and always returns.

#include "HostileInputs.h"
#include "PluginState.h"
#include "ProcessorHarness.h"
#include "ReturnsWithinBound.h"
#include "StateText.h"
#include "TestParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

namespace
{

using testsupport::runWithinBound;

// Frames text as a state block: a fixed int, then a length field, then the text bytes. The length
// field is the text's size unless lengthField gives another value, which lets a case claim more
// data than follows.
juce::MemoryBlock stateBlock (const std::string& text, std::optional<int> lengthField = {})
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (lengthField.value_or ((int)text.size()));
    out.write (text.data(), text.size());
    return out.getMemoryBlock();
}

// Writes a real state with tempo 99 through PluginState::write and returns its text, so cases can
// cut or wrap it.
std::string savedStateText()
{
    testparams::Processor source;
    source.set ("tempo", 99.0f);
    juce::MemoryBlock block;
    PluginState::write (source.parameters, {}, block);
    // Skips the eight bytes of the two leading ints and drops the block's last byte.
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

// The state header, then closing tags where a depth count that only looks for "</" sees them,
// before real nesting deep enough to overflow the parser's stack.
juce::MemoryBlock nestedBehind (const std::string& open, const std::string& close)
{
    constexpr int depth = 100000;
    const auto repeated = [] (const char* tag) { return juce::String::repeatedString (tag, depth).toStdString(); };
    // Layout: open, 100000 "</a>", close, then a root holding 100000 nested "<a>" and their
    // closes. Only a reader that skips the comment, character data or attribute value sees the
    // true depth.
    return stateBlock (open + repeated ("</a>") + close + "<Halvane>" + repeated ("<a>") + repeated ("</a>") +
                       "</Halvane>");
}

// An unknown entity whose name the framework's parser reads again as markup, where a cut
// reference runs past the end of a temporary string.
juce::MemoryBlock entityOverRead()
{
    const unsigned char bytes[] = {0x56, 0x43, 0x32, 0x21, 0x66, 0x61, 0x64, 0x56, 0x3c, 0x35, 0x3e,
                                   0x26, 0x3c, 0x35, 0x3e, 0x26, 0x23, 0x78, 0x66, 0x3b, 0x3e};
    return juce::MemoryBlock (bytes, sizeof (bytes));
}

// A preset of tempo 50 with further keys, each of another name, up to this many keys in all.
std::string keyedPreset (int numKeys)
{
    // keyedPreset (4) gives {"params": {"tempo": 50, "k2": 1, "k3": 1}}, four keys counting
    // "params" itself.
    std::string text = "{\"params\": {\"tempo\": 50";

    for (int i = 2; i < numKeys; ++i)
        text += ", \"k" + std::to_string (i) + "\": 1";

    return text + "}}";
}

const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const std::string tempoParam = "<PARAM id=\"tempo\" value=\"30\"/>";

// Wraps entries in the declaration and a Halvane root.
std::string halvane (const std::string& params) { return declaration + "<Halvane>" + params + "</Halvane>"; }

// count empty elements, each adding one element to the state.
std::string xs (int count) { return juce::String::repeatedString ("<x/>", count).toStdString(); }

// The tempo entry with further attributes up to this many in all.
std::string attributes (int count)
{
    // id and value are two attributes; the loop adds a2 up to a(count-1). So attributes (3) holds
    // id, value and a2.
    std::string entry = "<PARAM id=\"tempo\" value=\"30\"";

    for (int i = 2; i < count; ++i)
        entry += " a" + std::to_string (i) + "=\"\"";

    return entry + "/>";
}

struct StateCase
{
    const char* name;
    juce::MemoryBlock block;
    std::optional<float> tempo; // the tempo an accepted state sets; none: refused
};

struct PresetCase
{
    const char* name;
    std::string bytes;
    std::optional<float> tempo; // the tempo the listed preset loads; none: not listed
};
} // namespace

TEST (HostileInput, StateBlocksAreRefusedWholeOrReadWithSoundValues)
{
    const auto saved = savedStateText();
    // Entities defined in a document type are used in an attribute; any state with such a
    // declaration must be refused.
    const auto laughs = declaration + "<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;\">]>" +
                        "<Halvane presetName=\"&lol2;\">" + tempoParam + "</Halvane>";
    // The padding alone reaches maxBlockBytes, so markup and padding together exceed the limit.
    const auto huge = halvane (tempoParam + std::string ((size_t)PluginState::maxBlockBytes, ' '));

    // Notable outcomes: nan and values that overflow are accepted with tempo 60, while a tiny
    // value clamps to 20 and 1000.5 to 140. Text after a zero byte that ends the state is ignored.
    // The root plus the tempo entry plus maxStateElements - 2 empty elements makes exactly
    // maxStateElements and is accepted; one more is refused. Likewise, exactly
    // maxAttributesPerElement attributes pass and one more is refused.
    std::vector<StateCase> cases{
        {"empty", {}, {}},
        {"header only", stateBlock ("", 0), {}},
        {"truncated", stateBlock (saved.substr (0, saved.size() / 2)), {}},
        {"length beyond the data", stateBlock (saved.substr (0, 200), 1 << 30), {}},
        {"document type with entities", stateBlock (laughs), {}},
        {"nested without end", stateBlock (declaration + "<Halvane>" + std::string (300000, '<')), {}},
        {"nested deeper than a state",
         stateBlock (halvane (juce::String::repeatedString ("<a>", 40).toStdString())),
         {}},
        {"too large", stateBlock (huge), {}},
        {"instruction then text inside an element",
         stateBlock ("<a><?"
                     "?>b"),
         {}},
        {"instruction between blanks inside an element", stateBlock ("<a> <?x?> b</a>"), {}},
        {"instruction inside a saved state", stateBlock (halvane ("<?x?>" + tempoParam)), {}},
        {"second declaration", stateBlock (declaration + declaration + "<Halvane>" + tempoParam + "</Halvane>"), {}},
        {"cut lead byte at the end", stateBlock ("<a>\xC3"), {}},
        {"lead byte before a zero", stateBlock (std::string ("<a>\xE3\x00", 5)), {}},
        {"cut lead byte in an attribute", stateBlock ("<a b=\"\xC3"), {}},
        {"stray continuation byte", stateBlock (halvane ("<PARAM id=\"tempo\" value=\"3\x80\"/>")), {}},
        {"overlong slash", stateBlock (halvane ("\xC0\xAF" + tempoParam)), {}},
        {"zero byte before an instruction", stateBlock (std::string ("<a>\0<?x?> b</a>", 15)), {}},
        {"state ending at a zero byte before junk", stateBlock (halvane (tempoParam) + std::string ("\0<?x?>\xC3", 7)),
         30.0f},
        {"hexadecimal reference cut by the end", stateBlock ("<a>b&#X"), {}},
        {"hexadecimal reference cut in an attribute", stateBlock ("<a b=\"&#x4"), {}},
        {"reference beyond the last character", stateBlock (halvane ("<x n=\"&#x110000;\"/>" + tempoParam)), {}},
        {"complete references", stateBlock (halvane ("<x n=\"&#10;&#x41;&#13;\"/>" + tempoParam)), 30.0f},
        {"preset name with a reference beyond the last character",
         stateBlock (declaration + "<Halvane presetName=\"Bad&#2097151;&#x7FFFFFFF;\">" + tempoParam + "</Halvane>"),
         30.0f},
        {"devices with a reference beyond the last character",
         stateBlock (declaration + "<Halvane ports=\"&#2097151;\">" + tempoParam + "</Halvane>"),
         {}},
        {"second preset name with a reference beyond the last character",
         stateBlock (declaration + "<Halvane presetName=\"a\" presetName=\"&#2097151;\">" + tempoParam + "</Halvane>"),
         {}},
        {"entry's preset name with a reference beyond the last character",
         stateBlock (halvane ("<PARAM id=\"tempo\" value=\"30\" presetName=\"&#2097151;\"/>")),
         {}},
        {"not a number", stateBlock (halvane ("<PARAM id=\"tempo\" value=\"nan\"/>")), 60.0f},
        {"huge number", stateBlock (halvane ("<PARAM id=\"tempo\" value=\"1e999999\"/>")), 60.0f},
        {"exponent beyond an int", stateBlock (halvane ("<PARAM id=\"tempo\" value=\"1e8888888888\"/>")), 60.0f},
        {"negative exponent beyond an int", stateBlock (halvane ("<PARAM id=\"tempo\" value=\"1e-8888888888\"/>")),
         20.0f},
        {"number past its range", stateBlock (halvane ("<PARAM id=\"tempo\" value=\" +1000.5\"/>")), 140.0f},
        {"declaration and valid text", stateBlock (halvane ("<x n=\"note \xC3\xA9\"/>" + tempoParam)), 30.0f},
        {"comment", stateBlock (halvane (tempoParam + "<!-- note -->")), {}},
        {"unterminated comment", stateBlock (halvane (tempoParam + "<!-- note")), {}},
        {"character data", stateBlock (halvane ("<![CDATA[x]]>" + tempoParam)), {}},
        {"nested character data", stateBlock (halvane ("<![CDATA[<![CDATA[x]]>]]>" + tempoParam)), {}},
        {"text between tags", stateBlock (halvane ("x" + tempoParam)), {}},
        {"unknown entity", stateBlock (halvane ("<x n=\"&lol;\"/>" + tempoParam)), {}},
        {"entity naming markup", stateBlock (halvane ("<x n=\"&<x/>;\"/>" + tempoParam)), {}},
        {"'>' inside an attribute value", stateBlock (halvane ("<x n=\"a>b/>\"/>" + tempoParam)), 30.0f},
        {"'</' inside an attribute value", stateBlock (halvane ("<x n=\"</Halvane>\"/>" + tempoParam)), {}},
        {"self-closing tags side by side",
         stateBlock (halvane (juce::String::repeatedString ("<x />", 1000).toStdString() + tempoParam)), 30.0f},
        {"self-closing tag one level too deep", stateBlock (halvane ("<x>" + tempoParam + "</x>")), {}},
        {"closing tag of another element", stateBlock (declaration + "<Halvane>" + tempoParam + "</Other>"), {}},
        {"closing tags hidden in a comment", nestedBehind ("<!--", "-->"), {}},
        {"closing tags hidden in character data", nestedBehind ("<![CDATA[", "]]>"), {}},
        {"closing tags hidden in an attribute value", nestedBehind ("<Halvane x=\"", "\">"), {}},
        {"our own saved state", stateBlock (saved), 99.0f},
        {"as many elements as allowed", stateBlock (halvane (tempoParam + xs (PluginState::maxStateElements - 2))),
         30.0f},
        {"more elements than allowed", stateBlock (halvane (tempoParam + xs (PluginState::maxStateElements - 1))), {}},
        {"as many attributes as allowed", stateBlock (halvane (attributes (PluginState::maxAttributesPerElement))),
         30.0f},
        {"more attributes than allowed",
         stateBlock (halvane (attributes (PluginState::maxAttributesPerElement + 1))),
         {}},
    };

    // The sixteen bytes that once froze a host for ever.
    const unsigned char frozen[] = {0x56, 0x43, 0x32, 0x21, 0x08, 0x00, 0x00, 0x00,
                                    0x3c, 0x61, 0x3e, 0x3c, 0x3f, 0x3f, 0x3e, 0x62};
    // Added as raw blocks rather than built with stateBlock.
    cases.push_back ({"sixteen bytes that hung the parser", juce::MemoryBlock (frozen, sizeof (frozen)), {}});
    cases.push_back ({"entity read past its end", entityOverRead(), {}});

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        // Each case starts from a fresh target at tempo 77 and key 7, with extras named
        // "unchanged", so a refused read can be shown to change nothing.
        testparams::Processor target;
        target.set ("tempo", 77.0f);
        target.set ("key", 7.0f);
        PluginState::Extras extras;
        extras.presetName = "unchanged";
        bool accepted = false;

        // The read runs inside runWithinBound, named by the case.
        runWithinBound (testCase.name,
                        [&] {
                            accepted = PluginState::read (target.parameters, testCase.block.getData(),
                                                          (int)testCase.block.getSize(), extras);
                        });

        // The block is accepted exactly when the case gives a tempo. A refused block must leave
        // tempo at 77.
        EXPECT_EQ (accepted, testCase.tempo.has_value());
        EXPECT_EQ (target.value ("tempo"), testCase.tempo.value_or (77.0f));

        // Refusal must leave the key and the preset name untouched as well; an accepted state may
        // change them.
        if (! accepted)
        {
            EXPECT_EQ (target.value ("key"), 7.0f);
            EXPECT_EQ (extras.presetName, "unchanged");
        }
    }
}

// A host restores what its project holds while the plug-in plays, on a thread of its own: the
// worst of the blocks above return at once, and the plug-in plays on and saves a sound state.
TEST (HostileInput, PluginPlaysOnThroughTheWorstStates)
{
    testsupport::Harness h;
    // The harness plays at tempo 131 for two seconds before any state arrives, so notes are
    // already flowing.
    h.set ("tempo", 131.0f);
    h.set ("run", 1);
    h.runSeconds (2.0);

    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases{
        {"closing tags hidden in a comment", nestedBehind ("<!--", "-->")},
        {"closing tags hidden in character data", nestedBehind ("<![CDATA[", "]]>")},
        {"entity read past its end", entityOverRead()},
    };

    for (const auto& [name, block] : cases)
    {
        SCOPED_TRACE (name);
        // Each of these blocks is refused in the test above, so the playing state must be left as
        // it was.
        runWithinBound (name, [&, &b = block] { h.processor.setStateInformation (b.getData(), (int)b.getSize()); });

        const auto notesBefore = h.noteOns().size();
        h.runSeconds (10.0);
        // Ten more seconds must add notes after the refused state.
        EXPECT_GT (h.noteOns().size(), notesBefore) << "still playing";

        juce::MemoryBlock saved;
        h.processor.getStateInformation (saved);
        testparams::Processor reader;
        PluginState::Extras extras;
        // The state saved afterwards must read back and still hold tempo 131.
        EXPECT_TRUE (PluginState::read (reader.parameters, saved.getData(), (int)saved.getSize(), extras));
        EXPECT_EQ (reader.value ("tempo"), 131.0f);
    }
}

// Names and device identifiers are the user's text: whatever characters they hold, the state
// we write is read back whole, and it stays far inside the limits on its shape.
TEST (HostileInput, OurStateIsReadBackWhateverTextItHolds)
{
    // A name keeps a space for each control character.
    juce::String text, keptName;

    for (juce::juce_wchar c = 1; c < 0x80; ++c)
    {
        text += juce::String::charToString (c);
        // For example, a tab in text appears as a space in keptName, while 'A' stays 'A'.
        keptName += (c < 0x20 || c == 0x7f) ? juce::String (" ") : juce::String::charToString (c);
    }

    // Multi-byte characters appended unchanged to both strings, so the name must keep them as they
    // are.
    const juce::String others (juce::CharPointer_UTF8 ("\xc3\xa9\xe2\x80\xa8\xef\xbf\xbe\xf0\x9f\x8e\xb5"));
    text += others;
    keptName += others;

    testparams::Processor source;

    // Every parameter is at its maximum, so any value the read drops or alters shows below.
    for (const auto& row : testparams::rows())
        source.set (row.id, row.maxValue);

    PluginState::Extras saved;
    saved.presetName = text;
    // A negative program must come back unchanged.
    saved.program = -7;

    // One device per lane, padded with '<' to maxPortIdLength, so each sits at the length limit
    // and is full of markup characters.
    for (int lane = 0; lane < numLanes; ++lane)
        saved.ports.add ((text + juce::String (lane)).paddedRight ('<', PluginState::maxPortIdLength));

    juce::MemoryBlock block;
    PluginState::write (source.parameters, saved, block);

    testparams::Processor target;
    PluginState::Extras restored;
    ASSERT_TRUE (PluginState::read (target.parameters, block.getData(), (int)block.getSize(), restored));
    EXPECT_EQ (restored.presetName, keptName);
    EXPECT_EQ (restored.program, -7);

    for (const auto& row : testparams::rows())
        EXPECT_EQ (target.value (row.id), row.maxValue) << row.id;

    // Skips the eight header bytes and parses the rest with the framework, only to measure the
    // state's shape.
    const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8));
    ASSERT_NE (xml, nullptr);
    // The state's elements, counting the root, must fit four times over under maxStateElements.
    // The root's attributes must fit twice over under maxAttributesPerElement.
    EXPECT_LE ((xml->getNumChildElements() + 1) * 4, PluginState::maxStateElements);
    EXPECT_LE (xml->getNumAttributes() * 2, PluginState::maxAttributesPerElement);
}

TEST (HostileInput, PresetFilesAreSkippedOrLoadWithTheirValuesClamped)
{
    // A preset whose only parameter is tempo, with the given text as its value.
    const auto params = [] (const std::string& tempo) { return "{\"params\": {\"tempo\": " + tempo + "}}"; };

    // Tempo values beyond the range clamp to 140 or to 20, while NaN and malformed numbers keep
    // the file off the list. Latin-1 text and a cut lead byte after the closing brace still list
    // the file. Exactly maxKeys keys are listed; one more key is not.
    const std::vector<PresetCase> cases{
        {"empty", "", {}},
        {"truncated", "{\"name\": \"Cut\", \"params\": {\"tempo\": 5", {}},
        {"nested without end", std::string (200000, '['), {}},
        {"not a number", params ("NaN"), {}},
        {"too large", "{\"pad\": \"" + std::string ((size_t)Presets::maxFileBytes, 'x') + "\"}", {}},
        {"integer beyond 64 bits", params ("30000000000000000000"), 140.0f},
        {"same value with an exponent", params ("3e19"), 140.0f},
        {"negative integer beyond 64 bits", params ("-30000000000000000000"), 20.0f},
        {"exponent beyond an int", params ("1e8888888888"), 140.0f},
        {"negative exponent beyond an int", params ("1e-8888888888"), 20.0f},
        {"beyond the double range", params ("1e999"), 140.0f},
        {"second exponent after a rewritten one", params ("0e88888881e8888888881"), {}},
        {"minus sign then an exponent", params ("-e88888888888888"), {}},
        {"long digits with a scaling exponent", params ("99000000000000000000000e-21"), 99.0f},
        {"long digits with a fraction", params ("000000000000000000000000000070.25"), 70.25f},
        {"huge number inside an array before the value",
         "{\"junk\": [99999999999999999999999999, -1e99999999999], \"params\": {\"tempo\": 88}}", 88.0f},
        {"number-like text inside strings stays text",
         "{\"name\": \"99999999999999999999 \\\" 1e8888888888\", \"x\": '1e9999999999', \"params\": {\"tempo\": 45}}",
         45.0f},
        {"lone minus at the end", "{\"params\": {\"tempo\": -", {}},
        {"zero character before a long integer",
         std::string ("{\"name\": -\0\"x\": 1, \"params\": {\"tempo\": -", 40) + std::string (40, '2') + "}}",
         {}},
        {"Latin-1 text", "{\"name\": \"Caf\xE9\", \"params\": {\"tempo\": 50}}", 50.0f},
        {"cut lead byte at the end", "{\"params\": {\"tempo\": 50}} \xC3", 50.0f},
        {"fifty thousand keys", keyedPreset (50000), {}},
        {"more keys than a preset holds", keyedPreset (Presets::maxKeys + 1), {}},
        {"as many keys as allowed", keyedPreset (Presets::maxKeys), 50.0f},
        {"colons inside strings",
         "{\"name\": \"" + std::string (5000, ':') + "\", \"x\": ':::', \"params\": {\"tempo\": 50}}", 50.0f},
    };

    // A uniquely named temporary folder. The guard removes it even when an ASSERT ends the test
    // early.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("halvane-hostile-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory());
    const juce::ScopeGuard removeFolder{[&folder] { folder.deleteRecursively(); }};
    // The parameters a preset may set, passed to applyPreset for each listed file.
    const auto governed = testparams::presetParameters();

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        // Each case rewrites the same single file, so the scan sees only that case's bytes.
        ASSERT_TRUE (
            folder.getChildFile ("preset.json").replaceWithData (testCase.bytes.data(), testCase.bytes.size()));
        std::vector<PresetEntry> list;
        runWithinBound (testCase.name, [&] { Presets::scanUserPresets (list, folder); });

        // A listed file must be the only entry; a rejected file must leave the list empty.
        ASSERT_EQ (list.size(), testCase.tempo.has_value() ? 1u : 0u);

        if (list.empty())
            continue;

        testparams::Processor target;
        // applyPreset calls back once per id and value it sets. The callback requires every value
        // to be finite and stores it, so tempo can be checked afterwards.
        Presets::applyPreset (list[0], governed,
                              [&] (const juce::String& id, float value)
                              {
                                  EXPECT_TRUE (std::isfinite (value)) << id;
                                  target.set (id, value);
                              });
        EXPECT_FLOAT_EQ (target.value ("tempo"), *testCase.tempo);
    }
}

// Every parameter away from its default with a value written in all its digits, and a name
// as long as the list keeps of characters outside the basic plane: the largest preset we
// write reads back, and stays far inside the limits that keep a folder of strangers fast.
TEST (HostileInput, LargestPresetWeWriteIsListedWellInsideTheLimits)
{
    const auto governed = testparams::presetParameters();
    // maxNameLength copies of a code point above U+FFFF, each four bytes in UTF-8, which gives the
    // longest name in bytes.
    const auto name =
        juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar)0x1f3b5), Presets::maxNameLength);
    // A third has no short decimal form, so each value is written with all its digits.
    const auto value = [] (const juce::String& id) { return testparams::find (id)->defaultValue + 1.0f / 3.0f; };

    const auto text = Presets::userPresetText (name, governed, value);
    // The text must fit four times over under maxFileBytes. The parameter count plus three further
    // keys must fit three times over under maxKeys.
    EXPECT_LE (text.getNumBytesAsUTF8() * 4, (size_t)Presets::maxFileBytes);
    EXPECT_LE ((governed.size() + 3) * 3, (size_t)Presets::maxKeys);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("halvane-largest-" + juce::Uuid().toString());
    const juce::ScopeGuard removeFolder{[&folder] { folder.deleteRecursively(); }};
    // The save must report the file as written before the scan below can find it.
    ASSERT_TRUE (Presets::saveUserPreset (folder, name, governed, value).written);

    std::vector<PresetEntry> list;
    Presets::scanUserPresets (list, folder);
    ASSERT_EQ (list.size(), 1u);
    // The listed preset must hold every governed parameter, none dropped on reading.
    EXPECT_EQ (list[0].data["params"].getDynamicObject()->getProperties().size(), (int)governed.size());
}

// The inputs the fuzzers found worth keeping, each checked as the fuzzer checks it.
TEST (HostileInput, SavedFuzzInputsStaySound)
{
    // The corpus path comes from the build as HALVANE_FUZZ_CORPUS, with "state" and "preset"
    // folders read one level deep.
    const juce::File corpus (HALVANE_FUZZ_CORPUS);
    const auto stateInputs = corpus.getChildFile ("state").findChildFiles (juce::File::findFiles, false);
    const auto presetInputs = corpus.getChildFile ("preset").findChildFiles (juce::File::findFiles, false);
    // An empty folder fails here, so a wrong path cannot pass by checking nothing.
    ASSERT_FALSE (stateInputs.isEmpty()) << corpus.getFullPathName();
    ASSERT_FALSE (presetInputs.isEmpty()) << corpus.getFullPathName();

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("halvane-corpus-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory());
    const juce::ScopeGuard removeFolder{[&folder] { folder.deleteRecursively(); }};
    // Releases the state checker when the test ends, after every input has run through it.
    const juce::ScopeGuard releaseChecker{[] { hostile::releaseStateChecker(); }};

    for (const auto& file : stateInputs)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        juce::String problem;
        runWithinBound (
            file.getFileName(), [&]
            { problem = hostile::checkStateBlock (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()); });
        // An empty problem string means the checker accepted the input.
        EXPECT_EQ (problem, "") << file.getFileName();
    }

    for (const auto& file : presetInputs)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        juce::String problem;
        runWithinBound (file.getFileName(),
                        [&] {
                            // The preset checker gets the temporary folder to work in.
                            problem = hostile::checkPresetFile (static_cast<const uint8_t*> (bytes.getData()),
                                                                bytes.getSize(), folder);
                        });
        EXPECT_EQ (problem, "") << file.getFileName();
    }
}

namespace
{
// Names the framework's XML reader and value tree take as instructions, or that come close to
// the names we keep, put on the root, on an entry and as an element of their own.
struct SpecialNameCase
{
    const char* name;
    std::string rootAttributes, entryAttributes, elements;
};

std::vector<SpecialNameCase> specialNameCases()
{
    // Each case puts attributes on the root, attributes on the tempo entry, elements of its own,
    // or any mix of these. Every case must leave tempo 101, key 3, the name "Kept" and program 5
    // in force.
    return {
        {"binary data whose size is all ones, on the root", " base64:b=\"-1.\"", {}, {}},
        {"binary data of 200 million bytes, on the root", " base64:x=\"200000000.\"", {}, {}},
        {"binary data named like the preset name", " base64:presetName=\"-1.\"", {}, {}},
        {"binary data named like the program and the devices",
         " base64:program=\"200000000.\" base64:ports=\"-1.\"",
         {},
         {}},
        {"binary data on an entry", {}, " base64:b=\"-1.\"", {}},
        {"binary data named like an entry's value", {}, " base64:value=\"200000000.\"", {}},
        {"binary data named like an entry's id", {}, " base64:id=\"-1.\"", {}},
        {"binary data on an element of its own", {}, {}, "<x base64:b=\"-1.\"/><x base64:x=\"200000000.\"/>"},
        {"binary data on an entry of its own", {}, {}, "<PARAM base64:id=\"-1.\" base64:value=\"200000000.\"/>"},
        {"text content's attribute", " text=\"x\"", " text=\"x\"", "<x text=\"&lt;y&gt;\"/>"},
        {"namespaces", " xmlns:a=\"urn:a\" a:presetName=\"Other\"", " a:value=\"20\"",
         "<a:PARAM id=\"tempo\" value=\"20\"/>"},
        {"names of another case",
         " PresetName=\"Other\" PROGRAM=\"9\"",
         {},
         "<param id=\"tempo\" value=\"20\"/><PARAM ID=\"tempo\" VALUE=\"20\"/>"},
        {"the plug-in wrapper's names", " Bypass=\"1\"", {}, "<JUCEPrivateData Bypass=\"1\"/>"},
    };
}

// A playing state at a tempo of 101, key 3, program 5, named "Kept", with the case's pieces;
// its other elements come before the entries, so an entry read from one would count first.
juce::MemoryBlock stateWith (const SpecialNameCase& testCase)
{
    // The case's elements come before the run, tempo and key entries, and its entry attributes sit
    // on the tempo entry.
    const auto text = declaration + "<Halvane presetName=\"Kept\" program=\"5\"" + testCase.rootAttributes + ">" +
                      testCase.elements + "<PARAM id=\"run\" value=\"1\"/><PARAM id=\"tempo\" value=\"101\"" +
                      testCase.entryAttributes + "/><PARAM id=\"key\" value=\"3\"/></Halvane>";
    auto block = stateBlock (text);
    // Appends one zero byte after the text.
    block.append ("", 1);
    return block;
}
} // namespace

// Each state returns at once and is read without the names: the plug-in takes what the state
// holds for it, plays on, and the state it saves next reads back.
TEST (HostileInput, NamesTheFrameworkTakesAsInstructionsAreLeftUnread)
{
    testsupport::Harness h;
    h.set ("run", 1);

    for (const auto& testCase : specialNameCases())
    {
        SCOPED_TRACE (testCase.name);
        // Reset every round to tempo 131, key 7 and the name "before", so the values the state
        // brings show as changed.
        h.set ("tempo", 131.0f);
        h.set ("key", 7.0f);
        h.processor.setPresetName ("before");
        h.runSeconds (1.0);

        const auto block = stateWith (testCase);
        runWithinBound (testCase.name,
                        [&h, &block] { h.processor.setStateInformation (block.getData(), (int)block.getSize()); });

        // The state's own tempo, key, name and program must win over the reset values and over any
        // of the case's names.
        EXPECT_EQ (testsupport::plainValue (h.processor, "tempo"), 101.0f);
        EXPECT_EQ (testsupport::plainValue (h.processor, "key"), 3.0f);
        EXPECT_EQ (h.processor.getPresetName(), "Kept");
        EXPECT_EQ (h.processor.getStoredProgram(), 5);

        // Played until the next note, which a sparse program may hold back for a while.
        const auto notesBefore = h.noteOns().size();
        // Up to sixty half-second steps, thirty seconds in all, stopping at the first new note.
        for (int i = 0; i < 60 && h.noteOns().size() == notesBefore; ++i)
            h.runSeconds (0.5);
        EXPECT_GT (h.noteOns().size(), notesBefore) << "still playing";

        juce::MemoryBlock saved;
        h.processor.getStateInformation (saved);
        testparams::Processor reader;
        PluginState::Extras extras;
        // The state saved next must read back with the same tempo, name and program.
        ASSERT_TRUE (PluginState::read (reader.parameters, saved.getData(), (int)saved.getSize(), extras));
        EXPECT_EQ (reader.value ("tempo"), 101.0f);
        EXPECT_EQ (extras.presetName, "Kept");
        EXPECT_EQ (extras.program, 5);
    }
}

// The smallest state that once ended the host: a foreign root, read as one with no entries.
TEST (HostileInput, SmallestBinaryDataStateReadsAsAForeignRootWithNothingInIt)
{
    for (const std::string attribute : {"base64:b=\"-1.\"", "base64:x=\"200000000.\""})
    {
        SCOPED_TRACE (attribute);
        testparams::Processor target;
        target.set ("tempo", 77.0f);
        // The root is "a", not Halvane, and it carries only the binary-data attribute.
        const auto block = stateBlock ("<a " + attribute + "/>");
        PluginState::Extras extras;
        bool accepted = false;
        runWithinBound (
            attribute,
            [&] { accepted = PluginState::read (target.parameters, block.getData(), (int)block.getSize(), extras); });
        // Such a block is accepted, yet tempo must fall back to its default and the name to
        // "Init".
        EXPECT_TRUE (accepted);
        EXPECT_EQ (target.value ("tempo"), testparams::find ("tempo")->defaultValue);
        EXPECT_EQ (extras.presetName, "Init");
    }
}

// States earlier versions wrote with a user preset current whose file name held bytes the
// framework decodes beyond U+10FFFF ("Bad" F7 BF BF BF; GBK F7 A1 B0 A1): every parameter at
// the top of its range but the tempo, the program and a device on the first lane restore, and
// the name with U+FFFD for its broken character.
TEST (HostileInput, StatesEarlierVersionsWroteWithABrokenNameRestoreWhole)
{
    // One stored block and what it must restore: tempo, program, name and the first lane's device.
    struct OldState
    {
        const char* file;
        float tempo;
        int program;
        juce::String name, firstDevice;
    };

    const juce::String replacement = juce::String::charToString ((juce::juce_wchar)0xfffd);
    // Four blocks from the corpus's state folder; two carry no device on the first lane.
    const std::vector<OldState> states{
        {"earlier-version-9d738f5-bad-name", 101.0f, 4, "Bad" + replacement, {}},
        {"earlier-version-9d738f5-gbk-name", 103.0f, 7, replacement, {}},
        {"earlier-version-827cd04-bad-name", 103.0f, 7, "Bad" + replacement, "IAC Bus 1"},
        {"earlier-version-827cd04-gbk-name", 101.0f, 4, replacement, "IAC Bus 1"},
    };

    for (const auto& state : states)
    {
        SCOPED_TRACE (state.file);
        juce::MemoryBlock block;
        ASSERT_TRUE (
            juce::File (HALVANE_FUZZ_CORPUS).getChildFile ("state").getChildFile (state.file).loadFileAsData (block));

        testsupport::Harness h;
        h.processor.setStateInformation (block.getData(), (int)block.getSize());

        // Every parameter must read its maximum, except tempo, which reads the block's own value.
        for (const auto& row : testparams::rows())
            EXPECT_EQ (testsupport::plainValue (h.processor, row.id.toRawUTF8()),
                       row.id == "tempo" ? state.tempo : row.maxValue)
                << row.id;

        EXPECT_EQ (h.processor.getStoredProgram(), state.program);
        EXPECT_EQ (h.processor.getPresetName(), state.name);

        // Saving and reading again must keep the repaired name and the first device.
        juce::MemoryBlock saved;
        h.processor.getStateInformation (saved);
        testparams::Processor reader;
        PluginState::Extras extras;
        ASSERT_TRUE (PluginState::read (reader.parameters, saved.getData(), (int)saved.getSize(), extras));
        EXPECT_EQ (extras.presetName, state.name);
        EXPECT_EQ (extras.ports[0], state.firstDevice);
    }
}

// What the writer writes, with names and devices of any characters (lone surrogates among the
// devices), is read as the framework's own XML reader and value tree read it.
TEST (HostileInput, OurReaderReadsWhatWeWriteAsTheFrameworkDoes)
{
    // Fixed seed, so every run draws the same 200 rounds.
    juce::Random random (35);
    // Text of 0 to maxLength characters. A quarter are ASCII from 1 to 0x7f, a quarter lie in the
    // surrogate range 0xd800 to 0xdfff, and half are anywhere from 1 to 0x10ffff.
    const auto anyText = [&random] (int maxLength)
    {
        juce::String text;

        for (int i = random.nextInt (maxLength + 1); --i >= 0;)
        {
            const auto pick = random.nextInt (4);
            text += juce::String::charToString (pick == 0   ? (juce::juce_wchar) (1 + random.nextInt (0x7f))
                                                : pick == 1 ? (juce::juce_wchar) (0xd800 + random.nextInt (0x800))
                                                            : (juce::juce_wchar) (1 + random.nextInt (0x10ffff)));
        }

        return text;
    };

    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE (round);
        testparams::Processor source;

        // Each parameter takes a random value inside its range.
        for (const auto& row : testparams::rows())
            source.set (row.id, row.minValue + random.nextFloat() * (row.maxValue - row.minValue));

        PluginState::Extras saved;
        saved.presetName = anyText (300);
        // Any int, negative ones included.
        saved.program = random.nextInt();

        for (int lane = 0; lane < numLanes; ++lane)
            saved.ports.add (anyText (40).removeCharacters ("\r\n"));

        juce::MemoryBlock block;
        PluginState::write (source.parameters, saved, block);

        testparams::Processor target;
        PluginState::Extras restored;
        ASSERT_TRUE (PluginState::read (target.parameters, block.getData(), (int)block.getSize(), restored));

        // The framework's value tree reads the same text, without the eight header bytes and the
        // last byte.
        const auto tree = juce::ValueTree::fromXml (
            juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int)block.getSize() - 9));
        ASSERT_TRUE (tree.isValid());
        // The reader's name must equal cleanName applied to the name the framework reads.
        EXPECT_EQ (restored.presetName, Presets::cleanName (tree["presetName"].toString()));
        EXPECT_EQ (restored.program, (int)tree["program"]);
        // The devices must match the framework's "ports" attribute split into lines.
        EXPECT_EQ (restored.ports, juce::StringArray::fromLines (tree["ports"].toString()));

        // Every parameter must read back exactly as written.
        for (const auto& row : testparams::rows())
            EXPECT_EQ (target.value (row.id), source.value (row.id)) << row.id;
    }
}
