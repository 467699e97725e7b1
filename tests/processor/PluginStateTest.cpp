/*
 * Tests PluginState::write and PluginState::read against testparams::Processor, and
 * PluginState::PortRestore on its own. blockFromText builds a state block by hand in the layout
 * the round-trip test checks: a magic int, a length int, the XML text and a zero byte, with an
 * optional wrong length. paramXml wraps parameter entries in a Halvane root. The tests cover round
 * trips and blocks that read must refuse without touching parameters or extras. They also cover
 * limiting and fallback of odd values, defaults for missing parts, parsing of port lines, and
 * PortRestore putting off device reopening until the message thread dispatches.
 */
#include "PluginState.h"
#include "TestParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace
{
// lengthField lets a test write a length that disagrees with the text, such as 0 or -5; by default
// it is the UTF-8 byte count, not the character count.
juce::MemoryBlock blockFromText (const juce::String& xml, std::optional<int> lengthField = {})
{
    juce::MemoryOutputStream out;
    // MemoryOutputStream writes ints little-endian, which is how the round-trip test reads them
    // back with littleEndianInt.
    out.writeInt (0x21324356);
    out.writeInt (lengthField.value_or ((int)xml.getNumBytesAsUTF8()));
    out << xml;
    // With the closing zero, the block is 9 bytes longer than its text: 4 for the magic, 4 for the
    // length and 1 for the zero.
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::String paramXml (const juce::String& rootAttributes, const juce::String& params)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Halvane " + rootAttributes + ">" + params + "</Halvane>";
}

class PluginStateTest : public ::testing::Test
{
protected:
    // Moves the target off its defaults so that a change or a fallback shows.
    static void setMarkers (testparams::Processor& p)
    {
        p.set ("tempo", 99.0f);
        p.set ("key", 7.0f);
        p.set ("l4_drift", 21.0f);
    }

    static void expectMarkers (testparams::Processor& p)
    {
        EXPECT_EQ (p.value ("tempo"), 99.0f);
        EXPECT_EQ (p.value ("key"), 7.0f);
        EXPECT_EQ (p.value ("l4_drift"), 21.0f);
    }

    // Narrows the block size to int, as PluginState::read takes it.
    static bool read (testparams::Processor& p, const juce::MemoryBlock& block, PluginState::Extras& extras)
    {
        return PluginState::read (p.parameters, block.getData(), (int)block.getSize(), extras);
    }
};
} // namespace

