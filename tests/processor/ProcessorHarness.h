#pragma once

#include "TestSupport.h"

#include <memory>
#include <vector>

// Drives a processor the way a host does, in-process: prepare, run blocks, look at the MIDI.
namespace testsupport
{
struct TimedMessage
{
    int sample = 0; // from the start of the run
    juce::MidiMessage message;
};

class Harness
{
public:
    explicit Harness (double rate = 48000.0, int block = 512, int channels = 2)
        : sampleRate (rate)
        , blockSize (block)
        , numChannels (channels)
    {
        processor.prepareToPlay (rate, block);
    }

    // Runs blocks of the given size and keeps everything the host would receive.
    void run (int numBlocks, int size = -1)
    {
        const auto n = size < 0 ? blockSize : size;
        juce::AudioBuffer<float> buffer (numChannels, juce::jmax (1, n));
        for (int b = 0; b < numBlocks; ++b)
        {
            buffer.setSize (numChannels, n, false, false, true);
            juce::MidiBuffer midi;
            // Incoming MIDI must be dropped, not passed on.
            midi.addEvent (juce::MidiMessage::noteOn (1, 1, (juce::uint8)1), 0);
            processor.processBlock (buffer, midi);
            for (const auto metadata : midi)
            {
                maxPositionSeen = juce::jmax (maxPositionSeen, metadata.samplePosition);
                positionsInBlock =
                    positionsInBlock && metadata.samplePosition >= 0 && metadata.samplePosition < juce::jmax (1, n);
                received.push_back ({(int)samplesRun + metadata.samplePosition, metadata.getMessage()});
            }
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, n));
            samplesRun += n;
        }
    }

    void runSeconds (double seconds) { run ((int)(seconds * sampleRate / blockSize) + 1); }

    std::vector<TimedMessage> noteOns() const
    {
        std::vector<TimedMessage> result;
        for (const auto& m : received)
            if (m.message.isNoteOn())
                result.push_back (m);
        return result;
    }

    void set (const char* id, float plain) { processor.setParameterValue (id, plain); }

    HalvaneProcessor processor;
    double sampleRate;
    int blockSize;
    int numChannels;
    std::vector<TimedMessage> received;
    int64_t samplesRun = 0;
    int maxPositionSeen = 0;
    bool positionsInBlock = true;
    float peak = 0.0f;
};

// Stops the direct-output thread so that what the audio block queued stays in the queue
// to be looked at, then takes it all out in queue order.
inline std::vector<DirectMidiEvent> takeDirectQueue (DirectMidi& direct)
{
    direct.stopThread (2000);
    std::vector<DirectMidiEvent> events;
    while (direct.fifo.getNumReady() > 0)
    {
        const auto scope = direct.fifo.read (1);
        events.push_back (direct.queue[scope.startIndex1]);
    }
    return events;
}

// True when the generator in this build only stands in and produces no notes.
inline bool engineIsStandIn()
{
    Harness h;
    h.set ("run", 1);
    h.runSeconds (4.0);
    return h.noteOns().empty();
}
} // namespace testsupport
