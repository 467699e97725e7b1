#pragma once

// Stand-ins for processor operations the editor shell uses that are built separately. Each block
// picks the real operation at compile time as soon as the processor has it.

#include "CaptureExport.h"
#include "HalvaneProcessor.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <type_traits>
#include <utility>

//==============================================================================
// ---- seam: preset saving and capture export (until the processor has them) ----
namespace tq::halvane::ui
{
template <typename P, typename = void> struct SavesUserPresets : std::false_type
{
};

template <typename P>
struct SavesUserPresets<P, std::void_t<decltype (std::declval<P&>().writeUserPreset (juce::String()))>> : std::true_type
{
};

template <typename P, typename = void> struct ExportsCaptures : std::false_type
{
};

template <typename P>
struct ExportsCaptures<P, std::void_t<decltype (std::declval<P&>().captureToMidiFile (1.0, juce::File()))>>
    : std::true_type
{
};

// Saves the current settings as a user preset; true when the file was written.
template <typename P = HalvaneProcessor> bool writeUserPresetOf (P& p, const juce::String& name)
{
    if constexpr (SavesUserPresets<P>::value)
        return p.writeUserPreset (name);
    else
        return juce::ignoreUnused (p, name), false;
}

// Exports the last minutes of generated notes; the file's full path, or empty.
template <typename P = HalvaneProcessor>
juce::String captureToMidiFileOf (P& p, double minutes, const juce::File& folder)
{
    if constexpr (ExportsCaptures<P>::value)
        return p.captureToMidiFile (minutes, folder);
    else
        return CaptureExport::writeMidiFile (p.engine, minutes, folder);
}
} // namespace tq::halvane::ui
// ---- end seam: preset saving and capture export ----

//==============================================================================
// ---- seam: the engine's display record (until the processor hands out a whole copy) ----
namespace tq::halvane::ui
{
template <typename P, typename = void> struct PublishesDisplay : std::false_type
{
};

template <typename P>
struct PublishesDisplay<P, std::void_t<decltype (std::declval<P&>().displayMailbox.read())>> : std::true_type
{
};

// What the status line shows of the engine: running, finished and the elapsed time.
template <typename P = HalvaneProcessor> EngineDisplay readDisplayOf (P& p)
{
    if constexpr (PublishesDisplay<P>::value)
    {
        return p.displayMailbox.read();
    }
    else
    {
        // Each of the three is a single value read once; a torn combination only affects one text.
        EngineDisplay d;
        d.running = p.engine.display.running;
        d.sessionFinished = p.engine.display.sessionFinished;
        d.elapsedSeconds = p.engine.display.elapsedSeconds;
        return d;
    }
}
} // namespace tq::halvane::ui
// ---- end seam: the engine's display record ----