TEST_F (PluginStateTest, RoundTripIntoAFreshInstance)
{
    testparams::Processor source;
    source.set ("tempo", 47.5f);
    source.set ("scale", 11.0f);
    source.set ("preview_vol", 0.25f);
    source.set ("l8_cc", 74.0f);
    source.set ("l3_echo_time", 0.125f);

    PluginState::Extras saved;
    // The name mixes XML special characters with a two-byte UTF-8 character, so the round trip
    // checks both escaping and encoding.
    saved.presetName = juce::CharPointer_UTF8 ("Night <Garden> & \"Co\" \xc3\xa9");
    saved.program = 9;
    // Three ports with an empty middle entry; the saved attribute pads them to eight
    // newline-separated lines, five of them empty.
    saved.ports = {"port-a", "", "port-c"};

    juce::MemoryBlock block;
    PluginState::write (source.parameters, saved, block);

    // The framework's block layout: magic, text length, one-line XML, a closing zero.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (block.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // The length field equals the total size minus the 8 header bytes and the closing zero.
    EXPECT_EQ ((size_t)juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    const auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Halvane");
    EXPECT_EQ (xml->getStringAttribute ("ports"), "port-a\n\nport-c\n\n\n\n\n");
    EXPECT_FALSE (source.parameters.state.hasProperty ("presetName")) << "the live tree stays free of the extras";

    testparams::Processor target;
    PluginState::Extras restored;
    ASSERT_TRUE (read (target, block, restored));

    for (const auto& row : testparams::rows())
        EXPECT_EQ (target.value (row.id), source.value (row.id)) << row.id;

    EXPECT_EQ (restored.presetName, saved.presetName);
    EXPECT_EQ (restored.program, 9);
    EXPECT_EQ (restored.ports.joinIntoString ("|"), "port-a||port-c|||||");
    // read keeps the tree type Halvane.
    EXPECT_EQ (target.parameters.state.getType().toString(), "Halvane");
}

TEST_F (PluginStateTest, RefusedBlocksChangeNothing)
{
    const auto goodParams = "<PARAM id=\"tempo\" value=\"30\"/>";
    // A document with a DOCTYPE that declares nested entities; read must refuse it even though its
    // PARAM entry alone would be valid.
    const auto laughs =
        juce::String (
            "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]>") +
        "<Halvane presetName=\"&lol2;\">" + goodParams + "</Halvane>";

    auto wrongMagic = blockFromText (paramXml ("", goodParams));
    // Overwrites the first byte of the magic.
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    auto truncated = blockFromText (paramXml ("program=\"3\"", goodParams));
    // Halving the block leaves the length field promising more text than there is and drops the
    // closing zero.
    truncated.setSize (truncated.getSize() / 2);

    // Only the 8-byte header of an empty text: a magic and a length of zero, with neither text nor
    // closing zero.
    juce::MemoryBlock eightBytes (blockFromText ("").getData(), 8);

    // Each case gets a fresh target carrying markers; read must return false and leave both the
    // parameters and the extras exactly as they were set.
    const std::map<juce::String, juce::MemoryBlock> cases{
        {"empty", juce::MemoryBlock()},
        {"exactly eight bytes", eightBytes},
        {"wrong magic", wrongMagic},
        {"length zero", blockFromText (paramXml ("", goodParams), 0)},
        {"length negative", blockFromText (paramXml ("", goodParams), -5)},
        {"not xml", blockFromText ("this is no state")},
        {"truncated", truncated},
        {"document type and entities", blockFromText (laughs)},
        {"nested without end", blockFromText ("<Halvane>" + juce::String::repeatedString ("<a>", 100000) + goodParams)},
        {"too large",
         blockFromText (paramXml ("", goodParams + juce::String::repeatedString (" ", PluginState::maxBlockBytes)))},
    };

    for (const auto& [name, block] : cases)
    {
        SCOPED_TRACE (name);
        testparams::Processor target;
        setMarkers (target);
        PluginState::Extras extras;
        extras.presetName = "unchanged";
        extras.program = 4;

        EXPECT_FALSE (PluginState::read (target.parameters, block.getData(), (int)block.getSize(), extras));
        expectMarkers (target);
        EXPECT_EQ (extras.presetName, "unchanged");
        EXPECT_EQ (extras.program, 4);
    }

    testparams::Processor target;
    setMarkers (target);
    PluginState::Extras extras;
    // A null pointer with a nonzero size must also be refused.
    EXPECT_FALSE (PluginState::read (target.parameters, nullptr, 100, extras));
    expectMarkers (target);
}

TEST_F (PluginStateTest, OddValuesAreLimitedOrFallBackAndNeverReachTheParametersAsNonNumbers)
{
    // The 5000-character preset name is longer than maxNameLength; the check on the name's length
    // below expects it cut to exactly that length.
    const auto xml = paramXml ("presetName=\"" + juce::String::repeatedString ("n", 5000) + "\" program=\"nan\"",
                               "<PARAM id=\"tempo\" value=\"nan\"/>"
                               "<PARAM id=\"density\" value=\"inf\"/>"
                               "<PARAM id=\"motion\" value=\"-inf\"/>"
                               "<PARAM id=\"space\" value=\"abc\"/>"
                               "<PARAM id=\"chord_beats\" value=\"1000\"/>"
                               "<PARAM id=\"l2_octave\" value=\"-9\"/>"
                               "<PARAM id=\"key\" value=\"9\"/>"
                               "<PARAM id=\"key\" value=\"3\"/>"
                               "<PARAM id=\"unknown\" value=\"1\"/>"
                               "<OTHER id=\"l1_octave\" value=\"2\"/>");

    testparams::Processor target;
    setMarkers (target);
    // space and chord_beats are first moved away from 0 and 64, so the values read from the state
    // show up as a change.
    target.set ("space", 0.9f);
    target.set ("chord_beats", 40.0f);
    PluginState::Extras extras;
    ASSERT_TRUE (read (target, blockFromText (xml), extras));

    // Non-finite values never reach the parameter; each gives a fixed value instead: 60 for tempo,
    // 0.5 for density and motion.
    EXPECT_EQ (target.value ("tempo"), 60.0f);
    EXPECT_EQ (target.value ("density"), 0.5f);
    EXPECT_EQ (target.value ("motion"), 0.5f);
    EXPECT_EQ (target.value ("space"), 0.0f) << "text reads as its leading number, 0 here, which is in range";
    EXPECT_EQ (target.value ("chord_beats"), 64.0f) << "out of range: limited to the range";
    EXPECT_EQ (target.value ("l2_octave"), -3.0f) << "out of range: limited to the range";
    EXPECT_EQ (target.value ("key"), 9.0f) << "the first entry of an id counts";
    EXPECT_EQ (target.value ("l1_octave"), 0.0f) << "only PARAM entries carry values";
    EXPECT_EQ (target.value ("l4_drift"), 0.0f) << "a parameter the state does not name takes its default";

    for (const auto& row : testparams::rows())
        EXPECT_TRUE (std::isfinite (target.value (row.id))) << row.id;

    EXPECT_EQ (extras.presetName.length(), PluginState::maxNameLength);
    // program="nan" reads as 0.
    EXPECT_EQ (extras.program, 0);
}

TEST_F (PluginStateTest, ProgramIsKeptAsStoredAndExtrasHaveTheirDefaults)
{
    // A number beyond the preset list is kept: it names no preset, and no preset is loaded for it.
    const std::vector<std::pair<juce::String, int>> cases{
        {"program=\"-5\"", -5}, {"program=\"9999\"", 9999},
        {"program=\"4\"", 4},   {"program=\"1e30\"", std::numeric_limits<int>::max()},
        {"program=\"inf\"", 0}, {"", 0},
    };

    for (const auto& [attribute, expected] : cases)
    {
        SCOPED_TRACE (attribute);
        testparams::Processor target;
        PluginState::Extras extras;
        // A state without presetName replaces this stale name with "Init" rather than keeping it.
        extras.presetName = "stale";
        ASSERT_TRUE (read (target, blockFromText (paramXml (attribute, "<PARAM id=\"tempo\" value=\"60\"/>")), extras));
        EXPECT_EQ (extras.program, expected);
        EXPECT_EQ (extras.presetName, "Init");
        EXPECT_TRUE (extras.ports.isEmpty());
    }
}

TEST_F (PluginStateTest, StateWithoutParametersRestoresItsExtrasAndTheDefaults)
{
    // Two cases: a root with no children, and one holding only an unknown PARAM and a Junk
    // element. In both, every parameter returns to its row default, undoing the markers.
    for (const auto& params : {juce::String(), juce::String ("<PARAM id=\"volume\" value=\"1\"/><Junk/>")})
    {
        SCOPED_TRACE (params);
        testparams::Processor target;
        setMarkers (target);
        PluginState::Extras extras;
        ASSERT_TRUE (read (
            target, blockFromText (paramXml ("presetName=\"Mine\" program=\"5\" ports=\"a&#10;b\"", params)), extras));
        EXPECT_EQ (extras.presetName, "Mine");
        EXPECT_EQ (extras.program, 5);
        EXPECT_EQ (extras.ports.joinIntoString ("|"), "a|b");

        for (const auto& row : testparams::rows())
            EXPECT_EQ (target.value (row.id), row.defaultValue) << row.id;
    }
}

TEST_F (PluginStateTest, ParameterMissingFromAStateIsSavedNextTimeWithItsValue)
{
    // "key" is at its default already, so the framework's own bookkeeping sees no change for it.
    testparams::Processor target;
    PluginState::Extras extras;
    ASSERT_TRUE (read (target, blockFromText (paramXml ("", "<PARAM id=\"tempo\" value=\"61\"/>")), extras));

    juce::MemoryBlock saved;
    // Written with default extras, since only the parameter entries are checked.
    PluginState::write (target.parameters, {}, saved);
    const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8));
    ASSERT_NE (xml, nullptr);
    // Every row is saved, including the parameters the restored state left out.
    EXPECT_EQ (xml->getNumChildElements(), (int)testparams::rows().size());

    for (auto* param : xml->getChildIterator())
    {
        SCOPED_TRACE (param->getStringAttribute ("id"));
        ASSERT_TRUE (param->hasAttribute ("value"));
        EXPECT_EQ ((float)param->getDoubleAttribute ("value"), target.value (param->getStringAttribute ("id")));
    }
}

