#include "OutputsPage.h"
#include "EditorTestSupport.h"
#include "PagesTestSupport.h"

#include <gtest/gtest.h>

using namespace tq::halvane::ui;
using namespace halvane_test;

namespace
{
using DeviceList = std::vector<std::pair<const char*, const char*>>; // name, identifier

juce::Array<juce::MidiDeviceInfo> devicesOf (const DeviceList& list)
{
    juce::Array<juce::MidiDeviceInfo> devices;
    for (const auto& [name, identifier] : list)
        devices.add (juce::MidiDeviceInfo (name, identifier));
    return devices;
}

// An Outputs page editing a direct output whose devices the test makes up.
struct OutputsPageFixture : public ::testing::Test
{
    OutputsPageFixture() { shared->devices = devicesOf ({{"Synth A", "id-a"}, {"Synth B", "id-b"}}); }

    OutputsPage& openPage()
    {
        page = std::make_unique<OutputsPage> (harness.processor, ports);
        page->setBounds (0, 0, 1320, 682);
        return *page;
    }

    // What a choice in the lane's drop-down does.
    void choose (int lane, int itemIndex)
    {
        auto* box = page->portBoxes[(size_t)lane];
        box->setSelectedId (box->getItemId (itemIndex), juce::sendNotificationSync);
    }

    juce::StringArray items (int lane) const
    {
        juce::StringArray texts;
        auto* box = page->portBoxes[(size_t)lane];
        for (int i = 0; i < box->getNumItems(); ++i)
            texts.add (box->getItemText (i));
        return texts;
    }

    PageHarness harness;
    std::shared_ptr<FakeMidiPorts::Shared> shared = std::make_shared<FakeMidiPorts::Shared>();
    DirectMidi ports{std::make_unique<FakeMidiPorts> (shared)};
    std::unique_ptr<OutputsPage> page;
};
} // namespace

