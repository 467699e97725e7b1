// The audio block: everything processBlock does, in the order it does it.

#include "HalvaneProcessor.h"

#include "SharedLink.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{
bool isNoteOn (const EngineEvent& e) noexcept { return (e.status & 0xF0) == 0x90 && e.data2 > 0; }

bool isNoteOff (const EngineEvent& e) noexcept
{
    return (e.status & 0xF0) == 0x80 || ((e.status & 0xF0) == 0x90 && e.data2 == 0);
}

bool isSilencingController (const EngineEvent& e) noexcept
{
    return (e.status & 0xF0) == 0xB0 && (e.data1 == 123 || e.data1 == 120);
}

int messageSize (const EngineEvent& e) noexcept { return juce::jlimit (1, 3, (int)e.size); }
} // namespace

void HalvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();
    const auto nowMs = juce::Time::getMillisecondCounterHiRes();

    midi.clear();

    // An empty block has no sample to put an event on; the engine waits for the next one.
    if (numSamples <= 0)
        return;

    // A host must not send a block longer than the longest it announced in prepareToPlay, but
    // one may. Its buffer may then hold no more samples than announced: the framework's VST3
    // wrapper hands over channels of its own, sized to the announced block, with the host's
    // longer sample count. So such a block is played in pieces of at most the announced length,
    // each as a block of its own (the notes are those of blocks of that length), its MIDI placed
    // where the piece starts in the block; only the first piece's samples of the buffer are
    // written (see deliverEvents).
    const auto pieceLength = preparedBlockSize > 0 ? juce::jmin (numSamples, preparedBlockSize) : numSamples;
    // Counted by what is left, so that no sum passes the largest int however long the block.
    for (int start = 0, left = numSamples; left > 0;)
    {
        const auto length = juce::jmin (pieceLength, left);
        playPiece (buffer, midi, start, length, nowMs + start * 1000.0 / sampleRate);
        left -= length;
        if (left > 0)
            start += length;
    }
}

void HalvaneProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numSamples = buffer.getNumSamples();
    const auto written = preparedBlockSize > 0 ? juce::jmin (numSamples, preparedBlockSize) : numSamples;
    if (written > 0)
        buffer.clear (0, written);
}

// One block of the announced length at most, starting at sample start of the host's block.
void HalvaneProcessor::playPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int numSamples,
                                  double nowMs)
{
    // Audio is running: a program chosen from now on is the user's choice.
    if (restoredProgramEcho.load (std::memory_order_relaxed))
        restoredProgramEcho.store (false, std::memory_order_relaxed);

    readParameters();
    updateLinkMode();
    followLead (numSamples);

    bool hostPlaying = false;
    double hostPpq = 0.0, hostBpm = 120.0;
    readPlayHead (hostPlaying, hostPpq, hostBpm);
    if (start > 0)
        hostPpq += start / sampleRate * hostBpm / 60.0;

    renderEvents (numSamples, hostPlaying, hostPpq, hostBpm);
    displayMailbox.store (engine.display);
    if (linkMode == linkLead)
        publishLead();

    deliverEvents (buffer, midi, start, numSamples, nowMs);
    sendMidiClock (numSamples, hostPlaying, hostBpm, nowMs);
}

void HalvaneProcessor::readParameters()
{
    for (size_t i = 0; i < rawParams.size(); ++i)
        paramValues[i] = rawParams[i]->load (std::memory_order_relaxed);
    snapshotParams (paramValues.data(), engine.settings);
}

void HalvaneProcessor::updateLinkMode()
{
    const auto mode = roundParam (paramValues[(size_t)paramIndex()[ParamPos::link]]);
    if (mode == linkMode)
        return;
    if (linkMode == linkLead)
    {
        if (leadSlot >= 0)
            sharedLink.release (leadSlot);
        leadSlot = -1;
        sharedLink.leadCount.fetch_sub (1);
    }
    if (mode == linkLead)
    {
        sharedLink.leadCount.fetch_add (1);
        leadSlot = sharedLink.claim (leadTicket);
    }
    linkMode = mode;
}

// The Follow takes the key, scale and chord of the one Lead it follows (LeadChoice). A read
// that meets that Lead mid-write keeps its last state for this block.
void HalvaneProcessor::followLead (int numSamples)
{
    engine.linkFollowing = false;
    if (linkMode != linkFollow)
    {
        leadChoice.forget();
        holdsLeadState = false;
        return;
    }

    bool changed = false;
    const auto slot = leadChoice.choose (sharedLink, numSamples, sampleRate, changed);
    if (changed)
    {
        // Another Lead's serials say nothing of this one's: its chord is taken as new.
        holdsLeadState = false;
        if (slot >= 0)
            engine.lastLeadChordSerial = 0;
    }
    if (slot < 0)
        return;

    SharedLink::Published published;
    if (sharedLink.read (slot, published) && published.ticket == leadChoice.ticket())
    {
        holdsLeadState = published.state.chordSerial != 0;
        if (holdsLeadState)
            engine.leadState = published.state;
    }
    if (! holdsLeadState)
        return;

    engine.linkFollowing = true;
    engine.settings.key = engine.leadState.key;
    engine.settings.scale = engine.leadState.scale;
}

