#pragma once

#include <cmath>
#include <cstdint>

// The MIDI clock sent to the direct ports: Start when the engine starts playing, Stop when it
// stops, and 24 Timing Clock ticks per beat while it plays, counted from the last Start at
// the tempo of each block. Each message is handed to a sender with its due time in ms.
class MidiClock
{
public:
    static constexpr uint8_t start = 0xFA;
    static constexpr uint8_t stop = 0xFC;
    static constexpr uint8_t tick = 0xF8;

    // One block with the clock on. send (dueMs, byte) is called in time order.
    template <typename Send>
    void process (bool running, double bpm, int numSamples, double sampleRate, double nowMs, Send&& send)
    {
        if (running && ! wasRunning)
        {
            send (nowMs, start);
            beat = 0.0;
            nextTick = 0;
        }
        else if (! running && wasRunning)
        {
            send (nowMs, stop);
        }

        // A host that reports no usable tempo gets no ticks rather than an endless loop.
        if (running && std::isfinite (bpm) && bpm > 0.0 && sampleRate > 0.0)
        {
            const double beatsPerSample = bpm / 60.0 / sampleRate;
            const double end = beat + numSamples * beatsPerSample;
            // The ticks are counted rather than found again from the beat each block: a beat
            // that lands a rounding error either side of a tick would otherwise send it twice
            // or not at all.
            for (double t = (double)nextTick / 24.0; end > t; t = (double)++nextTick / 24.0)
                send (nowMs + (t - beat) / beatsPerSample * 1000.0 / sampleRate, tick);
            beat = end;
        }
        wasRunning = running;
    }

    // A block with the clock off or no port to send to: only the playing state is followed,
    // so switching the clock on while playing sends no Start and resumes the ticks.
    void skip (bool running) noexcept { wasRunning = running; }

    bool wasRunning = false;
    double beat = 0.0;    // beats since the last Start
    int64_t nextTick = 0; // ticks sent since the last Start
};
