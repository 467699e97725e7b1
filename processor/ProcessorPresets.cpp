// Presets, the plug-in state and the capture export, as the processor drives them.

#include "HalvaneProcessor.h"

namespace
{
// Long enough for a host to restore the state that follows its program choice.
constexpr int hostProgramDelayMs = 200;

// The parameters presets store and restore, with the value a preset without them sets.
const std::vector<PresetParameter>& presetParameters()
{
    static const std::vector<PresetParameter> parameters = []
    {
        std::vector<PresetParameter> list;
        for (const auto& row : paramSpecs())
            if (! row.notInPresets)
                list.push_back ({row.id, row.defaultValue});
        return list;
    }();
    return parameters;
}
} // namespace

// A state restore is followed by the host selecting the program the state names: the
// framework's controller does so with the number limited to the list, and Ardour re-applies
// the preset it remembers. That selection keeps the restored values. Ardour also makes its
// choice on its own thread just before it restores the state; loaded at once, the preset's
// values would reach Ardour after the restore and overwrite it. So a choice made off the
// message thread is loaded a moment later on it, unless a state arrives first.
void HalvaneProcessor::setCurrentProgram (int index)
{
    const auto restored = currentProgram.load();

    if (restoredProgramEcho.exchange (false) && index == juce::jlimit (0, getNumPrograms() - 1, restored))
        return;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        loadProgram (index);
        return;
    }

    pendingHostProgram.store (index);
    juce::Timer::callAfterDelay (hostProgramDelayMs,
                                 [weak = juce::WeakReference<HalvaneProcessor> (this)]
                                 {
                                     if (auto* self = weak.get())
                                         self->applyPendingHostProgram();
                                 });
}

void HalvaneProcessor::applyPendingHostProgram()
{
    const auto index = pendingHostProgram.exchange (-1);

    if (index >= 0)
        loadProgram (index);
}

void HalvaneProcessor::notifyHostOfProgram()
{
    // A restored number beyond the list names no preset; told about it, the framework would
    // select the last preset in its place.
    const auto program = currentProgram.load();

    if (program >= 0 && program < getNumPrograms())
        updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

int HalvaneProcessor::getNumPrograms()
{
    const juce::ScopedLock sl (presetListLock);
    return Presets::numPrograms (presets);
}

const juce::String HalvaneProcessor::getProgramName (int index)
{
    const juce::ScopedLock sl (presetListLock);
    return Presets::programName (presets, index);
}

void HalvaneProcessor::loadFactoryPresets()
{
    auto list = presets;
    Presets::loadFactoryPresets (list);
    const juce::ScopedLock sl (presetListLock);
    presets.swap (list);
}

// The files are read before the lock is taken, so a host thread asking for a program name
// waits only for the swap.
void HalvaneProcessor::scanUserPresets()
{
    auto list = presets;
    Presets::scanUserPresets (list, userPresetFolder());
    const juce::ScopedLock sl (presetListLock);
    presets.swap (list);
}

// A host may set the program from its own thread while the message thread rescans the user
// presets, so the entry is copied out under the lock rather than read from the live list.
void HalvaneProcessor::loadProgram (int index)
{
    PresetEntry entry;
    {
        const juce::ScopedLock sl (presetListLock);
        if (! Presets::isProgram (presets, index))
            return;
        entry = presets[(size_t)index];
    }

    // This choice replaces one the host is still waiting for.
    pendingHostProgram.store (-1);
    restoredProgramEcho.store (false);

    currentProgram.store (index);
    Presets::applyPreset (entry, presetParameters(),
                          [this] (const juce::String& id, float value) { setParameterValue (id, value); });
    setPresetName (entry.name);
    engine.restartSession(); // taken up by the next audio block
    notifyUi (uiCallback);
    notifyHostOfProgram();
}

Presets::SaveResult HalvaneProcessor::saveUserPreset (const juce::String& name)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto result = Presets::saveUserPreset (userPresetFolder(), name, presetParameters(),
                                                 [this] (const juce::String& id)
                                                 {
                                                     const auto* raw = parameterState.getRawParameterValue (id);
                                                     return raw != nullptr ? raw->load() : 0.0f;
                                                 });

    // Renamed after a failed save, the instance would store a preset name that exists
    // nowhere; rescanned, its program number could come to name another preset.
    if (! result.written)
        return result;

    scanUserPresets();
    setPresetName (name);
    const auto program = Presets::programOfFile (presets, result.file);
    if (program >= 0)
        currentProgram.store (program);
    notifyUi (uiCallback);
    notifyHostOfProgram();
    return result;
}

CaptureExport::Outcome HalvaneProcessor::exportCapture (double minutes, const juce::File& folder)
{
    JUCE_ASSERT_MESSAGE_THREAD
    return CaptureExport::exportMidiFile (engine, minutes, folder);
}

juce::String HalvaneProcessor::captureToMidiFile (double minutes, const juce::File& folder)
{
    const auto outcome = exportCapture (minutes, folder);
    return outcome.written ? outcome.file.getFullPathName() : juce::String();
}

void HalvaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A program the host has just chosen is saved as loaded.
    applyPendingHostProgram();

    juce::StringArray devices;
    for (int lane = 0; lane < numLanes; ++lane)
        devices.add (directMidi.getLaneDevice (lane));

    PluginState::Extras extras;
    extras.presetName = getPresetName();
    extras.program = currentProgram.load();
    extras.ports = portRestore.portsToSave (devices);
    PluginState::write (parameterState, extras, destData);
}

void HalvaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    PluginState::Extras restored;
    if (! PluginState::read (parameterState, data, sizeInBytes, restored))
        return;

    pendingHostProgram.store (-1);
    setPresetName (restored.presetName);
    currentProgram.store (restored.program);
    restoredProgramEcho.store (true);
    portRestore.schedule (restored.ports);
    notifyUi (uiCallback);
    notifyHostOfProgram();
}
