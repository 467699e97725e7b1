/*
 * Draws the orbit view: a buffered star-field child underneath, and over it one ring and planet
 * per enabled lane, fading note pulses, and a central sun with the chord and key text. A 33 ms
 * timer reads the engine's display record, turns drained notes into pulses, and builds a Scene
 * snapshot. It compares that snapshot with the previous one and asks to repaint only what moved: a
 * planet's old and new spot, live pulses, the centre, or the new stretch of the chord arc. Those
 * areas are joined before repainting. Hover picks the orbit under the mouse, and a click hands its
 * lane to onLaneClicked.
 */
#include "HalvaneView.h"

#include "Harmony.h"
#include "ParamWidgets.h"

#include <algorithm>
#include <cmath>

namespace tq::halvane::ui
{

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// Angle 0 points straight up and grows clockwise, because y grows downward: an angle of pi/2 gives
// (centre.x + radius, centre.y).
juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float angle)
{
    return {centre.x + std::sin (angle) * radius, centre.y - std::cos (angle) * radius};
}

// Takes a diameter, not a radius, and centres the ellipse on the point.
void fillCircle (juce::Graphics& g, juce::Point<float> centre, float diameter)
{
    g.fillEllipse (centre.x - diameter * 0.5f, centre.y - diameter * 0.5f, diameter, diameter);
}

// Pulse birth times and ages are all measured on this clock, in seconds.
double nowSeconds() { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

// Lanes are zero-based but the IDs are one-based: lane 0 with "_on" gives "l1_on".
juce::String laneParameterID (int lane, const char* suffix) { return "l" + juce::String (lane + 1) + suffix; }

// The record's name buffer is read as at most 15 bytes up to the first zero, so a record
// without a terminator can never send the read past its end.
juce::String chordNameOf (const EngineDisplay& display)
{
    const auto* name = display.chordName;
    const auto length = (size_t)(std::find (name, name + sizeof (display.chordName) - 1, '\0') - name);

    // A name that is not valid UTF-8 shows as empty rather than as garbled text.
    if (juce::CharPointer_UTF8::isValidString (name, (int)length))
        return juce::String::fromUTF8 (name, (int)length);

    return {};
}

juce::String scaleLabel (float keyValue, float scaleValue)
{
    const auto& scales = scaleTable();
    // Wraps any key into 0..11, negative values included: -1 gives ((-1 % 12) + 12) % 12 = 11, and
    // 14 gives 2.
    const auto key = (((int)keyValue % 12) + 12) % 12;
    // The jmax keeps the upper bound at least 0 when the table is empty; the empty check on the
    // next line then avoids indexing it.
    const auto index = juce::jlimit (0, juce::jmax ((int)scales.size() - 1, 0), (int)scaleValue);
    juce::String name = scales.empty() ? juce::String() : juce::String (scales[(size_t)index].name);

    // Drops a parenthesised suffix, so "Name (extra)" becomes "Name" before it is lower-cased
    // after the key's note name.
    if (const auto bracket = name.indexOf (" ("); bracket >= 0)
        name = name.substring (0, bracket);

    return juce::String (noteNames[key]) + " " + name.toLowerCase();
}
} // namespace

//==============================================================================
HalvaneView::StarLayer::~StarLayer() = default;

// Paints nothing once the painter is cleared, as the view's destructor does.
void HalvaneView::StarLayer::paint (juce::Graphics& g)
{
    if (painter)
        painter (g);
}

