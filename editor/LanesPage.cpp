/*
 * Shows every lane parameter of all lanes as one grid of boxes. laneControlSpecs gives the rows,
 * and the constructor makes one box per row and lane in row-major order. resized computes the grid
 * metrics into the public fields and places the boxes. paint uses those same fields to draw row
 * stripes, row labels, lane headers and the highlighted column. The x and y formulas in resized
 * and paint must stay identical, or labels and boxes drift apart.
 */
#include "LanesPage.h"

namespace tq::halvane::ui
{

// A function-local static, built on first call and shared afterwards; adding an entry adds a row
// for every lane.
const std::vector<LaneControlSpec>& laneControlSpecs()
{
    static const std::vector<LaneControlSpec> specs{
        {"on", "On", ""},
        {"role", "Role", "drone, pad, melody, arpeggio, cloud, bass or pulse"},
        {"channel", "MIDI channel", ""},
        {"octave", "Octave", ""},
        {"range", "Range", "how far notes may spread, in semitones"},
        {"density", "Density", ""},
        {"length", "Length", "note length"},
        {"velocity", "Velocity", ""},
        {"vel_rand", "Velocity random", ""},
        {"prob", "Probability", "chance that each note plays"},
        {"loop", "Loop",
         "record a phrase and repeat it (Tolvey's tape loops); different lengths per lane rarely line up"},
        {"loop_beats", "Loop length", "beats; prime numbers (13, 17, 23...) keep lanes out of sync for a long time"},
        {"mutate", "Mutate", "chance that a looped note changes each pass"},
        {"rate", "Rate", "step length for arpeggio and pulse"},
        {"eu_steps", "Euclid steps", ""},
        {"eu_pulses", "Euclid pulses", "0 = random hits by density"},
        {"eu_rot", "Euclid rotate", ""},
        {"arp", "Arp pattern", ""},
        {"echoes", "Echoes", "MIDI repeats with falling velocity"},
        {"echo_time", "Echo time", ""},
        {"echo_decay", "Echo decay", ""},
        {"follow", "Follow", "chord tones, any scale tone, or root and fifth"},
        {"voices", "Voices", "notes per pad chord"},
        {"cc", "CC number", "a slow curve on this controller (74 is often the filter)"},
        {"cc_shape", "CC shape", "sine, random drift, breathing, or swell with the notes"},
        {"cc_beats", "CC period", ""},
        {"cc_depth", "CC depth", ""},
        {"cc_center", "CC centre", ""},
        {"drift", "Pitch drift", "slow pitch bend wander, like an analog oscillator"},
    };
    return specs;
}

LanesPage::LanesPage (HalvaneProcessor& p)
    : Page (p)
{
    const auto& specs = laneControlSpecs();
    laneGrid.reserve (specs.size() * numLanes);

    // Rows outer and lanes inner, so the box for row r and lane k lands at r * numLanes + k, the
    // index resized uses.
    for (const auto& spec : specs)
    {
        for (int lane = 0; lane < numLanes; ++lane)
        {
            auto* box = own (std::make_unique<ParamBox> (processor.parameterState, laneParamID (lane, spec.suffix),
                                                         "Lane " + juce::String (lane + 1) + " " + spec.label,
                                                         spec.hint, false));
            // Masking with 7 keeps the index inside the eight-entry colour table.
            box->colour = laneColours[(size_t)(lane & 7)];
            laneGrid.push_back (box);
        }
    }
}

LanesPage::~LanesPage() = default;

void LanesPage::resized()
{
    const auto rows = (int)laneControlSpecs().size();

    gridX = 26;
    labelWidth = 150;
    gridY = 22;
    // The width less the 52-pixel side margins and 192 pixels for labels is shared among the
    // lanes; a width of 1000 gives (948 - 192) / 8 = 94.
    columnWidth = (juce::jmax (getWidth() - 52, 0) - 192) / numLanes;
    // The height less margins and the 30-pixel header is shared among the rows, less a 2-pixel
    // gap, capped at 22; with 29 rows a height of 700 gives 626 / 29 - 2 = 19.
    rowHeight = juce::jmin (22, (juce::jmax (getHeight() - 44, 0) - 30) / rows - 2);

    // Columns sit 6 pixels apart and rows 2 pixels apart, below the 30-pixel lane header.
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < numLanes; ++k)
            laneGrid[(size_t)(r * numLanes + k)]->setBounds (gridX + labelWidth + k * (columnWidth + 6),
                                                             gridY + 30 + r * (rowHeight + 2), columnWidth, rowHeight);
}

void LanesPage::paint (juce::Graphics& g)
{
    const auto& specs = laneControlSpecs();
    const auto rows = (int)specs.size();

    // An untitled card over the whole page; the content area it returns is not used here because
    // the grid has its own metrics.
    drawCard (g, getLocalBounds().reduced (14), {});

    g.setFont (juce::Font (12.0f, juce::Font::plain));

    for (int r = 0; r < rows; ++r)
    {
        const auto y = gridY + 30 + r * (rowHeight + 2);

        // Odd rows get a faint stripe to guide the eye across the lanes.
        if (r % 2 == 1)
        {
            g.setColour (dimTextColour.withAlpha ((juce::uint8)0x0d));
            // The stripe runs from 6 pixels left of the labels to 26 pixels from the right edge,
            // clamped to zero width.
            g.fillRect (gridX - 6, y, juce::jmax (getWidth() - 26 - (gridX - 6), 0), rowHeight);
        }

        g.setColour (mutedTextColour);
        g.drawText (specs[(size_t)r].label, gridX, y, labelWidth - 8, rowHeight, juce::Justification::centredLeft,
                    true);
    }

    g.setFont (juce::Font (13.0f, juce::Font::bold));

    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto x = gridX + labelWidth + lane * (columnWidth + 6);
        // A highlightedLane outside 0..7 matches no lane, so nothing is highlighted.
        const bool highlighted = lane == highlightedLane;
        const auto colour = laneColours[(size_t)(lane & 7)];

        g.setColour (highlighted ? colour : colour.withAlpha ((juce::uint8)0xcc));
        // The lane's colour dot, drawn in the header row.
        g.fillEllipse ((float)x, (float)(gridY + 6), 10.0f, 10.0f);

        g.setColour (highlighted ? textColour : mutedTextColour);
        g.drawText ("Lane " + juce::String (lane + 1), x + 16, gridY, juce::jmax (columnWidth - 16, 0), 22,
                    juce::Justification::centredLeft, true);

        if (highlighted)
        {
            g.setColour (colour.withAlpha ((juce::uint8)0x14));
            // The highlight runs from 4 pixels above the header to 4 pixels below the last row: 34
            // pixels of header plus every row and its gap, plus those 4.
            g.fillRoundedRectangle ((float)(x - 3), (float)(gridY - 4), (float)(columnWidth + 6),
                                    (float)(rowHeight + 38 + (rows - 1) * (rowHeight + 2)), 6.0f);
        }
    }
}

} // namespace tq::halvane::ui
