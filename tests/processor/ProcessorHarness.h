#pragma once

#include "TestSupport.h"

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
    std::vector<Message> sent;

    std::vector<Message> copy()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return sent;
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
            const std::lock_guard<std::mutex> lock (log->mutex);
            log->sent.push_back ({device, std::vector<uint8_t> (m.getRawData(), m.getRawData() + m.getRawDataSize())});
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
            // Direct messages of this block fall due within its length from now.
            lastDueMs = juce::Time::getMillisecondCounterHiRes() + n * 1000.0 / sampleRate;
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

    // Everything the direct output sent, once every message queued so far has fallen due.
    std::vector<DeviceLog::Message> directMessages()
    {
        const auto aheadMs = lastDueMs - juce::Time::getMillisecondCounterHiRes();
        juce::Thread::sleep (juce::jmax (0, (int)aheadMs) + 150);
        return devices->copy();
    }

    std::shared_ptr<DeviceLog> devices = std::make_shared<DeviceLog>();
    HalvaneProcessor processor{std::make_unique<LoggingBackend> (devices)};
    double lastDueMs = 0.0;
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