//==============================================================================
HalvaneView::HalvaneView (OrbitSource orbitSource)
    : source (std::move (orbitSource))
{
    // The raw parameter pointers are looked up once; one may be null, and plainValue then reads it
    // as 0.
    for (int lane = 0; lane < numLanes; ++lane)
    {
        laneValues[(size_t)lane].on = source.parameters.getRawParameterValue (laneParameterID (lane, "_on"));
        laneValues[(size_t)lane].role = source.parameters.getRawParameterValue (laneParameterID (lane, "_role"));
        laneValues[(size_t)lane].channel = source.parameters.getRawParameterValue (laneParameterID (lane, "_channel"));
    }

    breathValue = source.parameters.getRawParameterValue ("breath");
    keyValue = source.parameters.getRawParameterValue ("key");
    scaleValue = source.parameters.getRawParameterValue ("scale");

    // Leaves room for maxPulses plus the pulses a tick appends before the list is trimmed.
    pulses.reserve (maxPulses + 512);

    // The star field covers the whole view, so nothing behind it needs painting.
    setOpaque (true);
    starLayer.setOpaque (true);
    starLayer.setInterceptsMouseClicks (false, false);
    // Buffered so the 260 stars and the glow are reused by the many small repaints above them
    // rather than redrawn.
    starLayer.setBufferedToImage (true);
    starLayer.painter = [this] (juce::Graphics& g) { paintStars (g); };
    addAndMakeVisible (starLayer);

    // Roughly 30 ticks a second.
    startTimer (33);
}

HalvaneView::~HalvaneView()
{
    // Stops ticking first, then clears the painter, so the star layer, destroyed after this body,
    // never calls back into a view being torn down.
    stopTimer();
    starLayer.painter = nullptr;
}

float HalvaneView::plainValue (const std::atomic<float>* value)
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

// Without a readDisplay function the view shows a default record.
EngineDisplay HalvaneView::readDisplay() const { return source.readDisplay ? source.readDisplay() : EngineDisplay{}; }

bool HalvaneView::laneOn (int lane) const { return isLane (lane) && plainValue (laneValues[(size_t)lane].on) > 0.5f; }

int HalvaneView::enabledLaneCount() const
{
    int count = 0;

    for (int lane = 0; lane < numLanes; ++lane)
        if (laneOn (lane))
            ++count;

    return count;
}

// The slot is the lane's rank among enabled lanes: with lanes 0, 2 and 5 on, lane 5 is slot 2; a
// disabled lane gets -1.
int HalvaneView::orbitSlot (int lane) const
{
    if (! laneOn (lane))
        return -1;

    int slot = 0;

    for (int below = 0; below < lane; ++below)
        if (laneOn (below))
            ++slot;

    return slot;
}

juce::Point<float> HalvaneView::orbitCentre() const { return {(float)getWidth() * 0.5f, (float)getHeight() * 0.5f}; }

float HalvaneView::outerRadius() const
{
    // A view smaller than its margins has no room for orbits; never a negative radius.
    return juce::jmax ((float)juce::jmin (getWidth(), getHeight()) * 0.5f - 18.0f, 0.0f);
}

float HalvaneView::orbitRadius (int slot, int count) const
{
    const auto r = outerRadius();

    // A single orbit sits at 0.6 of the outer radius; otherwise slots spread from 0.34 (slot 0) to
    // 0.98 (the last slot). With count 3, slot 1 gives 0.5 * 0.64 + 0.34 = 0.66.
    if (count <= 1)
        return r * 0.6f;

    return r * ((float)slot * 0.64f / (float)(count - 1) + 0.34f);
}

int HalvaneView::orbitAt (juce::Point<float> position) const
{
    if (outerRadius() <= 0.0f)
        return -1;

    const auto distance = position.getDistanceFrom (orbitCentre());
    const auto count = enabledLaneCount();
    int slot = 0;

    // Returns the first enabled lane whose ring lies within orbitHitDistance of the point, so a
    // lower lane wins where two rings are that close.
    for (int lane = 0; lane < numLanes; ++lane)
    {
        if (! laneOn (lane))
            continue;

        if (std::abs (orbitRadius (slot, count) - distance) < orbitHitDistance)
            return lane;

        ++slot;
    }

    return -1;
}

//==============================================================================
void HalvaneView::resized() { starLayer.setBounds (getLocalBounds()); }