TEST_F (PluginStateTest, ForeignRootStillGivesItsValuesButKeepsOurTreeType)
{
    testparams::Processor target;
    PluginState::Extras extras;
    // The root is not Halvane and holds an unknown Junk element beside a PARAM entry.
    const auto xml = juce::String ("<Other><PARAM id=\"tempo\" value=\"33\"/><Junk/></Other>");
    ASSERT_TRUE (read (target, blockFromText (xml), extras));
    EXPECT_EQ (target.value ("tempo"), 33.0f);
    EXPECT_EQ (target.parameters.state.getType().toString(), "Halvane");
    // The tree keeps exactly one child per row, so the Junk element is not carried over.
    EXPECT_EQ (target.parameters.copyState().getNumChildren(), (int)testparams::rows().size());
}

TEST_F (PluginStateTest, PortLinesAreSplitAndCapped)
{
    // One character past the limit for a port id.
    const auto longId = juce::String::repeatedString ("x", PluginState::maxPortIdLength + 1);
    // Lines end at LF, CR LF or a lone CR. Seven newlines give eight empty lines. A thousand lines
    // are capped at the first eight. An id longer than maxPortIdLength is read as an empty line.
    const std::vector<std::pair<juce::String, juce::String>> cases{
        {"a&#10;b&#10;c", "a|b|c"},
        {"&#10;&#10;&#10;&#10;&#10;&#10;&#10;", "|||||||"},
        {"a&#13;&#10;b&#13;c&#10;", "a|b|c|"},
        {juce::String::repeatedString ("p&#10;", 1000), "p|p|p|p|p|p|p|p"},
        {"ok&#10;" + longId, "ok|"},
    };

    for (const auto& [ports, expected] : cases)
    {
        SCOPED_TRACE (expected);
        testparams::Processor target;
        PluginState::Extras extras;
        ASSERT_TRUE (read (target,
                           blockFromText (paramXml ("ports=\"" + ports + "\"", "<PARAM id=\"tempo\" value=\"60\"/>")),
                           extras));
        EXPECT_EQ (extras.ports.joinIntoString ("|"), expected);
    }
}

