#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "CaptureExport.h"
#include "DirectMidi.h"
#include "GeneratorEngine.h"
#include "HostEditController.h"
#include "MidiClock.h"
#include "ParamSnapshot.h"
#include "ParameterState.h"
#include "ParameterTable.h"
#include "PluginState.h"
#include "Presets.h"
#include "PreviewSynth.h"
#include "SeqLockValue.h"
#include "SharedLink.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One note-on for the orbit view.
struct NoteEvent
{
    int32_t lane = 0;
    int32_t note = 0;
    int32_t velocity = 0;
};

inline constexpr int noteQueueSize = 512;
inline constexpr int outputEventCapacity = (int)maxBlockEvents;

// Bytes a juce::MidiBuffer takes for that many messages of up to three bytes each.
inline constexpr int midiBytesFor (size_t numMessages)
{
    return (int)(numMessages * (sizeof (int32_t) + sizeof (uint16_t) + 3));
}

// The plug-in object: owns the parameter tree, the generator, the preview sound, the direct
// MIDI output, the preset list and the note queue that feeds the editor.
//
// Threads, and what each one runs:
// - Audio thread: processBlock and everything it calls (the engine's renderBlock, the preview
//   synthesiser, queueing into directMidi and noteFifo). No lock of ours, no allocation.
// - Message thread: the editor and its timers (they read displayMailbox and drain noteFifo),
//   device changes (directMidi.setPortName, also when portRestore reopens restored devices),
//   user presets and capture export.
// - Host threads: prepareToPlay, the state functions and the program functions. A VST3 host
//   may call them on a thread of its own, and a program it chooses there is loaded there at
//   once and handed to the host's edit controller there (HostEditController); they meet the
//   rest through atomics, presetListLock (never taken on the audio thread) and posts to the
//   message thread.
//   A VST3 host on Linux may build the processor on such a thread while the message thread
//   runs: parameterState holds the message thread off until its tree exists.
// - The direct-MIDI thread (DirectMidi::run) sends queued messages to the devices when due.
// - Other instances in the process, each on its own audio thread, share sharedLink: a Lead
//   publishes its chord, a Follow reads it; neither ever waits for the other.
class HalvaneProcessor : public juce::AudioProcessor
{
public:
    // The MIDI devices come from the system unless a test hands in its own.
    explicit HalvaneProcessor (std::unique_ptr<MidiPortBackend> midiPorts = MidiPortBackend::createSystemBackend());
    ~HalvaneProcessor() override;

