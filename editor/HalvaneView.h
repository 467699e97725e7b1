#pragma once

#include "LayerCache.h"
#include "LookAndFeelHalvane.h"

#include "EngineRecords.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

namespace tq::halvane::ui
{

// What the orbit view reads of a running instance. Parameters are read by id as plain values
// (a missing one reads 0); the display record arrives as a copy that the writer guarantees to be
// whole; the note queue is drained once per frame, each queued note-on handed to the callback as
// (lane, note, velocity), oldest first.
struct OrbitSource
{
    using NoteCallback = std::function<void (int lane, int note, int velocity)>;

    juce::AudioProcessorValueTreeState& parameters;
    std::function<EngineDisplay()> readDisplay;
    std::function<void (const NoteCallback&)> drainNotes;
};

// Hands every note-on waiting in a single-reader queue to the view's callback, oldest first, and
// frees the slots; the view copies what it needs, so the writer may reuse them at once. Works with
// any record of lane, note and velocity.
template <typename NoteRecord>
void drainNoteQueue (juce::AbstractFifo& fifo, const NoteRecord* records, const OrbitSource::NoteCallback& each)
{
    const auto scope = fifo.read (fifo.getNumReady());
    scope.forEach (
        [&] (int index)
        {
            const auto& record = records[index];
            each ((int)record.lane, (int)record.note, (int)record.velocity);
        });
}

// Binds the view to a plug-in object: its parameter tree, the mailbox its audio block publishes
// the engine's display record to (whole copies through read()), and its note queue (noteFifo
// over noteEvents).
template <typename Processor> OrbitSource orbitSourceOf (Processor& processor)
{
    return {processor.parameterState, [&processor] { return processor.displayMailbox.read(); },
            [&processor] (const OrbitSource::NoteCallback& each)
            { drainNoteQueue (processor.noteFifo, processor.noteEvents, each); }};
}

// The animated picture of the generator playing: one orbit per active lane around a gold sun,
// a planet riding each orbit, a short-lived pulse for every note played, and the chord in the centre.
//
// The window may stay open for hours, so a frame repaints only what moved since the last one
// (nothing at all while the engine is stopped and no pulse or hover is live), and the parts that
// stay the same (stars, glow, rings, sun, labels) are drawn from cached images.
class HalvaneView : public juce::Component, public juce::Timer
{
public:
    // One pulse, made from one played note.
    struct PulseRecord
    {
        int32_t lane = 0;
        float angle = 0.0f;        // radians clockwise from 12 o'clock, fixed for the pulse's life
        float radialOffset = 0.0f; // units added to the lane's orbit radius
        float size = 0.0f;         // base diameter in units
        float lifetime = 0.0f;     // seconds
        double birthTime = 0.0;    // seconds on the high-resolution clock
    };

    // The star field behind everything, drawn through one painter function and cached as an image.
    class StarLayer : public juce::Component
    {
    public:
        ~StarLayer() override;
        void paint (juce::Graphics&) override;

        std::function<void (juce::Graphics&)> painter;
    };

    // Set by the owner: called with the lane (0..7) whose orbit was clicked.
    std::function<void (int)> onLaneClicked;

    static constexpr int maxPulses = 400;
    static constexpr float orbitHitDistance = 10.0f;

    explicit HalvaneView (OrbitSource source);
    ~HalvaneView() override;

    bool laneOn (int lane) const;
    int enabledLaneCount() const;
    int orbitSlot (int lane) const;
    int orbitAt (juce::Point<float> position) const;

    // Orbit geometry of the current size: the centre, the outer radius R and each slot's radius.
    juce::Point<float> orbitCentre() const;
    float outerRadius() const;
    float orbitRadius (int slot, int count) const;

    void paintStars (juce::Graphics&);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    // Nothing of its own under the children: the star layer covers the whole (opaque) view.
    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    const std::vector<PulseRecord>& getPulses() const noexcept { return pulses; }
    int getHoveredLane() const noexcept { return hoveredLane; }

private:
    // What a frame shows, as of the last timer tick: the picture is repainted where this changed.
    struct Scene
    {
        int lanesOn = 0; // one bit per lane
        int hovered = -1;
        bool breathing = false;
        EngineDisplay display;
        juce::String chordLine, keyLine, hoverLine;
    };

    static float plainValue (const std::atomic<float>* value);
    EngineDisplay readDisplay() const;
    EngineDisplay shownDisplay() const;
    Scene currentScene (const EngineDisplay&) const;
    void repaintChanges (const Scene& before, const Scene& after);
    void askRepaint (juce::Rectangle<int> area);
    void repaintAskedAreas();
    void noteHoverPainted();
    juce::Rectangle<float> planetBounds (int lane, int lanesOn, const EngineDisplay&) const;
    juce::Rectangle<float> pulseBounds (const PulseRecord&, int lanesOn) const;
    juce::Rectangle<float> centreBounds() const;
    juce::Rectangle<float> chordRingBounds (float fromProgress, float toProgress) const;
    juce::Rectangle<int> hoverStrip() const;
    juce::String chordLine (const EngineDisplay&) const;
    juce::String keyLine() const;
    juce::String hoverLine() const;

    void paintOrbits (juce::Graphics&, const EngineDisplay&);
    void paintRings (juce::Graphics&);
    void paintPulses (juce::Graphics&);
    void paintCentre (juce::Graphics&, const EngineDisplay&);
    void paintHoverLabel (juce::Graphics&);

    OrbitSource source;

    // The parameters' plain values, looked up once: missing ones stay null and read as 0.
    struct LaneValues
    {
        const std::atomic<float>* on = nullptr;
        const std::atomic<float>* role = nullptr;
        const std::atomic<float>* channel = nullptr;
    };
    std::array<LaneValues, numLanes> laneValues;
    const std::atomic<float>* breathValue = nullptr;
    const std::atomic<float>* keyValue = nullptr;
    const std::atomic<float>* scaleValue = nullptr;

    StarLayer starLayer;
    std::vector<PulseRecord> pulses;
    std::vector<juce::Rectangle<int>> askedAreas; // this tick's areas to repaint, before joining
    int hoveredLane = -1;
    juce::Random rng{7};

    Scene scene;
    bool ticked = false;

    LayerCache ringLayer, sunLayer, labelLayer, hoverLayer;
    int ringLayerKey = -1;
    juce::String labelLayerText, hoverLayerText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvaneView)
};

} // namespace tq::halvane::ui