void HalvaneProcessor::readPlayHead (bool& playing, double& ppq, double& bpm)
{
    auto* head = getPlayHead();
    if (head == nullptr)
        return;
    const auto position = head->getPosition();
    if (! position.hasValue())
        return;

    playing = position->getIsPlaying();
    ppq = position->getPpqPosition().orFallback (0.0);
    bpm = position->getBpm().orFallback (120.0);

    // A host that reports a position or tempo that is not a number would stall the engine's
    // beat line; such a block is taken as one without a position.
    if (! std::isfinite (ppq) || ! std::isfinite (bpm) || bpm <= 0.0)
    {
        playing = false;
        ppq = 0.0;
        bpm = 120.0;
    }
}

void HalvaneProcessor::renderEvents (int numSamples, bool hostPlaying, double hostPpq, double hostBpm)
{
    if (allNotesOffRequest.exchange (false))
    {
        renderAllNotesOff();
        return;
    }
    engine.renderBlock (numSamples, hostPlaying, hostPpq, hostBpm, outputEvents);
}

// Note-offs for every sounding note, then All Notes Off and All Sound Off on every channel.
// The engine's clock does not move in this block.
void HalvaneProcessor::renderAllNotesOff()
{
    engine.events.clear();
    engine.allNotesOff (0);
    for (int channel = 0; channel < 16; ++channel)
    {
        const auto status = (uint8_t)(0xB0 + channel);
        engine.events.push_back ({0, status, 123, 0, 3, -1});
        engine.events.push_back ({0, status, 120, 0, 3, -1});
    }
    outputEvents.assign (engine.events.begin(), engine.events.end());
    previewSynth.silence();
}

void HalvaneProcessor::publishLead()
{
    LinkState state{}; // all fields zero, the name's last byte stays 0
    state.key = engine.settings.key;
    state.scale = engine.settings.scale;
    state.chordRoot = engine.chord.root;
    for (auto pitchClass : engine.chord.pitchClasses)
        if (pitchClass >= 0 && pitchClass < 12)
            state.pitchClassMask = (uint16_t)(state.pitchClassMask | (1u << pitchClass));
    state.chordSerial = engine.chordSerial;
    state.chordStartBeat = engine.chordStartBeat;
    state.chordLengthBeats = engine.currentChordLengthBeats;
    engine.chord.name.copy (state.chordName, sizeof (state.chordName) - 1);
    if (leadSlot < 0)
        leadSlot = sharedLink.claim (leadTicket);
    if (leadSlot >= 0)
        sharedLink.publish (leadSlot, leadTicket, state);
}

// The piece's events go into the host's MIDI at start + their offset in the piece, and its preview
// sound into the buffer. A piece after the first (a block longer than announced) writes no
// sample of the buffer: its sound moves the preview on in time and is dropped.
void HalvaneProcessor::deliverEvents (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start,
                                      int numSamples, double nowMs)
{
    const bool firstPiece = start == 0;
    const auto& index = paramIndex();
    int roles[numLanes];
    for (int i = 0; i < numLanes; ++i)
        roles[i] = engine.settings.lanes[(size_t)i].role;
    const bool previewOn = paramValues[(size_t)index[ParamPos::preview]] > 0.5f;
    const auto volume = paramValues[(size_t)index[ParamPos::previewVol]];
    const auto reverb = paramValues[(size_t)index[ParamPos::previewRev]];

    // The host's MIDI buffer must not grow on the audio thread, and how much room it has is
    // not known. So the block's MIDI goes into the spare buffer sized in prepareToPlay, which
    // is then swapped with the host's. A host that keeps its buffer from block to block (the
    // plug-in wrappers and the standalone player do) holds the sized storage from then on, and
    // later blocks write to it directly.
    const bool hostHasSizedStorage = midiStorageOfHost != nullptr && midi.data.begin() == midiStorageOfHost;
    const bool handOverSpare = firstPiece && ! hostHasSizedStorage && spareMidiSized;
    auto& out = handOverSpare ? spareMidi : midi;
    // The later pieces add to the first piece's MIDI, as far as a block of the announced length
    // has room: what does not fit is dropped rather than grow the buffer on the audio thread.
    const auto midiRoom = firstPiece ? INT_MAX : midiBytesFor (preparedEventRoom);
    if (firstPiece)
    {
        out.clear();
        buffer.clear (0, numSamples);
    }
    auto* left = buffer.getNumChannels() > 0 ? buffer.getWritePointer (0) : nullptr;
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;

    // While the preview does not play it hears no note-offs, so it must not keep voices held
    // for when it plays again. Switched off, it fades out over a few milliseconds rather than
    // stop in one sample, and only then falls silent; until then it takes no notes, even when
    // switched on again, so it comes back as it would after the fade.
    const bool previewPlays = previewOn && right != nullptr;
    if (previewWasPlaying && ! previewPlays)
    {
        if (right != nullptr)
            previewSynth.fadeOut();
        else
            previewSynth.silence();
    }
    previewWasPlaying = previewPlays;
    const bool previewRenders = right != nullptr && (previewPlays || previewSynth.isFadingOut());

    int rendered = 0;
    for (const auto& e : outputEvents)
    {
        const auto pos = e.sampleOffset < 0 ? 0 : juce::jmin (e.sampleOffset, numSamples - 1);
        const juce::uint8 bytes[3] = {e.status, e.data1, e.data2};
        if (out.data.size() + midiBytesFor (1) <= midiRoom)
            out.addEvent (bytes, messageSize (e), start + pos);
        sendToDirectPorts (e, pos, nowMs);
        queueNoteForEditor (e);

        if (previewRenders)
        {
            if (pos > rendered)
            {
                renderPreview (left, right, rendered, pos, firstPiece, volume, reverb);
                rendered = pos;
            }
            if (previewPlays && ! previewSynth.isFadingOut())
                feedPreview (e, roles);
        }
    }

    if (previewRenders && rendered < numSamples)
        renderPreview (left, right, rendered, numSamples, firstPiece, volume, reverb);

    if (handOverSpare)
    {
        midi.swapWith (spareMidi);
        spareMidi.clear();
        spareMidiSized = false;
        midiStorageOfHost = midi.data.begin();
    }
}

