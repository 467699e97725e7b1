#include "HalvaneProcessor.h"

#include "SharedLink.h"

#include "HalvaneEditor.h"

#include <cmath>

HalvaneProcessor::HalvaneProcessor (std::unique_ptr<MidiPortBackend> midiPorts)
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameterState (*this, "Halvane", createLayout())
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
    // The weak-reference block is made here, not lazily on whichever host thread needs it first.
    juce::WeakReference<HalvaneProcessor>{this};

    loadFactoryPresets();
    scanUserPresets();
    applyFirstProgram();
}

HalvaneProcessor::~HalvaneProcessor()
{
    if (linkMode == linkLead)
    {
        if (leadSlot >= 0)
            sharedLink.release (leadSlot);
        sharedLink.leadCount.fetch_sub (1);
    }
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
    engine.setSampleRate (sampleRate);
    engine.reserveForBlocks (maximumExpectedSamplesPerBlock);
    const auto eventRoom = engine.events.capacity();
    outputEvents.reserve (eventRoom);
    spareMidi.ensureSize (midiBytesFor (eventRoom));
    spareMidiSized = true;
    // The host's buffer was sized for the old room; the spare goes to it again in the next block.
    if (eventRoom > preparedEventRoom)
        midiStorageOfHost = nullptr;
    preparedEventRoom = eventRoom;
    preparedBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);
    previewSynth.prepare (sampleRate, preparedBlockSize);
}

juce::AudioProcessorEditor* HalvaneProcessor::createEditor() { return new HalvaneEditor (*this); }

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
    std::atomic_store (&currentPresetName, std::make_shared<const juce::String> (Presets::cleanName (name)));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new HalvaneProcessor(); }
