/*
 * Builds the global-settings page from three fixed tables of parameter id, label and hint. The
 * constructor makes one widget per table entry and keeps pointers to them in knobs, harmonyBoxes
 * and sessionBoxes. resized cuts the page into three card rectangles and lays each widget list
 * into its card's content area. paint then draws the cards at those same rectangles, so it relies
 * on resized having set them first, since they start empty.
 */
#include "HarmonyPage.h"

namespace tq::halvane::ui
{

namespace
{
// The hints differ from the Simple page's for the same parameters; each page keeps its own.
const WidgetSpec shapeKnobSpecs[] = {
    {"density", "Density", ""}, {"motion", "Motion", ""},
    {"space", "Space", ""},     {"brightness", "Brightness", ""},
    {"tension", "Tension", ""}, {"color", "Chord colour", "triads, sevenths, ninths, elevenths"},
};

const WidgetSpec harmonyBoxSpecs[] = {
    {"key", "Key", ""},
    {"scale", "Scale", ""},
    {"chord_beats", "Chord length", "beats per chord at Motion 50 %"},
    {"progression", "Progression", "slow walk, drone (almost static) or two chords"},
    {"tempo", "Tempo", ""},
    {"clock", "Clock", "Host follows the DAW transport; Free uses the tempo here"},
    {"run_stopped", "Play with host stopped", ""},
    {"seed", "Variation", ""},
    {"humanize", "Humanize", "timing wander in milliseconds"},
};

const WidgetSpec sessionBoxSpecs[] = {
    {"session", "Session", "plays for this long and stops; Endless never stops"},
    {"fade_in", "Fade in", ""},
    {"fade_out", "Fade out", "before the session ends"},
    {"breath", "Breathing", "breaths per minute; 6 is a common slow-breathing pace"},
    {"gentle", "Gentle", "no loud or high notes, small leaps, low tension"},
    {"fade_cc7", "Fade with CC7", "also moves each channel's volume, so held notes fade too"},
    {"level", "Level", "overall velocity"},
};
} // namespace

HarmonyPage::HarmonyPage (HalvaneProcessor& p)
    : Page (p)
{
    auto& parameters = processor.parameterState;

    // Widgets are made in table order, so each vector keeps the order of its table and so does its
    // grid.
    for (const auto& spec : shapeKnobSpecs)
        knobs.push_back (own (std::make_unique<OrbitKnob> (parameters, spec.id, spec.label, spec.hint, false)));

    for (const auto& spec : harmonyBoxSpecs)
        harmonyBoxes.push_back (own (std::make_unique<ParamBox> (parameters, spec.id, spec.label, spec.hint, true)));

    for (const auto& spec : sessionBoxSpecs)
        sessionBoxes.push_back (own (std::make_unique<ParamBox> (parameters, spec.id, spec.label, spec.hint, true)));
}

HarmonyPage::~HarmonyPage() = default;

void HarmonyPage::resized()
{
    auto inner = getLocalBounds().reduced (14);

    // The shape card is a fixed 190-pixel band across the top, followed by a 14-pixel gap.
    shapeCard = inner.removeFromTop (190);
    inner.removeFromTop (14);
    // Half the remaining width less 7 goes to the harmony card, then a 14-pixel gap, and the
    // session card keeps the rest; an inner width of 800 gives 393, 14 and 393.
    harmonyCard = inner.removeFromLeft (inner.getWidth() / 2 - 7);
    inner.removeFromLeft (14);
    sessionCard = inner;

    // Each grid is laid into the content area that titledCardContent derives from its card, so
    // widgets move with the rectangles computed above.
    layoutGrid (titledCardContent (shapeCard), asComponents (knobs), 6, 140, 8);
    layoutGrid (titledCardContent (harmonyCard), asComponents (harmonyBoxes), 3, 44, 12);
    layoutGrid (titledCardContent (sessionCard), asComponents (sessionBoxes), 3, 44, 12);
}

void HarmonyPage::paint (juce::Graphics& g)
{
    drawCard (g, shapeCard, "Shape");
    drawCard (g, harmonyCard, "Harmony and time");
    drawCard (g, sessionCard, "Session");
}

} // namespace tq::halvane::ui