void HalvaneView::paintStars (juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();

    g.fillAll (backgroundColour);

    // A fixed seed gives the same stars on every paint, placed relative to the view's size, so
    // they stretch with it.
    juce::Random starRandom (42);

    for (int i = 0; i < 260; ++i)
    {
        const auto x = starRandom.nextFloat() * w;
        const auto y = starRandom.nextFloat() * h;
        const auto s = 0.6f + 1.4f * starRandom.nextFloat();
        const auto u4 = starRandom.nextFloat();
        const auto u5 = starRandom.nextFloat();
        // The product of two uniform values leans toward faint stars; alpha ranges from 0.05 to
        // 0.30.
        const auto alpha = 0.05f + 0.25f * u4 * u5;
        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.fillEllipse (x, y, s, s);
    }

    const auto c = orbitCentre();
    const auto r = outerRadius();

    if (r > 0.0f)
    {
        // A faint accent glow fades from the centre to transparent at the outer radius.
        g.setGradientFill (juce::ColourGradient (accentColour.withAlpha (0.07f), c, backgroundColour.withAlpha (0.0f),
                                                 {c.x + r, c.y}, true));
        fillCircle (g, c, 2.0f * r);
    }
}

juce::String HalvaneView::chordLine (const EngineDisplay& display) const
{
    // While the engine is not running, the centre says "rest" instead of a chord name.
    return display.running ? chordNameOf (display) : juce::String ("rest");
}

juce::String HalvaneView::keyLine() const { return scaleLabel (plainValue (keyValue), plainValue (scaleValue)); }

juce::String HalvaneView::hoverLine() const
{
    if (hoveredLane < 0)
        return {};

    // Role and channel are stored as floats and truncated to ints here.
    const auto role = (int)plainValue (laneValues[(size_t)hoveredLane].role);
    const auto channel = (int)plainValue (laneValues[(size_t)hoveredLane].channel);
    return "Lane " + juce::String (hoveredLane + 1) + "  " + roleName (role) + "  ch " + juce::String (channel);
}

juce::Rectangle<int> HalvaneView::hoverStrip() const
{
    // A 24-pixel strip along the bottom, or the whole height of a shorter view.
    const auto stripHeight = juce::jmin (getHeight(), 24);
    return {0, getHeight() - stripHeight, getWidth(), stripHeight};
}

// The picture shows the display record of the last tick, so that what is painted and what the
// tick asked to repaint always agree; before the first tick it reads the record itself.
EngineDisplay HalvaneView::shownDisplay() const { return ticked ? scene.display : readDisplay(); }

void HalvaneView::paintOverChildren (juce::Graphics& g)
{
    const auto display = shownDisplay();

    // With no room for orbits, only the hover label is drawn over the stars.
    if (outerRadius() > 0.0f)
    {
        paintOrbits (g, display);
        paintPulses (g);
        paintCentre (g, display);
    }

    paintHoverLabel (g);
}

void HalvaneView::paintRings (juce::Graphics& g)
{
    int lanesOn = 0;
    // Bit n is set for each lane that is on.
    for (int lane = 0; lane < numLanes; ++lane)
        lanesOn |= laneOn (lane) ? 1 << lane : 0;

    // The hovered lane plus one is shifted to bit 8 and up, so either change invalidates the
    // rings: lanes 0 and 2 on, hovering lane 2, gives 5 | (3 << 8) = 773.
    if (const auto key = lanesOn | ((hoveredLane + 1) << 8); key != ringLayerKey)
    {
        ringLayerKey = key;
        ringLayer.invalidate();
    }

    ringLayer.draw (g, getLocalBounds(),
                    [this, lanesOn] (juce::Graphics& layer)
                    {
                        const auto c = orbitCentre();
                        const auto count = juce::countNumberOfBits ((juce::uint32)lanesOn);
                        int slot = 0;

                        for (int lane = 0; lane < numLanes; ++lane)
                        {
                            if ((lanesOn & (1 << lane)) == 0)
                                continue;

                            const auto r = orbitRadius (slot++, count);
                            const bool hovered = lane == hoveredLane;
                            // Eight lane colours repeat by lane & 7; the hovered ring is brighter
                            // and thicker.
                            layer.setColour (laneColours[(size_t)(lane & 7)].withAlpha (hovered ? 0.5f : 0.18f));
                            layer.drawEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r, hovered ? 1.6f : 1.0f);
                        }
                    });
}

