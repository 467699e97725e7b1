#pragma once

// Stand-ins for pieces of the plug-in that are built separately, used only until their own
// headers are present: each block below switches itself off when the real header exists.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>

//==============================================================================
// ---- seam: direct MIDI output (until DirectMidi.h lands) ----
#if __has_include("DirectMidi.h")
#include "DirectMidi.h"
#else
struct DirectMidiEvent
{
    double dueMs = 0.0;
    uint8_t port = 0;
    uint8_t size = 0;
    uint8_t bytes[3]{};
};

// Queues and ports as the real class keeps them; sends nowhere (no device is ever open).
class DirectMidi : public juce::Thread
{
public:
    DirectMidi()
        : juce::Thread ("Halvane MIDI out")
    {
        for (auto& p : lanePorts)
            p.store (-1);
        startThread (juce::Thread::Priority::highest);
    }

    ~DirectMidi() override { stopThread (2000); }

    void setPortName (int lane, const juce::String& deviceIdentifier)
    {
        if (lane >= 0 && lane < 8)
            laneDevices[lane] = deviceIdentifier;
    }

    void sendToPort (double dueMs, int port, const juce::uint8* bytes, int size)
    {
        const auto scope = fifo.write (1);
        if (scope.blockSize1 < 1)
            return;
        auto& e = queue[scope.startIndex1];
        e.dueMs = dueMs;
        e.port = (uint8_t)port;
        e.size = (uint8_t)size;
        for (int i = 0; i < juce::jmin (size, 3); ++i)
            e.bytes[i] = bytes[i];
    }

    void sendToAllPorts (double dueMs, const juce::uint8* bytes, int size)
    {
        bool used[8]{};
        for (auto& lanePort : lanePorts)
        {
            const auto p = lanePort.load();
            if (p >= 0 && p < 8 && ! used[p])
            {
                used[p] = true;
                sendToPort (dueMs, p, bytes, size);
            }
        }
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            if (fifo.getNumReady() == 0)
                wait (1);
            else
                fifo.read (1);
        }
    }

    juce::AbstractFifo fifo{4096};
    DirectMidiEvent queue[4096]{};
    std::atomic<int32_t> lanePorts[8];
    juce::String laneDevices[8];
};
#endif
// ---- end seam: direct MIDI output ----

//==============================================================================
// ---- seam: presets (until Presets.h lands) ----
#if __has_include("Presets.h")
#include "Presets.h"
#else
struct PresetEntry
{
    juce::String name;
    juce::String category;
    juce::var data;
    bool isFactory = false;
    juce::String source;
};
#endif
// ---- end seam: presets ----
