/*
 * Builds the page where each lane picks a direct MIDI output port and its channel, beside a grid
 * of output options and a help text. The port lists mirror DirectMidi. rebuildPortLists fills them
 * from the device list and each lane's stored identifier without notifying. Only a user's
 * selection reaches applyPortChoice, which writes the identifier back through setPortName. Item
 * ids index into the devices array kept here, so the lists and that array are always rebuilt
 * together. The rescan button rebuilds them, and so does the 3-second timer when the device count
 * changes.
 */
#include "OutputsPage.h"

namespace tq::halvane::ui
{

namespace
{
// The grid places these in this order, two per row, so the eight entries take four rows; an empty
// hint makes the hover line show the label alone.
const WidgetSpec optionSpecs[] = {
    {"clock_out", "MIDI clock out", "24 pulses per beat plus start and stop, to the direct ports"},
    {"link", "Link", "Lead shares its key and chords; Follow instances in other tracks play over them"},
    {"preview", "Preview sound", "the built-in sound; turn it off when your synths play"},
    {"preview_vol", "Preview volume", ""},
    {"preview_rev", "Preview reverb", ""},
    {"ref_pitch", "Reference pitch", "A4 in Hz, applied by pitch bend"},
    {"tune_bend", "Tune by pitch bend", ""},
    {"bend_range", "Synth bend range", "set it to your synth's pitch bend range, in semitones"},
};

// The same text names the first list item and the no-selection state, so a missing stored device
// reads exactly like a deliberate "DAW only".
const juce::String dawOnly{"DAW only"};
} // namespace

const char* const OutputsPage::helpText =
    "Every lane always goes to the DAW on its own MIDI channel. To play several synths from one Halvane, pick "
    "ports here:\n"
    "- hardware synths: their USB or MIDI interface port;\n"
    "- other tracks in your DAW: a virtual port (IAC Driver in macOS Audio MIDI Setup, loopMIDI on Windows); then "
    "set each track's input to that port and the lane's channel.\n"
    "In Ableton Live, routing MIDI between tracks merges all channels, so use a virtual port, or put one Halvane "
    "per track with Link set to Lead and Follow.";

// Delegates to the two-argument constructor with the processor's own direct output.
OutputsPage::OutputsPage (HalvaneProcessor& p)
    : OutputsPage (p, p.directMidi)
{
}

OutputsPage::OutputsPage (HalvaneProcessor& p, DirectMidi& output)
    : Page (p)
    , directOutput (output)
{
    auto& parameters = processor.parameterState;

    for (int lane = 0; lane < numLanes; ++lane)
    {
        auto* box = own (std::make_unique<juce::ComboBox> (juce::String()));
        // Shown while the lane's stored device is not listed: the lane then plays to the DAW only,
        // and choosing "DAW only" is a real change that clears the stored device.
        box->setTextWhenNothingSelected (dawOnly);
        // The lambda captures this and the raw box, which is why the destructor clears every
        // onChange before the Page base destroys the boxes.
        box->onChange = [this, lane, box] { applyPortChoice (lane, *box); };
        // portBoxes and channelBoxes end up with exactly numLanes entries, indexed by lane;
        // resized and paint rely on that.
        portBoxes.push_back (box);

        auto* channel = own (
            std::make_unique<ParamBox> (parameters, laneParamID (lane, "channel"), "Channel", juce::String(), false));
        // Masking with 7 keeps the colour index in 0..7 whatever numLanes is.
        channel->colour = laneColours[(size_t)(lane & 7)];
        channelBoxes.push_back (channel);
    }

    sendAllButton = own (std::make_unique<juce::TextButton> ("Send every lane to the first port"));
    sendAllButton->onClick = [this] { sendAllToFirstPort(); };

    rescanButton = own (std::make_unique<juce::TextButton> ("Rescan ports"));
    rescanButton->onClick = [this] { rebuildPortLists(); };

    for (const auto& spec : optionSpecs)
        optionBoxes.push_back (own (std::make_unique<ParamBox> (parameters, spec.id, spec.label, spec.hint, true)));

    // Fills the lists once before the first timer tick, so they never start empty.
    rebuildPortLists();
    startTimer (3000);
}

OutputsPage::~OutputsPage()
{
    stopTimer();

    for (auto* box : portBoxes)
        box->onChange = nullptr;
}

//==============================================================================
void OutputsPage::rebuildPortLists()
{
    devices = directOutput.getAvailableDevices();

    for (int lane = 0; lane < (int)portBoxes.size(); ++lane)
    {
        auto* box = portBoxes[(size_t)lane];
        // Clearing and refilling without notification keeps a rebuild from being taken as a user
        // choice that would overwrite the stored device.
        box->clear (juce::dontSendNotification);
        box->addItem (dawOnly, dawOnlyItemId);

        // An unnamed device gets no item, but its index is still counted, so item ids stay aligned
        // with the devices array: if device 0 has no name, device 1 is item 3 and no item 2
        // exists.
        for (int d = 0; d < devices.size(); ++d)
            if (devices[d].name.isNotEmpty())
                box->addItem (devices[d].name, itemIdForDevice (d));

        const auto stored = directOutput.getLaneDevice (lane);
        // An empty stored identifier selects "DAW only" (id 1); otherwise 0 means no selection
        // until a listed, named device matches.
        int selectedId = stored.isEmpty() ? dawOnlyItemId : 0;

        // No early exit: if two devices share the identifier, the last one wins.
        for (int d = 0; d < devices.size(); ++d)
            if (devices[d].identifier == stored && devices[d].name.isNotEmpty())
                selectedId = itemIdForDevice (d);

        // A stored device that is not listed keeps its identifier (it may be plugged in again) and
        // leaves the list without a selection, which reads "DAW only".
        box->setSelectedId (selectedId, juce::dontSendNotification);
    }
}

void OutputsPage::applyPortChoice (int lane, juce::ComboBox& box)
{
    const auto id = box.getSelectedId();

    // No selection is never the user's choice: the list only shows a device it cannot list.
    if (id <= 0)
        return;

    // Reverses itemIdForDevice: id 3 gives index 1. "DAW only" (id 1) gives -1, which fails the
    // range check and stores an empty identifier, clearing the lane's device.
    const auto deviceIndex = id - itemIdForDevice (0);
    const auto identifier =
        juce::isPositiveAndBelow (deviceIndex, devices.size()) ? devices[deviceIndex].identifier : juce::String();

    directOutput.setPortName (lane, identifier);
}

void OutputsPage::sendAllToFirstPort()
{
    if (portBoxes.empty())
        return;

    // "DAW only" (or a first lane without a listed device) is not copied to the other lanes.
    const auto id = portBoxes.front()->getSelectedId();

    if (id <= dawOnlyItemId)
        return;

    // Starts at lane 1 because lane 0 is the source. The async notification lets each box's
    // onChange run later, so applyPortChoice stores the device for every lane.
    for (size_t lane = 1; lane < portBoxes.size(); ++lane)
        portBoxes[lane]->setSelectedId (id, juce::sendNotificationAsync);
}

void OutputsPage::timerCallback()
{
    // Only a change in the number of devices triggers a rebuild.
    if (directOutput.getAvailableDevices().size() != devices.size())
        rebuildPortLists();
}

//==============================================================================
void OutputsPage::paint (juce::Graphics& g)
{
    drawCard (g, outputsCard, "Direct MIDI outputs");
    drawCard (g, optionsCard, "Options");

    g.setFont (juce::Font (13.5f, juce::Font::bold));

    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto r = laneLabelRects[(size_t)lane];

        g.setColour (laneColours[(size_t)(lane & 7)]);
        // A 10-pixel lane-coloured dot, vertically centred at the row's left edge; the text starts
        // 16 pixels in to clear it.
        g.fillEllipse ((float)r.getX(), (float)(r.getY() + r.getHeight() / 2 - 5), 10.0f, 10.0f);

        // The role parameter's plain value is truncated to an int for roleName; a missing
        // parameter reads as 0.
        const auto role = (int)plainValue (laneParamID (lane, "role"));
        g.setColour (textColour);
        g.drawText ("Lane " + juce::String (lane + 1) + "  " + roleName (role), r.getX() + 16, r.getY(),
                    juce::jmax (0, r.getWidth() - 16), r.getHeight(), juce::Justification::centredLeft, true);
    }