void HalvaneView::paintOrbits (juce::Graphics& g, const EngineDisplay& display)
{
    paintRings (g);

    const auto c = orbitCentre();
    const auto count = enabledLaneCount();
    int slot = 0;

    for (int lane = 0; lane < numLanes; ++lane)
    {
        if (! laneOn (lane))
            continue;

        const auto r = orbitRadius (slot++, count);
        const auto colour = laneColours[(size_t)(lane & 7)];
        // A phase of 0.25 puts the planet a quarter turn clockwise from the top, to the right of
        // centre.
        const auto p = pointOnCircle (c, r, display.lanePhase[lane] * twoPi);
        const auto activity = juce::jlimit (0.0f, 1.0f, display.laneActivity[lane]);
        // The planet's core grows from 6 to 13 pixels with activity, which is clamped to 0..1, and
        // its glow is three times that.
        const auto m = 6.0f + 7.0f * activity;

        // Skips planets that fall outside every area asked for this frame; the tested box is the
        // glow plus one pixel.
        if (! g.clipRegionIntersects (
                juce::Rectangle<float> (3.0f * m, 3.0f * m).withCentre (p).getSmallestIntegerContainer().expanded (1)))
            continue;

        g.setColour (colour.withAlpha (0.12f + 0.2f * activity));
        fillCircle (g, p, 3.0f * m);
        g.setColour (colour);
        fillCircle (g, p, m);
    }
}

void HalvaneView::paintPulses (juce::Graphics& g)
{
    const auto c = orbitCentre();
    const auto count = enabledLaneCount();
    const auto now = nowSeconds();

    // Each lane's slot is worked out once here rather than once per pulse.
    std::array<int, numLanes> slots;
    for (int lane = 0; lane < numLanes; ++lane)
        slots[(size_t)lane] = orbitSlot (lane);

    for (const auto& pulse : pulses)
    {
        // t is the pulse's age as a fraction of its lifetime; expired pulses are skipped here and
        // removed on the next tick.
        const auto t = (float)((now - pulse.birthTime) / (double)pulse.lifetime);

        if (t >= 1.0f)
            continue;

        // Pulses of a lane that has been switched off are not drawn.
        const auto slot = slots[(size_t)(pulse.lane & 7)];

        if (slot < 0)
            continue;

        const auto q = pointOnCircle (c, orbitRadius (slot, count) + pulse.radialOffset, pulse.angle);
        // A quadratic fade, while the size grows to 1.6 times its start by the end, which is the
        // extent pulseBounds allows for.
        const auto fade = (1.0f - t) * (1.0f - t);
        const auto o = (1.0f + 0.6f * t) * pulse.size;
        const auto colour = laneColours[(size_t)(pulse.lane & 7)];

        if (! g.clipRegionIntersects (
                juce::Rectangle<float> (2.6f * o, 2.6f * o).withCentre (q).getSmallestIntegerContainer().expanded (1)))
            continue;

        g.setColour (colour.withAlpha (0.25f * fade));
        fillCircle (g, q, 2.6f * o);
        g.setColour (colour.withAlpha (0.9f * fade));
        fillCircle (g, q, o);
    }
}