TEST (OutputsPage, HoldsAListAndAChannelPerLaneTheOptionsAndTwoButtonsWhereTheLayoutPutsThem)
{
    PageHarness harness;
    OutputsPage page (harness.processor);
    page.setBounds (0, 0, 1320, 682);

    EXPECT_EQ (page.portBoxes.size(), 8u);
    EXPECT_EQ (page.channelBoxes.size(), 8u);
    EXPECT_EQ (page.optionBoxes.size(), 8u);
    EXPECT_EQ (page.getNumChildComponents(), 8 + 8 + 8 + 2);
    EXPECT_EQ (page.channelBoxes[3]->getParameter()->paramID, "l4_channel");
    EXPECT_EQ (page.channelBoxes[3]->colour, laneColours[3]);
    EXPECT_EQ (page.optionBoxes[7]->getParameter()->paramID, "bend_range");
    EXPECT_TRUE (page.isTimerRunning());
    EXPECT_EQ (page.getTimerInterval(), 3000);

    struct Case
    {
        const char* what;
        juce::Rectangle<int> actual, expected;
    };

    const Case cases[] = {
        {"outputs card", page.outputsCard, {14, 14, 749, 654}},
        {"options card", page.optionsCard, {777, 14, 529, 654}},
        {"rescan", page.rescanButton->getBounds(), {621, 52, 130, 30}},
        {"send all", page.sendAllButton->getBounds(), {363, 52, 250, 30}},
        {"lane 1 label", page.laneLabelRects[0], {26, 92, 170, 36}},
        {"lane 8 label", page.laneLabelRects[7], {26, 386, 170, 36}},
        {"lane 3 port", page.portBoxes[2]->getBounds(), {196, 179, 465, 30}},
        {"lane 8 channel", page.channelBoxes[7]->getBounds(), {671, 389, 80, 30}},
        {"clock out", page.optionBoxes[0]->getBounds(), {789, 52, 248, 44}},
        {"link", page.optionBoxes[1]->getBounds(), {1045, 52, 248, 44}},
        {"bend range", page.optionBoxes[7]->getBounds(), {1045, 208, 248, 44}},
        {"help", page.helpRect, {789, 276, 505, 386}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.what;
}

TEST_F (OutputsPageFixture, WithoutDevicesEveryLaneShowsDawOnlyAndNothingIsSentAnywhere)
{
    shared->devices.clear();
    openPage();

    for (int lane = 0; lane < 8; ++lane)
    {
        EXPECT_EQ (items (lane), juce::StringArray ("DAW only"));
        EXPECT_EQ (page->portBoxes[(size_t)lane]->getSelectedItemIndex(), 0);
    }

    page->sendAllToFirstPort();
    handlePostedMessages();

    for (int lane = 0; lane < 8; ++lane)
        EXPECT_EQ (ports.getLaneDevice (lane), juce::String());
    EXPECT_TRUE (shared->opened.isEmpty());
}

TEST_F (OutputsPageFixture, AChoiceReachesTheLanesDirectOutputAndDawOnlyClearsIt)
{
    ports.setPortName (0, "id-b");
    openPage();

    EXPECT_EQ (items (0), juce::StringArray ({"DAW only", "Synth A", "Synth B"}));
    EXPECT_EQ (page->portBoxes[0]->getSelectedItemIndex(), 2);
    EXPECT_EQ (page->portBoxes[0]->getSelectedId(), 3);

    choose (1, 1);
    EXPECT_EQ (ports.getLaneDevice (1), "id-a");
    EXPECT_GE (ports.lanePorts[1].load(), 0);
    EXPECT_TRUE (shared->opened.contains ("id-a"));

    choose (0, 0);
    EXPECT_EQ (ports.getLaneDevice (0), juce::String());
    EXPECT_EQ (ports.lanePorts[0].load(), -1);
}

// A lane whose stored device is not listed reads "DAW only" and keeps its device, so that the device
// plays again once it is back; choosing "DAW only" there must still let the user clear it.
TEST_F (OutputsPageFixture, AMissingDeviceReadsDawOnlyKeepsItsIdentifierAndDawOnlyClearsIt)
{
    ports.setPortName (2, "id-gone");
    ports.setPortName (3, "id-b");
    openPage();
    const auto opens = shared->opened.size();

    auto& missing = *page->portBoxes[2];
    EXPECT_EQ (missing.getSelectedId(), 0);
    EXPECT_EQ (missing.getTextWhenNothingSelected(), "DAW only");

    // A stale change report with nothing selected leaves the stored device alone.
    page->applyPortChoice (2, missing);
    EXPECT_EQ (ports.getLaneDevice (2), "id-gone");

    // Unplugging B: the next poll rebuilds the lists, and lane 4 keeps B without reopening anything.
    shared->devices.remove (1);
    page->timerCallback();
    EXPECT_EQ (items (3), juce::StringArray ({"DAW only", "Synth A"}));
    EXPECT_EQ (page->portBoxes[3]->getSelectedId(), 0);
    EXPECT_EQ (ports.getLaneDevice (3), "id-b");
    EXPECT_EQ (shared->opened.size(), opens);

    // Plugged in again: the poll finds it and shows it chosen.
    shared->devices.add (juce::MidiDeviceInfo ("Synth B", "id-b"));
    page->timerCallback();
    EXPECT_EQ (page->portBoxes[3]->getSelectedItemIndex(), 2);

    choose (2, 0);
    EXPECT_EQ (ports.getLaneDevice (2), juce::String());
    EXPECT_EQ (missing.getSelectedItemIndex(), 0);
}

TEST_F (OutputsPageFixture, SendEveryLaneCopiesTheFirstLanesDeviceButNotDawOnly)
{
    openPage();

    choose (0, 0);
    page->sendAllToFirstPort();
    handlePostedMessages();
    for (int lane = 1; lane < 8; ++lane)
        EXPECT_EQ (ports.getLaneDevice (lane), juce::String()) << lane;

    choose (3, 2); // lane 4 on B before the copy
    choose (0, 1);
    page->sendAllToFirstPort();
    handlePostedMessages();

    for (int lane = 0; lane < 8; ++lane)
    {
        EXPECT_EQ (ports.getLaneDevice (lane), "id-a") << lane;
        EXPECT_EQ (page->portBoxes[(size_t)lane]->getSelectedItemIndex(), 1) << lane;
        EXPECT_EQ (ports.lanePorts[lane].load(), ports.lanePorts[0].load()) << lane;
    }
    EXPECT_EQ (shared->opened.size(), 2); // A once, shared by every lane; B once, before
}

TEST_F (OutputsPageFixture, EachListedItemChoosesItsOwnDevice)
{
    struct Case
    {
        DeviceList devices;
        juce::StringArray items;
        int chosenIndex;
        const char* identifier;
    };

    const Case cases[] = {
        // Two devices of one name are both listed.
        {{{"Twin", "t1"}, {"Twin", "t2"}}, {"DAW only", "Twin", "Twin"}, 2, "t2"},
        {{{"Twin", "t1"}, {"Twin", "t2"}}, {"DAW only", "Twin", "Twin"}, 1, "t1"},
        // A device without a name gets no item; the items after it still name their own devices.
        {{{"", "hidden"}, {"Real", "r"}, {"Other", "o"}}, {"DAW only", "Real", "Other"}, 2, "o"},
    };

    for (const auto& c : cases)
    {
        shared->devices = devicesOf (c.devices);
        openPage();
        EXPECT_EQ (items (5), c.items);

        choose (5, c.chosenIndex);
        EXPECT_EQ (ports.getLaneDevice (5), c.identifier);

        page->rebuildPortLists();
        EXPECT_EQ (page->portBoxes[5]->getSelectedItemIndex(), c.chosenIndex) << c.identifier;
    }
}

// The page the editor builds edits the processor's own direct output, the one its audio block
// sends through.
TEST (OutputsPage, TheEditorsPageEditsTheProcessorsOwnDirectOutput)
{
    auto shared = std::make_shared<FakeMidiPorts::Shared>();
    shared->devices = devicesOf ({{"Synth A", "id-a"}});
    HalvaneProcessor processor (std::make_unique<FakeMidiPorts> (shared));
    processor.directMidi.setPortName (4, "id-a");

    OutputsPage page (processor);
    EXPECT_EQ (page.portBoxes[4]->getText(), "Synth A");

    auto& box = *page.portBoxes[2];
    box.setSelectedId (box.getItemId (1), juce::sendNotificationSync);
    EXPECT_EQ (processor.directMidi.getLaneDevice (2), "id-a");

    page.portBoxes[4]->setSelectedId (OutputsPage::dawOnlyItemId, juce::sendNotificationSync);
    EXPECT_EQ (processor.directMidi.getLaneDevice (4), juce::String());
}