    const juce::String getName() const override { return "Halvane"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // As the framework's own: silence, and the MIDI left as it came; but no sample past the
    // announced block length is written (see processBlock).
    using AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override { return 8.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    // The host's programs are the presets as they were when the instance was made: a VST3 host
    // reads the list once, and its program parameter counts in that list for the instance's life.
    int getNumPrograms() override;
    // The host's view of the program, a number in the host's list (see hostProgram).
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // Sets a parameter from a plain value and tells the host; an unknown id does nothing.
    // Quietly: tells the parameter's own listeners only (see setParameterQuietly).
    void setParameterValue (const juce::String& id, float plainValue, bool quietly = false);

    // Presets and capture export (message thread).
    void loadFactoryPresets();
    void scanUserPresets();
    // Loads the preset at this position of the window's list (presets).
    void loadProgram (int index);
    // The program number as loaded or restored, also one that names no preset; the window
    // shows this one and ticks no preset for a number outside the list.
    int getStoredProgram() const { return currentProgram.load(); }
    // Saves the current values as a user preset and selects it. A save that fails changes
    // nothing: the list, the preset name and the program stay, and the result says why.
    Presets::SaveResult saveUserPreset (const juce::String& name);
    bool writeUserPreset (const juce::String& name) { return saveUserPreset (name).written; }
    // Exports the last minutes of captured notes into a new MIDI file in the folder.
    CaptureExport::Outcome exportCapture (double minutes, const juce::File& folder);
    // The full path of the MIDI file written, or empty when nothing was written.
    juce::String captureToMidiFile (double minutes, const juce::File& folder);

    // The preset name is read by the editor's timer and by a host thread saving the state,
    // so it is handed over as a whole string, never changed in place. It is kept cleaned
    // (Presets::cleanName), so every state saved with it reads back.
    juce::String getPresetName() const;
    void setPresetName (const juce::String& name);

    // The link as the audio thread last left it: a Lead's slot in sharedLink (-1 when it has
    // none) and its ticket, and the ticket of the Lead a Follow follows (0 when none).
    int linkSlot() const noexcept { return leadSlot; }
    uint64_t linkTicket() const noexcept { return leadTicket; }
    uint64_t followedLeadTicket() const noexcept { return leadChoice.ticket(); }

    //==============================================================================
    // Members, in the order they are built. Public where the editor reaches them.
    ParameterState parameterState;
    DirectMidi directMidi;
    // Restored lane devices wait here until the message thread has reopened them.
    PluginState::PortRestore portRestore{[this] (int lane, const juce::String& device)
                                         { directMidi.setPortName (lane, device); }};
    juce::AbstractFifo noteFifo{noteQueueSize};
    NoteEvent noteEvents[noteQueueSize]{};
    std::function<void()> uiCallback;
    GeneratorEngine engine;
    PreviewSynth previewSynth;
    std::atomic<bool> allNotesOffRequest{false};
    // A whole copy of the engine's display record after each block, for the editor's timers.
    SeqLockValue<EngineDisplay> displayMailbox;
    // Changed on the message thread only; host threads that ask for program names read it
    // under presetListLock, which the message thread holds while it swaps in a new list.
    std::vector<PresetEntry> presets;
    // The files of the user folder the last scan left out, with the reasons; as presets.
    std::vector<Presets::SkippedFile> skippedPresetFiles;

private:
    void notifyUi (std::function<void()>& callback);
    // Tells the host the current program; never from the audio thread.
    void notifyHostOfProgram();
    void applyFirstProgram();
    // Loads a preset whose position in the window's list is index (-1: a preset the host
    // listed whose file is gone), chosen by the host at hostIndex when that is not -1. Holds
    // programLock.
    void loadEntry (const PresetEntry& entry, int index, int hostIndex = -1);
    // The position in the host's list of the preset at this position of the window's list,
    // and the reverse; -1 for none.
    int hostProgramOf (int index);
    int programOfHost (int hostIndex);
    // Follows the current program into the host's list (see hostProgram). Holds programLock.
    void followInHostList();
    // Gives the host's edit controller every value and the host's program, and tells the host;
    // only inside a host's call or the window's action; false without one. Holds programLock.
    bool tellHostEditController();

    // The audio block, step by step.
    void readParameters();
    void updateLinkMode();
    void followLead (int numSamples);
    void readPlayHead (bool& playing, double& ppq, double& bpm);
    void renderEvents (int numSamples, bool hostPlaying, double hostPpq, double hostBpm);
    void renderAllNotesOff();
    void publishLead();
    void playPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int numSamples, double nowMs);
    void deliverEvents (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int numSamples,
                        double nowMs);
    void renderPreview (float* left, float* right, int from, int to, bool intoBuffer, float volume,
                        float reverb) noexcept;
    void sendToDirectPorts (const EngineEvent& e, int pos, double nowMs);
    void queueNoteForEditor (const EngineEvent& e);
    void feedPreview (const EngineEvent& e, const int roles[numLanes]);
    void sendMidiClock (int numSamples, bool hostPlaying, double hostBpm, double nowMs);

    juce::CriticalSection presetListLock;
    std::shared_ptr<const juce::String> currentPresetName;
    std::vector<std::atomic<float>*> rawParams;
    std::vector<float> paramValues;
    std::vector<EngineEvent> outputEvents;
    // A MIDI buffer sized in prepareToPlay for a full block, handed to the host in the first
    // block (see deliverEvents), and the storage it handed over.
    juce::MidiBuffer spareMidi;
    bool spareMidiSized = false;
    const juce::uint8* midiStorageOfHost = nullptr;
    size_t preparedEventRoom = 0;
    // The longest block the host announced in prepareToPlay (0 before it), and where the preview
    // renders the sound of a longer block's samples past it, which is dropped.
    int preparedBlockSize = 0;
    std::array<float, 256> unheardLeft{}, unheardRight{};
    double sampleRate = 48000.0;
    MidiClock midiClock;
    int32_t linkMode = linkOff;
    // As a Lead: its slot in sharedLink (-1 while it has none) and its ticket there.
    int leadSlot = -1;
    uint64_t leadTicket = 0;
    // As a Follow: the Lead it follows, and whether engine.leadState is that Lead's.
    LeadChoice leadChoice;
    bool holdsLeadState = false;
    bool previewWasPlaying = false;
    std::atomic<int32_t> currentProgram{0};
    // Set by a state restore until the first audio block or program choice after it: the host
    // re-selecting the restored program then does not load it over the restored values.
    std::atomic<bool> restoredProgramEcho{false};
    HostEditControllerLink hostEditController{*this};
    // A program load, a state restore, a preset save and a state save each run whole, never
    // interleaved: whatever thread the host uses, a saved state names the program whose values
    // it holds, and the host is told the values of the last one. Never taken on the audio thread.
    // Recursive: a host told of a program may set that program again from inside the call.
    std::recursive_mutex programLock;
    // The presets as the host was shown them when the instance was made; not changed after.
    std::vector<PresetEntry> hostPrograms;
    // The host's current program, in hostPrograms: the current preset's place there, or, while
    // a preset the host does not list plays, the host's program as it was before, so that the
    // framework's wrapper, which loads whatever program the host's parameter names, loads
    // nothing.
    std::atomic<int32_t> hostProgram{0};

    JUCE_DECLARE_WEAK_REFERENCEABLE (HalvaneProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvaneProcessor)
};
