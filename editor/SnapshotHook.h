#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <limits>
#include <optional>

class HalvaneEditor;

namespace tq::halvane::ui
{
// One variable of the process environment: nothing when it is not set, its text (which may be
// empty) when it is.
using EnvironmentReader = std::function<std::optional<juce::String> (const char* name)>;
std::optional<juce::String> readProcessEnvironment (const char* name);

// What the snapshot hook reads the environment through. Tests put a fake environment here.
EnvironmentReader& environmentReader();

// The C library's reading of a number: leading blanks, a sign and decimal digits up to the first
// other character; no digits give 0. Values beyond the int range saturate instead of overflowing.
int leadingInteger (const juce::String& text);

inline constexpr int automationDelayMs = 600;
// The longest wait whose delay still fits a timer's int milliseconds.
inline constexpr int maxWaitSeconds = (std::numeric_limits<int>::max() - automationDelayMs) / 1000;

// What HALVANE_SNAPSHOT and its companions ask a new editor to do.
struct SnapshotRequest
{
    juce::String path;
    int preset = -1;
    int page = 0;
    bool run = false;
    int waitSeconds = 4;
    // A name to save the sound under as a user preset, after the preset is loaded; empty: none.
    juce::String saveName;

    // Milliseconds from the editor's construction to the picture.
    int snapshotDelayMs() const noexcept { return waitSeconds * 1000 + automationDelayMs; }
};

// Reads the variables in order; nothing when HALVANE_SNAPSHOT is unset or empty, in which case
// no other variable is read.
std::optional<SnapshotRequest> readSnapshotRequest();

// Schedules the preset, page and play actions and the picture, each holding the editor only
// weakly: an editor closed before an action is due makes that action do nothing.
void scheduleSnapshotHook (HalvaneEditor& editor);

void applyAutomation (HalvaneEditor* editor, int preset, int page, bool run, const juce::String& saveName = {});

// The 1320 x 820 canvas at twice its size, whatever the window's size.
juce::Image snapshotImage (HalvaneEditor& editor);

// Replaces the file at path with a PNG of the canvas; false when it could not be written.
bool writeSnapshot (HalvaneEditor* editor, const juce::String& path);
} // namespace tq::halvane::ui
