#pragma once

// Stand-ins for pieces the editor shell uses that are built separately. Each block switches
// itself off when the real code exists. Stand-in classes live in their own namespace, so they
// can never clash with the real ones while both are in the tree.

#include "HalvaneProcessor.h"
#include "LookAndFeelHalvane.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <type_traits>
#include <utility>

//==============================================================================
// ---- seam: pages (until the page classes land) ----
#if __has_include("SimplePage.h") && __has_include("LanesPage.h") && __has_include("HarmonyPage.h") &&                 \
                                                                                   __has_include("OutputsPage.h")
#include "HarmonyPage.h"
#include "LanesPage.h"
#include "OutputsPage.h"
#include "SimplePage.h"
#define HALVANE_SHELL_HAS_PAGES 1
#else
#define HALVANE_SHELL_HAS_PAGES 0
namespace tq::halvane::ui::standin
{
class Page : public juce::Component
{
public:
    Page (HalvaneProcessor& p, juce::String titleText)
        : processor (p)
        , title (std::move (titleText))
    {
    }

    virtual void refresh() { repaint(); }

    void paint (juce::Graphics& g) override { drawCard (g, getLocalBounds().reduced (14, 8), title); }

    HalvaneProcessor& processor;
    juce::String title;
};

class SimplePage : public Page
{
public:
    explicit SimplePage (HalvaneProcessor& p)
        : Page (p, "Moods")
    {
    }
    std::function<void (int)> onOpenLane;
};

class LanesPage : public Page
{
public:
    explicit LanesPage (HalvaneProcessor& p)
        : Page (p, "Lanes")
    {
    }
    int highlightedLane = -1;
};

class HarmonyPage : public Page
{
public:
    explicit HarmonyPage (HalvaneProcessor& p)
        : Page (p, "Harmony & session")
    {
    }
};

class OutputsPage : public Page
{
public:
    explicit OutputsPage (HalvaneProcessor& p)
        : Page (p, "Outputs")
    {
    }
};

inline const juce::StringArray& moodCategories()
{
    static const juce::StringArray moods{"Ambient",    "Dark Ambient", "Drone",    "Sleep",
                                         "Meditation", "Focus",        "Celestial"};
    return moods;
}
} // namespace tq::halvane::ui::standin

namespace tq::halvane::ui
{
using standin::HarmonyPage;
using standin::LanesPage;
using standin::moodCategories;
using standin::OutputsPage;
using standin::SimplePage;
} // namespace tq::halvane::ui
#endif
// ---- end seam: pages ----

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
        return juce::ignoreUnused (p, minutes, folder), juce::String();
}
} // namespace tq::halvane::ui
// ---- end seam: preset saving and capture export ----

//==============================================================================
// ---- seam: the engine's display record (until the processor hands out a whole copy) ----
namespace tq::halvane::ui
{
// The status line needs three single values; each is read once, and a torn combination only
// affects one status text.
inline EngineDisplay readDisplayOf (HalvaneProcessor& p)
{
    EngineDisplay d;
    d.running = p.engine.display.running;
    d.sessionFinished = p.engine.display.sessionFinished;
    d.elapsedSeconds = p.engine.display.elapsedSeconds;
    return d;
}
} // namespace tq::halvane::ui
// ---- end seam: the engine's display record ----