void HalvaneView::paintCentre (juce::Graphics& g, const EngineDisplay& display)
{
    const auto c = orbitCentre();
    // Every size at the centre scales with unit, which is 15% of the outer radius.
    const auto unit = outerRadius() * 0.15f;

    // centreBounds covers the breath disc, the sun, the chord ring and the text, so nothing here
    // is drawn when the clip misses it.
    if (! g.clipRegionIntersects (centreBounds().getSmallestIntegerContainer()))
        return;

    if (plainValue (breathValue) > 0.5f)
    {
        const auto b = display.breath;
        g.setColour (goldColour.withAlpha (0.1f + 0.1f * b));
        // The breath disc spans 2.7 units at breath 0 and 3.4 units at breath 1.
        fillCircle (g, c, 2.0f * (1.35f + 0.35f * b) * unit);
    }

    // A gold glow 3.8 units wide, fading to transparent at 1.9 units from the centre, under a
    // solid gold disc 2 units wide.
    sunLayer.draw (g, juce::Rectangle<float> (3.8f * unit, 3.8f * unit).withCentre (c).getSmallestIntegerContainer(),
                   [c, unit] (juce::Graphics& layer)
                   {
                       layer.setGradientFill (juce::ColourGradient (goldColour.brighter (0.25f), c,
                                                                    goldColour.withAlpha (0.0f),
                                                                    {c.x + 1.9f * unit, c.y}, true));
                       fillCircle (layer, c, 3.8f * unit);

                       layer.setColour (goldColour);
                       fillCircle (layer, c, 2.0f * unit);
                   });

    if (display.running)
    {
        juce::Path ring;
        const auto radius = unit + 7.0f;
        // The chord-progress arc starts at the top and runs clockwise at unit + 7, just outside
        // the sun's radius of one unit.
        ring.addCentredArc (c.x, c.y, radius, radius, 0.0f, 0.0f, display.chordProgress * twoPi, true);
        g.setColour (goldColour.withAlpha (0.6f));
        g.strokePath (ring, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    const auto chordText = chordLine (display);
    const auto keyText = keyLine();
    const auto chordArea =
        juce::Rectangle<float> (2.0f * unit, unit).withCentre ({c.x, c.y - 0.12f * unit}).toNearestInt();
    // The key font never drops below 10 pixels, even in a small view.
    const auto keyFontHeight = juce::jmax (0.22f * unit, 10.0f);
    const auto keyArea =
        juce::Rectangle<float> (1.6f * unit, 0.5f * unit).withCentre ({c.x, c.y + 0.42f * unit}).toNearestInt();

    // The chord and key text together key the label layer, so it is invalidated only when either
    // changes.
    if (const auto text = chordText + "\n" + keyText; text != labelLayerText)
    {
        labelLayerText = text;
        labelLayer.invalidate();
    }

    // Glyphs may reach beyond the boxes they are placed in, so the layer is somewhat larger.
    const auto labelArea = chordArea.getUnion (keyArea).expanded (4, (int)std::ceil (keyFontHeight));
    labelLayer.draw (g, labelArea,
                     [&] (juce::Graphics& layer)
                     {
                         layer.setColour (backgroundColour);
                         // The chord name is drawn in the background colour so that it stands out
                         // on the gold sun.
                         layer.setFont (juce::Font (0.55f * unit, juce::Font::bold));
                         layer.drawText (chordText, chordArea, juce::Justification::centred, true);

                         layer.setFont (juce::Font (keyFontHeight, juce::Font::plain));
                         // Keeps the key on one line, squeezing the glyphs down to 60% of their
                         // width if needed.
                         layer.drawFittedText (keyText, keyArea, juce::Justification::centred, 1, 0.6f);
                     });
}

void HalvaneView::paintHoverLabel (juce::Graphics& g)
{
    if (hoveredLane < 0)
        return;

    const auto text = hoverLine();

    // The hover layer is invalidated only when its text changes.
    if (text != hoverLayerText)
    {
        hoverLayerText = text;
        hoverLayer.invalidate();
    }

    hoverLayer.draw (g, hoverStrip(),
                     [this, &text] (juce::Graphics& layer)
                     {
                         layer.setColour (textColour);
                         layer.setFont (juce::Font (13.0f, juce::Font::plain));
                         layer.drawText (text, hoverStrip(), juce::Justification::centred, true);
                     });
}

//==============================================================================
HalvaneView::Scene HalvaneView::currentScene (const EngineDisplay& display) const
{
    // Holds everything the picture depends on, so two ticks' snapshots can be compared.
    Scene s;

    for (int lane = 0; lane < numLanes; ++lane)
        s.lanesOn |= laneOn (lane) ? 1 << lane : 0;

    s.hovered = hoveredLane;
    s.breathing = plainValue (breathValue) > 0.5f;
    s.display = display;
    s.chordLine = chordLine (display);
    s.keyLine = keyLine();
    s.hoverLine = hoverLine();
    return s;
}

juce::Rectangle<float> HalvaneView::planetBounds (int lane, int lanesOn, const EngineDisplay& display) const
{
    // The same slot rule as orbitSlot, but taken from a given mask so that an old scene's
    // positions can be found: mask 0b100101 and lane 5 give below = 0b101, slot 2 of 3.
    const auto below = lanesOn & ((1 << lane) - 1);
    const auto r =
        orbitRadius (juce::countNumberOfBits ((juce::uint32)below), juce::countNumberOfBits ((juce::uint32)lanesOn));
    const auto p = pointOnCircle (orbitCentre(), r, display.lanePhase[lane] * twoPi);
    const auto m = 6.0f + 7.0f * juce::jlimit (0.0f, 1.0f, display.laneActivity[lane]);
    // The glow box plus a 2-pixel margin, a little larger than the clip test in paintOrbits.
    return juce::Rectangle<float> (3.0f * m, 3.0f * m).withCentre (p).expanded (2.0f);
}

juce::Rectangle<float> HalvaneView::pulseBounds (const PulseRecord& pulse, int lanesOn) const
{
    const auto lane = pulse.lane & 7;

    // A pulse on a disabled lane yields an empty box, which callers skip.
    if ((lanesOn & (1 << lane)) == 0)
        return {};

    const auto below = lanesOn & ((1 << lane) - 1);
    const auto r =
        orbitRadius (juce::countNumberOfBits ((juce::uint32)below), juce::countNumberOfBits ((juce::uint32)lanesOn));
    const auto q = pointOnCircle (orbitCentre(), r + pulse.radialOffset, pulse.angle);
    const auto largest = 2.6f * 1.6f * pulse.size; // the glow at the end of the pulse's life
    return juce::Rectangle<float> (largest, largest).withCentre (q).expanded (2.0f);
}

juce::Rectangle<float> HalvaneView::centreBounds() const
{
    const auto c = orbitCentre();
    const auto unit = outerRadius() * 0.15f;
    // The radius covers the larger of the sun's glow (1.9 units) and the chord ring (unit + 7),
    // plus a 2-pixel margin.
    const auto radius = juce::jmax (1.9f * unit, unit + 8.0f) + 2.0f;
    const auto keyFontHeight = juce::jmax (0.22f * unit, 10.0f);
    const auto keyArea = juce::Rectangle<float> (1.6f * unit, 0.5f * unit).withCentre ({c.x, c.y + 0.42f * unit});

    // Also takes in the key text's box, grown by the font height as in paintCentre's label area.
    return juce::Rectangle<float> (2.0f * radius, 2.0f * radius)
        .withCentre (c)
        .getUnion (keyArea.expanded (4.0f, keyFontHeight + 2.0f));
}

juce::Rectangle<float> HalvaneView::chordRingBounds (float fromProgress, float toProgress) const
{
    const auto c = orbitCentre();
    const auto radius = outerRadius() * 0.15f + 7.0f;
    const auto margin = 3.0f; // half the stroke, its rounded end and the anti-aliasing

    // Progress that went backward, as when a new chord starts, or that moved a quarter turn or
    // more, repaints the whole ring box.
    if (toProgress < fromProgress || toProgress - fromProgress >= 0.25f)
        return juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (c).expanded (margin);

    // The new stretch of the arc: its ends and any quarter of the circle it passes.
    auto bounds = juce::Rectangle<float> (pointOnCircle (c, radius, fromProgress * twoPi),
                                          pointOnCircle (c, radius, toProgress * twoPi));

    // A short arc's box needs the circle's extreme points it passes: moving from 0.2 to 0.3
    // crosses 0.25, the rightmost point.
    for (int quarter = 1; quarter < 4; ++quarter)
        if (fromProgress < 0.25f * (float)quarter && toProgress > 0.25f * (float)quarter)
            bounds = bounds.getUnion (
                juce::Rectangle<float> (pointOnCircle (c, radius, 0.25f * (float)quarter * twoPi), {}));

    return bounds.expanded (margin);
}

// The mouse repaints the whole view itself, so the next tick need not do it again.
void HalvaneView::noteHoverPainted()
{
    // The hover is stored in the saved scene so the next tick finds no hover change and skips a
    // second full repaint.
    scene.hovered = hoveredLane;
    scene.hoverLine = hoverLine();
}

void HalvaneView::repaintChanges (const Scene& before, const Scene& after)
{
    // The first tick, any lane switched on or off, or a new hovered lane repaints the whole view.
    if (! ticked || before.lanesOn != after.lanesOn || before.hovered != after.hovered)
    {
        repaint();
        return;
    }

    if (before.hoverLine != after.hoverLine)
        repaint (hoverStrip());

    if (outerRadius() <= 0.0f)
        return;

    const auto& was = before.display;
    const auto& now = after.display;

    for (int lane = 0; lane < numLanes; ++lane)
    {
        if ((after.lanesOn & (1 << lane)) == 0)
            continue;

        if (was.lanePhase[lane] != now.lanePhase[lane] || was.laneActivity[lane] != now.laneActivity[lane])
        {
            // Both the old and the new planet boxes are repainted, so the planet's old spot is
            // cleared.
            askRepaint (planetBounds (lane, before.lanesOn, was).getSmallestIntegerContainer());
            askRepaint (planetBounds (lane, after.lanesOn, now).getSmallestIntegerContainer());
        }
    }

    // The centre repaints when breathing toggles, the breath moves while shown, running changes or
    // either text changes; otherwise only the newly drawn stretch of the arc is repainted.
    const bool centreChanged = before.breathing != after.breathing || (after.breathing && was.breath != now.breath) ||
                               was.running != now.running || before.chordLine != after.chordLine ||
                               before.keyLine != after.keyLine;

    if (centreChanged)
        askRepaint (centreBounds().getSmallestIntegerContainer());
    else if (now.running && was.chordProgress != now.chordProgress)
        askRepaint (chordRingBounds (was.chordProgress, now.chordProgress).getSmallestIntegerContainer());
}

void HalvaneView::timerCallback()
{
    const auto now = nowSeconds();
    const auto display = readDisplay();

    if (source.drainNotes)
    {
        source.drainNotes (
            [&] (int lane, int note, int velocity)
            {
                // Notes for a lane index out of range are dropped.
                if (! isLane (lane))
                    return;

                PulseRecord pulse;
                pulse.lane = lane;
                // The pulse starts at the planet's current angle, with a jitter of up to 0.03
                // radians either way.
                pulse.angle = display.lanePhase[lane] * twoPi + (rng.nextFloat() - 0.5f) * 0.06f;
                // Notes 24 apart share an offset: note 60 gives 0 and note 64 gives (16 - 12) *
                // 0.6 = 2.4 pixels outward.
                pulse.radialOffset = (float)((note % 24) - 12) * 0.6f;
                // Velocity 127 gives size 8 and a 5-second life; velocity 0 gives size 3 and 2
                // seconds.
                pulse.size = (float)velocity * 5.0f / 127.0f + 3.0f;
                pulse.lifetime = (float)velocity * 3.0f / 127.0f + 2.0f;
                pulse.birthTime = now;
                pulses.push_back (pulse);
            });
    }

    auto next = currentScene (display);

    // Every pulse changes every frame; one that ends now is repainted once more to clear it.
    // A lane switched on or off repaints everything below, so the new scene's lanes serve here.
    if (ticked && next.lanesOn == scene.lanesOn && outerRadius() > 0.0f)
        for (const auto& pulse : pulses)
            if (const auto bounds = pulseBounds (pulse, next.lanesOn); ! bounds.isEmpty())
                askRepaint (bounds.getSmallestIntegerContainer());

    pulses.erase (std::remove_if (pulses.begin(), pulses.end(),
                                  [now] (const PulseRecord& p) { return now - p.birthTime > (double)p.lifetime; }),
                  pulses.end());

    // Keeps only the newest maxPulses, which sit at the end of the list.
    if (pulses.size() > (size_t)maxPulses)
        pulses.erase (pulses.begin(), pulses.end() - maxPulses);

    // The comparison uses the saved scene, which is replaced only after the areas are flushed.
    repaintChanges (scene, next);
    repaintAskedAreas();
    scene = std::move (next);
    ticked = true;
}

void HalvaneView::askRepaint (juce::Rectangle<int> area)
{
    // Empty areas, such as a pulse on a disabled lane, are dropped.
    if (! area.isEmpty())
        askedAreas.push_back (area);
}

// A frame's areas overlap or nearly touch: a moving planet's old and new place, the pulses
// around it. The renderer clips every shape and cached layer to the whole set of areas at
// once, at a cost that grows with their number, so areas within a few pixels of each other
// are joined first. Each pixel is still painted from the same layers, so the picture is the same.
void HalvaneView::repaintAskedAreas()
{
    constexpr int joinDistance = 4;

    for (bool joined = true; joined;)
    {
        // A grown area may reach one already passed, so the passes repeat until none joins.
        joined = false;

        for (size_t i = 0; i < askedAreas.size(); ++i)
        {
            for (size_t j = i + 1; j < askedAreas.size();)
            {
                if (! askedAreas[i].expanded (joinDistance).intersects (askedAreas[j]))
                {
                    ++j;
                    continue;
                }

                // The area at i grows to cover j; j is replaced by the last area and not advanced,
                // so the moved area is tested as well.
                askedAreas[i] = askedAreas[i].getUnion (askedAreas[j]);
                askedAreas[j] = askedAreas.back();
                askedAreas.pop_back();
                joined = true;
            }
        }
    }

    // Each joined area is repainted, and the list is cleared for the next tick.
    for (const auto& area : askedAreas)
        repaint (area);
    askedAreas.clear();
}

//==============================================================================
void HalvaneView::mouseMove (const juce::MouseEvent& e)
{
    const auto lane = orbitAt (e.position);

    // A change of hovered lane repaints the whole view at once and records that in the scene.
    if (lane != hoveredLane)
    {
        hoveredLane = lane;
        noteHoverPainted();
        repaint();
    }
}

void HalvaneView::mouseEnter (const juce::MouseEvent&)
{
    sendHint (*this, "The halvane: one orbit per lane, each planet travels at its lane's loop length. "
                     "Click an orbit to edit that lane.");
}

void HalvaneView::mouseExit (const juce::MouseEvent&)
{
    // Leaving the view clears the hover and the hint.
    hoveredLane = -1;
    noteHoverPainted();

    sendHint (*this, {});
    repaint();
}

void HalvaneView::mouseUp (const juce::MouseEvent& e)
{
    const auto lane = orbitAt (e.position);

    // A click off every orbit, or with no callback set, does nothing.
    if (lane >= 0 && onLaneClicked)
        onLaneClicked (lane);
}

} // namespace tq::halvane::ui