void HalvaneProcessor::renderPreview (float* left, float* right, int from, int to, bool intoBuffer, float volume,
                                      float reverb) noexcept
{
    if (intoBuffer)
    {
        previewSynth.renderRange (left, right, from, to, volume, reverb);
        return;
    }
    // Rendered in pieces as long as the room for the dropped sound; the preview gives the same
    // samples in any pieces.
    for (int n = to - from; n > 0;)
    {
        const auto chunk = juce::jmin (n, (int)unheardLeft.size());
        std::fill_n (unheardLeft.begin(), chunk, 0.0f);
        std::fill_n (unheardRight.begin(), chunk, 0.0f);
        previewSynth.renderRange (unheardLeft.data(), unheardRight.data(), 0, chunk, volume, reverb);
        n -= chunk;
    }
}

void HalvaneProcessor::sendToDirectPorts (const EngineEvent& e, int pos, double nowMs)
{
    const auto dueMs = pos * 1000.0 / sampleRate + nowMs;
    const juce::uint8 bytes[3] = {e.status, e.data1, e.data2};

    if (isLane (e.lane))
    {
        const auto port = directMidi.lanePorts[e.lane].load (std::memory_order_relaxed);
        if (port >= 0)
            directMidi.sendToPort (dueMs, port, bytes, messageSize (e));
    }
    else if (e.lane == -1)
    {
        directMidi.sendToAllPorts (dueMs, bytes, messageSize (e));
    }
}

void HalvaneProcessor::queueNoteForEditor (const EngineEvent& e)
{
    if (! isNoteOn (e) || ! isLane (e.lane))
        return;

    const auto scope = noteFifo.write (1);
    if (scope.blockSize1 > 0)
        noteEvents[scope.startIndex1] = {e.lane, e.data1, e.data2};
}

void HalvaneProcessor::feedPreview (const EngineEvent& e, const int roles[numLanes])
{
    if (! isLane (e.lane))
    {
        if (e.lane == -1 && isSilencingController (e))
            previewSynth.releaseAll();
        return;
    }
    if (isNoteOn (e))
        previewSynth.noteOn (e.lane, roles[e.lane], e.data1, (float)e.data2 / 127.0f);
    else if (isNoteOff (e))
        previewSynth.release (e.lane, e.data1);
}

// The clock goes to the direct ports only; the host gets none.
void HalvaneProcessor::sendMidiClock (int numSamples, bool hostPlaying, double hostBpm, double nowMs)
{
    const bool running = engine.playing;
    const bool clockOn = paramValues[(size_t)paramIndex()[ParamPos::clockOut]] > 0.5f;

    bool anyPort = false;
    for (const auto& port : directMidi.lanePorts)
        anyPort = anyPort || port.load (std::memory_order_relaxed) >= 0;

    if (! clockOn || ! anyPort)
    {
        midiClock.skip (running);
        return;
    }

    // The tempo the notes move at, also where the host's lies outside the engine's range.
    const double bpm = GeneratorEngine::beatTempo (engine.settings, hostPlaying, hostBpm);
    midiClock.process (running, bpm, numSamples, sampleRate, nowMs,
                       [this] (double dueMs, uint8_t byte) { directMidi.sendToAllPorts (dueMs, &byte, 1); });
}