TEST_F (PluginStateTest, RestoredPortsAreSavedAtOnceAndReopenedLaterOnTheMessageThread)
{
    std::vector<std::pair<int, juce::String>> opened;
    // The callback records each lane and id that PortRestore reopens.
    PluginState::PortRestore restore ([&] (int lane, const juce::String& id) { opened.emplace_back (lane, id); });
    const juce::StringArray current{"old1", "old2", "old3", "old4", "old5", "old6", "old7", "old8"};

    restore.schedule ({"new1", "", "new3"});
    EXPECT_TRUE (opened.empty()) << "devices open later, on the message thread";
    // Until reopening, portsToSave gives the scheduled ids in their lanes, the empty one included,
    // and the current ids for the lanes beyond them.
    EXPECT_EQ (restore.portsToSave (current).joinIntoString ("|"), "new1||new3|old4|old5|old6|old7|old8");

    testparams::dispatchPendingMessages();
    ASSERT_EQ (opened.size(), 3u);
    EXPECT_EQ (opened[0], std::make_pair (0, juce::String ("new1")));
    // An empty id still reaches the callback for its lane.
    EXPECT_EQ (opened[1], std::make_pair (1, juce::String()));
    EXPECT_EQ (opened[2], std::make_pair (2, juce::String ("new3")));
    // After dispatch, the scheduled ids no longer override the current ones.
    EXPECT_EQ (restore.portsToSave (current), current) << "once reopened, the devices themselves count";

    restore.schedule ({});
    testparams::dispatchPendingMessages();
    EXPECT_EQ (opened.size(), 3u) << "a state without ports leaves the devices alone";

    bool calledAfterDestruction = false;
    {
        // Destroyed before any dispatch, this PortRestore must never call its callback, even
        // though it had scheduled a port.
        PluginState::PortRestore gone ([&] (int, const juce::String&) { calledAfterDestruction = true; });
        gone.schedule ({"x"});
    }
    testparams::dispatchPendingMessages();
    EXPECT_FALSE (calledAfterDestruction);
}
