// Presets, the plug-in state and the capture export, as the processor drives them.

#include "HalvaneProcessor.h"

namespace
{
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

int HalvaneProcessor::getNumPrograms() { return Presets::numPrograms (hostPrograms); }

const juce::String HalvaneProcessor::getProgramName (int index) { return Presets::programName (hostPrograms, index); }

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
    auto skipped = Presets::scanUserPresets (list, userPresetFolder());
    const juce::ScopedLock sl (presetListLock);
    presets.swap (list);
    skippedPresetFiles.swap (skipped);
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

    loadEntry (entry, index);
}

// Under a VST3 host the values are set quietly and then given to the host's edit controller
// in one go, each told to the host as an edit, on the calling thread: the host chose the
// program (or the user clicked in the window) and is waiting for the call to return, so it
// reads the new values before it goes on, and nothing is left queued or posted that could
// reach it later, over an edit the host made meanwhile or while it tears the instance down.
// Without an edit controller each value is reported the usual way.
void HalvaneProcessor::loadEntry (const PresetEntry& entry, int index, int hostIndex)
{
    bool toldHost = false;
    {
        const std::lock_guard<std::recursive_mutex> lock (programLock);
        restoredProgramEcho.store (false);
        currentProgram.store (index);

        const bool quietly = hostEditController.get() != nullptr;
        Presets::applyPreset (entry, presetParameters(),
                              [this, quietly] (const juce::String& id, float value)
                              { setParameterValue (id, value, quietly); });
        setPresetName (entry.name);
        engine.restartSession(); // taken up by the next audio block
        followInHostList();
        if (hostIndex >= 0)
            hostProgram.store (hostIndex);
        toldHost = tellHostEditController();
    }

    notifyUi (uiCallback);
    if (! toldHost)
        notifyHostOfProgram();
}

int HalvaneProcessor::hostProgramOf (int index)
{
    PresetEntry entry;
    {
        const juce::ScopedLock sl (presetListLock);
        if (! Presets::isProgram (presets, index))
            return -1;
        entry = presets[(size_t)index];
    }

    // The factory presets come first in both lists and never change.
    for (size_t i = 0; i < hostPrograms.size(); ++i)
        if (entry.isFactory ? (int)i == index && hostPrograms[i].isFactory
                            : ! hostPrograms[i].isFactory && hostPrograms[i].source.equalsIgnoreCase (entry.source))
            return (int)i;
    return -1;
}

int HalvaneProcessor::programOfHost (int hostIndex)
{
    if (! Presets::isProgram (hostPrograms, hostIndex))
        return -1;

    const auto& listed = hostPrograms[(size_t)hostIndex];
    if (listed.isFactory)
        return hostIndex;

    const juce::ScopedLock sl (presetListLock);
    return Presets::programOfFile (presets, juce::File (listed.source));
}

// A number outside the window's list (a state naming a preset since removed) shows as the
// nearest end of the host's list, as a VST3 program parameter cannot name anything outside it.
void HalvaneProcessor::followInHostList()
{
    const auto index = currentProgram.load();
    const auto listed = hostProgramOf (index);
    bool inWindowList = false;
    {
        const juce::ScopedLock sl (presetListLock);
        inWindowList = Presets::isProgram (presets, index);
    }

    if (listed >= 0)
        hostProgram.store (listed);
    else if (! inWindowList)
        hostProgram.store (index < 0 ? 0 : Presets::numPrograms (hostPrograms) - 1);
}

bool HalvaneProcessor::tellHostEditController()
{
    const auto controller = hostEditController.get();
    if (controller == nullptr)
        return false;

    const auto& parameters = getParameters();
    std::vector<float> values ((size_t)parameters.size());
    for (int i = 0; i < parameters.size(); ++i)
        values[(size_t)i] = parameters[i]->getValue();
    controller->publish (values, hostProgram.load());
    return true;
}

// A new instance plays the first program and says so, rather than holding the parameter
// defaults under that program's number: a host lists program 0 as current, and the framework's
// VST3 wrapper passes on only a choice that differs from it. The host's list is taken here.
void HalvaneProcessor::applyFirstProgram()
{
    Presets::applyPreset (presets.front(), presetParameters(),
                          [this] (const juce::String& id, float value) { setParameterValue (id, value); });
    setPresetName (presets.front().name);
    currentProgram.store (0);
    hostPrograms = presets;
    hostProgram.store (0);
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
    bool toldHost = false;
    {
        const std::lock_guard<std::recursive_mutex> lock (programLock);
        setPresetName (result.name);
        const auto program = Presets::programOfFile (presets, result.file);
        if (program >= 0)
            currentProgram.store (program);
        // A preset the host's list holds (one replaced) becomes the host's program too; a new
        // one leaves the host's program as it was, and nothing is loaded over what was saved.
        followInHostList();
        toldHost = tellHostEditController();
    }
    notifyUi (uiCallback);
    if (! toldHost)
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
    const std::lock_guard<std::recursive_mutex> lock (programLock);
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
    bool toldHost = false;
    {
        const std::lock_guard<std::recursive_mutex> lock (programLock);
        PluginState::Extras restored;
        if (! PluginState::read (parameterState, data, sizeInBytes, restored))
            return;

        setPresetName (restored.presetName);
        currentProgram.store (restored.program);
        restoredProgramEcho.store (true);
        portRestore.schedule (restored.ports);
        followInHostList();
        // Inside the host's own call, on the thread it uses for its controller: the host hears
        // the restored values and program now (Ardour keeps its own copy of every value and sends
        // it back unless told), and nothing is posted to tell it later.
        toldHost = tellHostEditController();
    }
    notifyUi (uiCallback);
    if (! toldHost)
        notifyHostOfProgram();
}