    g.setColour (mutedTextColour);
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.drawFittedText (helpText, helpRect, juce::Justification::topLeft, 12, 0.0f);
}

void OutputsPage::resized()
{
    // 14-pixel margins on every side, clamped so a tiny page never yields negative sizes.
    const auto w = juce::jmax (0, getWidth() - 28);
    const auto h = juce::jmax (0, getHeight() - 28);

    // The outputs card takes 58% of the width. At width 1028: w = 1000, the outputs card is 580
    // wide, rest = 420, the gap is 14, and the options card starts at x 608 with width 406.
    outputsCard = {14, 14, juce::jmin (w, w * 58 / 100), h};
    const auto rest = w - outputsCard.getWidth();
    const auto gap = juce::jmin (rest, 14);
    optionsCard = {14 + outputsCard.getWidth() + gap, 14, rest - gap, h};

    const auto c = titledCardContent (outputsCard);
    const auto t = juce::jmin (c.getHeight(), 30);

    const auto rw = juce::jmin (c.getWidth(), 130);
    rescanButton->setBounds (c.getRight() - rw, c.getY(), rw, t);

    // The send-all button sits left of the rescan button, 8 pixels apart, and is right-aligned
    // against that spacing, up to 250 wide.
    auto m = c.getWidth() - rw;
    m -= juce::jmin (m, 8);
    const auto sw = juce::jmin (m, 250);
    sendAllButton->setBounds (c.getX() + m - sw, c.getY(), sw, t);

    auto y = c.getY() + t + juce::jmin (c.getHeight() - t, 10);
    auto left = c.getHeight() - t - juce::jmin (c.getHeight() - t, 10);

    // Three columns: lane labels up to 170 wide, the channel box up to 80 wide at the right, and
    // the port list filling the space between with a 10-pixel gap.
    const auto u = juce::jmin (c.getWidth(), 170);
    const auto v = c.getWidth() - u;
    const auto cw = v < 0 ? 0 : juce::jmin (v, 80);
    const auto channelX = c.getRight() - cw;
    const auto portX = c.getX() + u;
    const auto portWidth = juce::jmax (0, v - cw - juce::jmin (v - cw, 10));

    for (size_t lane = 0; lane < numLanes; ++lane)
    {
        // Rows are up to 36 tall with up to 6 pixels between them, each shrunk to the height still
        // left, so rows never run past the card's content area.
        const auto rh = juce::jmin (left, 36);
        laneLabelRects[lane] = {c.getX(), y, u, rh};
        portBoxes[lane]->setBounds (portX, y + 3, portWidth, juce::jmax (0, rh - 6));
        channelBoxes[lane]->setBounds (channelX, y + 3, cw, juce::jmax (0, rh - 6));

        const auto g = juce::jmin (left - rh, 6);
        y += rh + g;
        left -= rh + g;
    }

    const auto o = titledCardContent (optionsCard);
    // 208 pixels fit the option grid: four rows of 44 plus three gaps of 8 come to 200.
    const auto gh = juce::jmin (o.getHeight(), 208);
    layoutGrid ({o.getX(), o.getY(), o.getWidth(), gh}, asComponents (optionBoxes), 2, 44, 8);

    const auto below = o.getHeight() - gh;
    // The help text starts 16 pixels below the grid and takes the rest of the card's height,
    // possibly zero.
    helpRect = {o.getX(), o.getY() + gh + juce::jmin (below, 16), o.getWidth(), below - juce::jmin (below, 16)};
}

} // namespace tq::halvane::ui
