#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "EngineRecords.h"

#include <atomic>
#include <cstdint>
#include <memory>

// One message waiting to be sent straight to a MIDI output device.
struct DirectMidiEvent
{
    double dueMs = 0.0; // on the scale of juce::Time::getMillisecondCounterHiRes()
    uint8_t port = 0;   // output slot 0..7
    uint8_t size = 0;   // 1..3
    uint8_t bytes[3]{};
};

// An open MIDI output device as DirectMidi sees it.
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};

// Where DirectMidi finds and opens its devices. The program uses the system's MIDI outputs
// (createSystemBackend); tests put a recording stand-in here, since a build machine may
// have no MIDI device at all.
class MidiPortBackend
{
public:
    virtual ~MidiPortBackend() = default;
    virtual juce::Array<juce::MidiDeviceInfo> getAvailableDevices() = 0;
    // Null when the device cannot be opened.
    virtual std::unique_ptr<MidiOutputPort> openDevice (const juce::String& deviceIdentifier) = 0;

    // The clock that due times are read on, and the pause before a message that is not due
    // yet: the framework's millisecond counter and a plain sleep. A stand-in may keep a clock
    // of its own that moves only by the pauses taken, so that a test sees every wait.
    virtual double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }
    virtual void pause (int milliseconds) { juce::Thread::sleep (milliseconds); }

    static std::unique_ptr<MidiPortBackend> createSystemBackend();
};

// Sends the lanes' MIDI straight to output devices, on a thread of its own so that the
// audio thread only ever writes into a preallocated queue. Each message leaves at its due
// time, strictly in queue order, on the slot chosen when it was queued. Up to 8 devices are
// open at once, one per slot; lanes that name the same device share its slot.
class DirectMidi : public juce::Thread
{
public:
    static constexpr int queueSize = 4096;
    static constexpr int numSlots = 8;

    explicit DirectMidi (std::unique_ptr<MidiPortBackend> backend = MidiPortBackend::createSystemBackend());
    ~DirectMidi() override;

    void run() override;

    // Message thread: chooses the device of one lane by the identifier the device list
    // reports; an empty identifier leaves the lane on the host's stream only.
    void setPortName (int lane, const juce::String& deviceIdentifier);

    // Audio thread: queue one message; lock-free, allocation-free, dropped when full.
    void sendToPort (double dueMs, int port, const uint8_t* bytes, int size) noexcept;
    void sendToAllPorts (double dueMs, const uint8_t* bytes, int size) noexcept;

    // Any thread: the device chosen for a lane, safe against a concurrent setPortName.
    juce::String getLaneDevice (int lane) const;
    // The devices that can be chosen, as the backend reports them.
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() const;

private:
    void sendHead (const DirectMidiEvent& event);
    bool slotInUse (int slot) const noexcept;
    bool anyLaneHasPort() const noexcept;

    std::unique_ptr<MidiPortBackend> backend; // outlives every port it opened
    juce::AbstractFifo fifo{queueSize};
    DirectMidiEvent queue[queueSize]{};

public:
    // The audio block reads lanePorts to route lane events. laneDevices is written only by
    // setPortName on the message thread; other threads read it through getLaneDevice.
    std::atomic<int32_t> lanePorts[numLanes];
    juce::String laneDevices[numLanes];

private:
    std::unique_ptr<MidiOutputPort> outputs[numSlots];
    juce::String portDevices[numSlots];
    juce::CriticalSection outputLock; // guards outputs, portDevices and writes to laneDevices

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DirectMidi)
};
