#pragma once

#include "TestSupport.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// Drives a processor the way a host does, in-process: prepare, run blocks, look at the MIDI.
namespace testsupport
{
struct TimedMessage
{
    int sample = 0; // from the start of the run
    juce::MidiMessage message;
};

// What the direct MIDI output sent, device by device, as a device would receive it.
struct DeviceLog
{
    struct Message
    {
        juce::String device;
        std::vector<uint8_t> bytes;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Message> sent;

    std::vector<Message> copy()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return sent;
    }

    void add (Message m)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            sent.push_back (std::move (m));
        }
        changed.notify_all();
    }

    // The bound is only a safety net for a fault, far beyond what a loaded machine takes.
    template <typename Condition> bool waitFor (Condition&& condition, int boundMs = 60000)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::milliseconds (boundMs), [&] { return condition (sent); });
    }
};

// Any device identifier opens; every message is logged.
class LoggingBackend final : public MidiPortBackend
{
public:
    explicit LoggingBackend (std::shared_ptr<DeviceLog> l)
        : log (std::move (l))
    {
    }

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override { return {}; }

    std::unique_ptr<MidiOutputPort> openDevice (const juce::String& id) override
    {
        return std::make_unique<Port> (log, id);
    }

private:
    struct Port final : MidiOutputPort
    {
        Port (std::shared_ptr<DeviceLog> l, juce::String id)
            : log (std::move (l))
            , device (std::move (id))
        {
        }

        void sendMessageNow (const juce::MidiMessage& m) override
        {
            log->add ({device, std::vector<uint8_t> (m.getRawData(), m.getRawData() + m.getRawDataSize())});
        }

        std::shared_ptr<DeviceLog> log;
        juce::String device;
    };

    std::shared_ptr<DeviceLog> log;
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

    // Everything the direct output sent, once it has sent every message queued so far. The
    // output keeps queue order, so a marker queued behind them on an open slot arrives last.
    // With no slot open the blocks queued nothing.
    std::vector<DeviceLog::Message> directMessages()
    {
        int slot = -1;
        for (const auto& port : processor.directMidi.lanePorts)
            slot = juce::jmax (slot, port.load());
        if (slot < 0)
            return devices->copy();

        const uint8_t marker = 0xFD; // a system real-time byte that MIDI leaves undefined
        const auto isMarker = [] (const DeviceLog::Message& m) { return m.bytes.size() == 1 && m.bytes[0] == 0xFD; };
        processor.directMidi.sendToPort (0.0, slot, &marker, 1);
        EXPECT_TRUE (devices->waitFor ([&] (const std::vector<DeviceLog::Message>& sent)
                                       { return std::any_of (sent.begin(), sent.end(), isMarker); }))
            << "the direct output stalled";

        auto sent = devices->copy();
        sent.erase (std::remove_if (sent.begin(), sent.end(), isMarker), sent.end());
        return sent;
    }

    std::shared_ptr<DeviceLog> devices = std::make_shared<DeviceLog>();
    HalvaneProcessor processor{std::make_unique<LoggingBackend> (devices)};
    double sampleRate;
    int blockSize;
    int numChannels;
    std::vector<TimedMessage> received;
    int64_t samplesRun = 0;
    int maxPositionSeen = 0;
    bool positionsInBlock = true;
    float peak = 0.0f;
};
} // namespace testsupport
