/*
 * Lets environment variables ask a new editor to load a preset, save it under a name, pick a page,
 * start playing, and then write a PNG of its canvas. readSnapshotRequest reads the variables
 * through the replaceable environmentReader, and leadingInteger turns their text into clamped
 * ints. scheduleSnapshotHook queues two timer callbacks: applyAutomation after automationDelayMs,
 * and writeSnapshot after the wait plus that delay. Both callbacks reach the editor through a
 * SafePointer, so each gets null and returns when the editor has closed.
 */
#include "SnapshotHook.h"

#include "EditorActions.h"
#include "HalvaneEditor.h"

#include <climits>
#include <cstdlib>

namespace tq::halvane::ui
{
std::optional<juce::String> readProcessEnvironment (const char* name)
{
#if JUCE_WINDOWS
    // The wide environment keeps names and values in any language intact.
    if (const auto* value = _wgetenv (juce::String (name).toWideCharPointer()))
        return juce::String (value);
#else
    if (const auto* value = std::getenv (name))
        return juce::String::fromUTF8 (value);
#endif
    return std::nullopt;
}

EnvironmentReader& environmentReader()
{
    // Defaults to the real environment; a test may swap in a fake or leave it empty.
    static EnvironmentReader reader = readProcessEnvironment;
    return reader;
}

int leadingInteger (const juce::String& text)
{
    // strtol saturates where atol would overflow.
    const long value = std::strtol (text.toRawUTF8(), nullptr, 10);
    // Where long is 64 bits, strtol does not saturate at the int limits, so the clamp is still
    // needed: "5000000000" becomes INT_MAX.
    return (int)juce::jlimit ((long)INT_MIN, (long)INT_MAX, value);
}

namespace
{
juce::String variable (const char* name, const char* fallback)
{
    const auto& reader = environmentReader();
    // An empty reader makes every variable count as unset.
    if (! reader)
        return fallback;
    // An unset variable gives the fallback, but a set-and-empty one gives empty text:
    // HALVANE_PRESET set to "" yields leadingInteger ("") = 0, which is preset 0, not -1.
    return reader (name).value_or (juce::String (fallback));
}
} // namespace

std::optional<SnapshotRequest> readSnapshotRequest()
{
    SnapshotRequest request;
    request.path = variable ("HALVANE_SNAPSHOT", "");
    if (request.path.isEmpty())
        return std::nullopt;

    request.preset = leadingInteger (variable ("HALVANE_PRESET", "-1"));
    request.page = leadingInteger (variable ("HALVANE_PAGE", "0"));
    // Any non-zero leading number means on; "yes" reads as 0 and so means off.
    request.run = leadingInteger (variable ("HALVANE_RUN", "0")) != 0;
    // A negative or huge wait would wrap the delay arithmetic round to a nonsense time.
    request.waitSeconds = juce::jlimit (0, maxWaitSeconds, leadingInteger (variable ("HALVANE_WAIT", "4")));
    request.saveName = variable ("HALVANE_SAVE", "");
    return request;
}

void scheduleSnapshotHook (HalvaneEditor& editor)
{
    const auto request = readSnapshotRequest();
    if (! request)
        return;

    juce::Component::SafePointer<HalvaneEditor> safe (&editor);
    const auto preset = request->preset;
    const auto page = request->page;
    const auto run = request->run;
    const auto path = request->path;
    const auto saveName = request->saveName;

    juce::Timer::callAfterDelay (automationDelayMs, [safe, preset, page, run, saveName]
                                 { applyAutomation (safe.getComponent(), preset, page, run, saveName); });
    // Both timers start together, so the picture comes waitSeconds after the automation; the
    // default of 4 puts it at 4600 ms.
    juce::Timer::callAfterDelay (request->snapshotDelayMs(),
                                 [safe, path] { writeSnapshot (safe.getComponent(), path); });
}

void applyAutomation (HalvaneEditor* editor, int preset, int page, bool run, const juce::String& saveName)
{
    if (editor == nullptr)
        return;

    // The load runs before the save, so the saved user preset holds the sound just loaded.
    if (preset >= 0)
        editor->processor.loadProgram (preset);

    if (saveName.isNotEmpty())
        editor->processor.saveUserPreset (saveName);

    editor->setPage (page);

    if (run)
        setRunOn (editor->processor);
}

juce::Image snapshotImage (HalvaneEditor& editor)
{
    // The area is given in canvas coordinates and scaled by 2, giving a 2640 by 1640 image.
    return editor.backdrop.createComponentSnapshot ({0, 0, HalvaneEditor::canvasWidth, HalvaneEditor::canvasHeight},
                                                    true, 2.0f);
}

bool writeSnapshot (HalvaneEditor* editor, const juce::String& path)
{
    if (editor == nullptr)
        return false;

    const auto image = snapshotImage (*editor);
    // A relative path counts from the working directory, as it would in a shell.
    const auto file = juce::File::isAbsolutePath (path) ? juce::File (path)
                                                        : juce::File::getCurrentWorkingDirectory().getChildFile (path);
    // A juce::FileOutputStream on an existing file writes at its end, so the old file is removed
    // first.
    file.deleteFile();

    juce::FileOutputStream stream (file, 16384);
    if (! stream.openedOk())
        return false;

    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, stream))
        return false;

    stream.flush();
    // Flushing before the status check makes a failure in the last buffered write show up as
    // false.
    return stream.getStatus().wasOk();
}
} // namespace tq::halvane::ui
