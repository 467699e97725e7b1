#include "DirectMidi.h"

namespace
{
// A device opened through the framework's MIDI output.
class SystemMidiOutputPort final : public MidiOutputPort
{
public:
    explicit SystemMidiOutputPort (std::unique_ptr<juce::MidiOutput> d)
        : device (std::move (d))
    {
    }

    void sendMessageNow (const juce::MidiMessage& message) override { device->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> device;
};

class SystemMidiPortBackend final : public MidiPortBackend
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override { return juce::MidiOutput::getAvailableDevices(); }

    std::unique_ptr<MidiOutputPort> openDevice (const juce::String& deviceIdentifier) override
    {
        if (auto device = juce::MidiOutput::openDevice (deviceIdentifier))
            return std::make_unique<SystemMidiOutputPort> (std::move (device));
        return nullptr;
    }
};

// The longest single wait for a due time, so that a stop request is noticed quickly.
constexpr int maxSleepMs = 50;

// With no lane on a device the audio thread queues nothing, so an idle thread need not poll:
// setPortName and the destructor wake it. It still looks at the queue now and then, so that a
// message queued at the very moment the last device closed is dropped rather than kept for
// whichever device opens next.
constexpr int idleWaitMs = 500;
} // namespace

std::unique_ptr<MidiPortBackend> MidiPortBackend::createSystemBackend()
{
    return std::make_unique<SystemMidiPortBackend>();
}

//==============================================================================
DirectMidi::DirectMidi (std::unique_ptr<MidiPortBackend> portBackend)
    : juce::Thread ("Halvane MIDI out")
    , backend (std::move (portBackend))
{
    for (auto& p : lanePorts)
        p.store (-1);

    startThread (juce::Thread::Priority::highest);
}

DirectMidi::~DirectMidi()
{
    // The thread sleeps at most maxSleepMs at a time and the stop request ends an idle wait,
    // so it ends well within this limit; the open devices close as the members go.
    stopThread (2000);
}

//==============================================================================
void DirectMidi::setPortName (int lane, const juce::String& deviceIdentifier)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! isLane (lane))
        return;

    // Opening a device holds the lock, so direct output pauses while a device opens.
    const juce::ScopedLock sl (outputLock);
    laneDevices[lane] = deviceIdentifier;

    int port = -1;
    if (deviceIdentifier.isNotEmpty())
    {
        for (int k = 0; k < numSlots; ++k)
            if (outputs[k] != nullptr && portDevices[k] == deviceIdentifier)
                port = k;

        // A device that fails to open is tried in every free slot before the lane gives up.
        for (int i = 0; i < numSlots && port < 0; ++i)
        {
            bool usedByOtherLane = false;
            for (int other = 0; other < numLanes; ++other)
                if (other != lane && lanePorts[other].load() == i)
                    usedByOtherLane = true;

            if (usedByOtherLane)
                continue;

            outputs[i].reset();
            outputs[i] = backend != nullptr ? backend->openDevice (deviceIdentifier) : nullptr;
            portDevices[i] = outputs[i] != nullptr ? deviceIdentifier : juce::String();
            if (outputs[i] != nullptr)
                port = i;
        }
    }

    lanePorts[lane].store (port);

    for (int s = 0; s < numSlots; ++s)
    {
        if (! slotInUse (s) && outputs[s] != nullptr)
        {
            outputs[s].reset();
            portDevices[s] = juce::String();
        }
    }

    // An idle thread goes back to its short poll now that the lane may queue messages.
    notify();
}

bool DirectMidi::slotInUse (int slot) const noexcept
{
    for (const auto& p : lanePorts)
        if (p.load() == slot)
            return true;
    return false;
}

bool DirectMidi::anyLaneHasPort() const noexcept
{
    for (const auto& p : lanePorts)
        if (p.load() >= 0)
            return true;
    return false;
}

juce::String DirectMidi::getLaneDevice (int lane) const
{
    if (! isLane (lane))
        return {};

    const juce::ScopedLock sl (outputLock);
    return laneDevices[lane];
}

juce::Array<juce::MidiDeviceInfo> DirectMidi::getAvailableDevices() const
{
    return backend != nullptr ? backend->getAvailableDevices() : juce::Array<juce::MidiDeviceInfo>();
}

//==============================================================================
void DirectMidi::sendToPort (double dueMs, int port, const uint8_t* bytes, int size) noexcept
{
    // A message the thread could not send whole is not queued at all.
    if (bytes == nullptr || size < 1 || port < 0 || port >= numSlots)
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 < 1)
        return; // full: dropped

    auto& e = queue[start1];
    e.dueMs = dueMs;
    e.port = static_cast<uint8_t> (port);
    e.size = static_cast<uint8_t> (juce::jmin (size, 3));
    for (int i = 0; i < e.size; ++i)
        e.bytes[i] = bytes[i];
    fifo.finishedWrite (1);
}

void DirectMidi::sendToAllPorts (double dueMs, const uint8_t* bytes, int size) noexcept
{
    uint32_t queuedSlots = 0;
    for (const auto& lanePort : lanePorts)
    {
        const int p = lanePort.load();
        if (p < 0 || p >= numSlots || (queuedSlots & (1u << p)) != 0)
            continue;

        queuedSlots |= 1u << p;
        sendToPort (dueMs, p, bytes, size);
    }
}

//==============================================================================
void DirectMidi::run()
{
    while (! threadShouldExit())
    {
        if (fifo.getNumReady() == 0)
        {
            wait (anyLaneHasPort() ? 1 : idleWaitMs);
            continue;
        }

        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (1, start1, size1, start2, size2);
        const DirectMidiEvent event = queue[start1];

        const double now = backend != nullptr ? backend->nowMs() : juce::Time::getMillisecondCounterHiRes();
        const double remaining = event.dueMs - now;
        if (remaining > 1.0)
        {
            const auto ms = static_cast<int> (juce::jmin (remaining, static_cast<double> (maxSleepMs)));
            if (backend != nullptr)
                backend->pause (ms);
            else
                sleep (ms);
        }

        sendHead (event);
        fifo.finishedRead (1);
    }
}

void DirectMidi::sendHead (const DirectMidiEvent& event)
{
    const juce::ScopedLock sl (outputLock);
    if (event.port < numSlots && outputs[event.port] != nullptr && event.size >= 1)
        outputs[event.port]->sendMessageNow (juce::MidiMessage (event.bytes, event.size, 0.0));
}
