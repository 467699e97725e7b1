#include "HalvaneProcessor.h"

#include "SharedLink.h"

#if __has_include("HalvaneEditor.h")
#include "HalvaneEditor.h"
#define HALVANE_HAS_EDITOR 1
#else
#define HALVANE_HAS_EDITOR 0
#endif

HalvaneProcessor::HalvaneProcessor (std::unique_ptr<MidiPortBackend> midiPorts)
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameterState (*this, nullptr, "Halvane", createLayout())
    , directMidi (std::move (midiPorts))
    , currentPresetName (std::make_shared<const juce::String> ("Init"))
{
    const auto& specs = paramSpecs();
    rawParams.reserve (specs.size());
    for (const auto& row : specs)
    {
        auto* raw = parameterState.getRawParameterValue (row.id);
        jassert (raw != nullptr);
        rawParams.push_back (raw);
    }
    paramValues.assign (rawParams.size(), 0.0f);
    outputEvents.reserve ((size_t)outputEventCapacity);
    paramIndex(); // built here rather than in the first audio block: it allocates

    loadFactoryPresets();
    scanUserPresets();
}

HalvaneProcessor::~HalvaneProcessor()
{
    if (linkMode == 1)
        sharedLink.leadCount.fetch_sub (1);
    masterReference.clear();
}

bool HalvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

void HalvaneProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = std::isfinite (newSampleRate) && newSampleRate >= 1000.0 ? newSampleRate : 48000.0;
    engine.sampleRate = sampleRate;
    engine.events.reserve ((size_t)outputEventCapacity);
    engine.pending.reserve (2048);
    previewSynth.prepare (sampleRate, juce::jmax (1, maximumExpectedSamplesPerBlock));
}

juce::AudioProcessorEditor* HalvaneProcessor::createEditor()
{
#if HALVANE_HAS_EDITOR
    return new HalvaneEditor (*this);
#else
    return new juce::GenericAudioProcessorEditor (*this);
#endif
}

void HalvaneProcessor::notifyUi (std::function<void()>& callback)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && mm->isThisTheMessageThread())
    {
        if (callback)
            callback();
        return;
    }

    // The editor installs and clears the callback on the message thread, so it is looked at
    // only there, when the posted call arrives.
    juce::WeakReference<HalvaneProcessor> weak (this);
    auto* target = &callback;
    juce::MessageManager::callAsync (
        [weak, target]
        {
            if (weak.get() != nullptr && *target)
                (*target)();
        });
}

juce::String HalvaneProcessor::getPresetName() const { return *std::atomic_load (&currentPresetName); }

void HalvaneProcessor::setPresetName (const juce::String& name)
{
    std::atomic_store (&currentPresetName, std::make_shared<const juce::String> (name));
}

//==============================================================================
// ---- seam: presets, plug-in state and capture export (until their code lands) ----
#if ! HALVANE_HAS_PRESET_CODE
// Until the preset code lands the list stays empty and the host sees one program, "Init".

int HalvaneProcessor::getNumPrograms() { return juce::jmax (1, (int)presets.size()); }

const juce::String HalvaneProcessor::getProgramName (int index)
{
    if (index < 0 || index >= (int)presets.size())
        return "Init";
    return presets[(size_t)index].name;
}

void HalvaneProcessor::loadFactoryPresets() {}
void HalvaneProcessor::scanUserPresets() {}

void HalvaneProcessor::loadProgram (int) {}

void HalvaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto tree = parameterState.copyState();
    tree.setProperty ("presetName", getPresetName(), nullptr);
    tree.setProperty ("program", currentProgram.load(), nullptr);
    juce::StringArray ports;
    for (int lane = 0; lane < DirectMidi::numLanes; ++lane)
        ports.add (directMidi.getLaneDevice (lane));
    tree.setProperty ("ports", ports.joinIntoString ("\n"), nullptr);

    if (auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void HalvaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    setPresetName (tree.getProperty ("presetName", "Init").toString());
    currentProgram.store ((int)tree.getProperty ("program", 0));
    juce::StringArray lines;
    lines.addLines (tree.getProperty ("ports", "").toString());
    for (const char* extra : {"presetName", "program", "ports"})
        if (tree.hasProperty (extra))
            tree.removeProperty (extra, nullptr);

    parameterState.replaceState (tree);

    juce::WeakReference<HalvaneProcessor> weak (this);
    juce::MessageManager::callAsync (
        [weak, lines]
        {
            if (auto* self = weak.get())
                for (int i = 0; i < juce::jmin (8, lines.size()); ++i)
                    self->directMidi.setPortName (i, lines[i]);
        });
    notifyUi (uiCallback);
}

bool HalvaneProcessor::writeUserPreset (const juce::String&) { return false; }
juce::String HalvaneProcessor::captureToMidiFile (double, const juce::File&) { return {}; }
#endif
// ---- end seam: presets, plug-in state and capture export ----

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new HalvaneProcessor(); }
