/*
 * Checks that PluginState::write lists parameters in the order of testparams::rows(), and that
 * write, read and write again gives back the first block byte for byte. This must hold even when
 * the restored state lists its parameters in reverse. savedIds reads the id of each child in a
 * saved block. The test then builds a reversed copy of the first block's XML, reads both blocks
 * into fresh processors and compares each rewritten block with the first.
 */
#include "PluginState.h"
#include "TestParameters.h"

#include <gtest/gtest.h>

namespace
{
juce::StringArray savedIds (const juce::MemoryBlock& block)
{
    juce::StringArray ids;
    // The offset of 8 skips the magic and length ints in front of the text; the text ends with a
    // zero byte, so fromUTF8 stops there.
    const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8));

    if (xml != nullptr)
        for (auto* child : xml->getChildIterator())
            ids.add (child->getStringAttribute ("id"));

    return ids;
}
} // namespace

// Hosts compare state blocks byte for byte to tell whether a project changed.
TEST (PluginStateOrder, SaveRestoreSaveGivesTheSameBytesInTableOrder)
{
    juce::StringArray tableOrder;

    for (const auto& row : testparams::rows())
        tableOrder.add (row.id);

    testparams::Processor fresh;
    fresh.set ("tempo", 71.0f);
    PluginState::Extras extras;
    extras.presetName = "Dusk";
    extras.program = 3;
    juce::MemoryBlock first;
    PluginState::write (fresh.parameters, extras, first);
    EXPECT_EQ (savedIds (first), tableOrder);

    // Restored from a state listing its parameters backwards, which the live tree then keeps.
    auto reversed = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (first.getData()) + 8));
    ASSERT_NE (reversed, nullptr);
    juce::XmlElement backwards (reversed->getTagName());

    for (int i = 0; i < reversed->getNumAttributes(); ++i)
        backwards.setAttribute (reversed->getAttributeName (i), reversed->getAttributeValue (i));

    // Counting down from the last child gives backwards its children in reverse, while its root
    // attributes, copied above, stay as they were.
    for (int i = reversed->getNumChildElements(); --i >= 0;)
        backwards.addChildElement (new juce::XmlElement (*reversed->getChildElement (i)));

    juce::MemoryBlock backwardsBlock;
    juce::AudioProcessor::copyXmlToBinary (backwards, backwardsBlock);

    for (const auto* block : {&first, &backwardsBlock})
    {
        testparams::Processor restored;
        PluginState::Extras restoredExtras;
        ASSERT_TRUE (PluginState::read (restored.parameters, block->getData(), (int)block->getSize(), restoredExtras));
        juce::MemoryBlock again;
        PluginState::write (restored.parameters, restoredExtras, again);
        // Both the original and the reversed input must give exactly the first block, so the test
        // passes only if write follows table order, not the order the restored tree kept.
        EXPECT_EQ (again, first);
    }
}
