#include "DirectMidi.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace
{
struct SentMessage
{
    juce::String device;
    std::vector<uint8_t> bytes;
    double atMs = 0.0;
};

// What the stand-in devices saw, shared between the test and the backend DirectMidi owns.
struct DeviceLog
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<SentMessage> sent;
    juce::StringArray openAttempts;
    juce::StringArray openDevices;
    juce::StringArray failingDevices;
    bool holdSends = false;
    bool insideSend = false;

    // A clock of the devices' own, which moves only by the pauses the output takes; off, the
    // framework's counter and real sleeps.
    bool ownClock = false;
    double clockMs = 1000.0;
    std::vector<int> pauses;

    double now()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return ownClock ? clockMs : juce::Time::getMillisecondCounterHiRes();
    }

    bool waitFor (const std::function<bool()>& condition, int timeoutMs = 60000)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), condition);
    }

    bool waitForSent (size_t count)
    {
        return waitFor ([&] { return sent.size() >= count; });
    }

    void releaseSends()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            holdSends = false;
        }
        changed.notify_all();
    }

    std::vector<SentMessage> sentCopy()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return sent;
    }

    juce::StringArray openCopy()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return openDevices;
    }
};

class RecordingPort final : public MidiOutputPort
{
public:
    RecordingPort (std::shared_ptr<DeviceLog> l, juce::String id)
        : log (std::move (l))
        , device (std::move (id))
    {
        log->openDevices.add (device);
    }

    ~RecordingPort() override
    {
        const std::lock_guard<std::mutex> lock (log->mutex);
        log->openDevices.removeString (device);
    }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        const double now = log->now();
        std::unique_lock<std::mutex> lock (log->mutex);
        log->insideSend = true;
        log->changed.notify_all();
        log->changed.wait (lock, [this] { return ! log->holdSends; });
        log->insideSend = false;

        const auto* raw = message.getRawData();
        log->sent.push_back ({device, std::vector<uint8_t> (raw, raw + message.getRawDataSize()), now});
        log->changed.notify_all();
    }

private:
    std::shared_ptr<DeviceLog> log;
    juce::String device;
};

class RecordingBackend final : public MidiPortBackend
{
public:
    explicit RecordingBackend (std::shared_ptr<DeviceLog> l)
        : log (std::move (l))
    {
    }

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override
    {
        juce::Array<juce::MidiDeviceInfo> devices;
        devices.add ({"Synth A", "A"});
        devices.add ({"Synth B", "B"});
        return devices;
    }

    std::unique_ptr<MidiOutputPort> openDevice (const juce::String& id) override
    {
        const std::lock_guard<std::mutex> lock (log->mutex);
        log->openAttempts.add (id);
        if (log->failingDevices.contains (id))
            return nullptr;
        return std::make_unique<RecordingPort> (log, id);
    }

    double nowMs() override { return log->now(); }

    void pause (int milliseconds) override
    {
        {
            const std::lock_guard<std::mutex> lock (log->mutex);
            if (log->ownClock)
            {
                log->pauses.push_back (milliseconds);
                log->clockMs += milliseconds;
                return;
            }
        }
        juce::Thread::sleep (milliseconds);
    }

private:
    std::shared_ptr<DeviceLog> log;
};

struct Rig
{
    std::shared_ptr<DeviceLog> log = std::make_shared<DeviceLog>();
    std::unique_ptr<DirectMidi> midi = std::make_unique<DirectMidi> (std::make_unique<RecordingBackend> (log));

    int port (int lane) const { return midi->lanePorts[lane].load(); }
};

double now() { return juce::Time::getMillisecondCounterHiRes(); }

std::vector<uint8_t> noteOn (int index)
{
    return {0x90, static_cast<uint8_t> (index & 0x7F), static_cast<uint8_t> ((index >> 7) & 0x7F)};
}

int indexOf (const SentMessage& m) { return m.bytes.size() == 3 ? m.bytes[1] | (m.bytes[2] << 7) : -1; }
} // namespace

TEST (DirectMidi, ThreadRunsFromConstructionAndStopsPromptlyWhileAMessageWaits)
{
    Rig rig;
    EXPECT_TRUE (rig.midi->isThreadRunning());
    EXPECT_EQ (rig.midi->getThreadName(), "Halvane MIDI out");

    rig.midi->setPortName (0, "A");
    const uint8_t clock = 0xF8;
    rig.midi->sendToPort (now() + 10000.0, rig.port (0), &clock, 1);

    juce::Thread::sleep (10); // let the thread take the message and start waiting for it

    const double before = now();
    rig.midi.reset();
    EXPECT_LT (now() - before, 1000.0) << "a due time far ahead must not hold up the stop";
    EXPECT_TRUE (rig.log->openCopy().isEmpty()) << "devices close with the object";
}

TEST (DirectMidi, AThreadIdleWithoutPortsWakesForANewPortAndForTheStop)
{
    // Far below the idle thread's own occasional look at the queue, far above a busy machine's delays.
    constexpr double promptMs = 250.0;

    Rig rig;
    for (int round = 0; round < 2; ++round)
    {
        juce::Thread::sleep (30); // no lane has a device: the thread settles into its idle wait

        rig.midi->setPortName (0, "A");
        const auto msg = noteOn (round);
        const double queuedAt = now();
        rig.midi->sendToPort (queuedAt, rig.port (0), msg.data(), 3);

        ASSERT_TRUE (rig.log->waitForSent (static_cast<size_t> (round + 1)));
        EXPECT_LT (rig.log->sentCopy().back().atMs - queuedAt, promptMs) << "round " << round;

        rig.midi->setPortName (0, {}); // idle again
    }

    juce::Thread::sleep (30);
    const double before = now();
    rig.midi.reset();
    EXPECT_LT (now() - before, promptMs);
}

TEST (DirectMidi, LanesRouteToTheirSlotsAndAllPortsMessagesGoOncePerSlot)
{
    Rig rig;
    const uint8_t start = 0xFA;
    rig.midi->sendToAllPorts (now(), &start, 1); // no port chosen yet: nothing is queued

    rig.midi->setPortName (3, "B");
    rig.midi->setPortName (0, "A");
    rig.midi->setPortName (5, "B");
    EXPECT_EQ (rig.port (3), 0);
    EXPECT_EQ (rig.port (0), 1);
    EXPECT_EQ (rig.port (5), 0);
    EXPECT_EQ (rig.port (1), -1);
    EXPECT_EQ (rig.log->openAttempts, juce::StringArray ({"B", "A"})) << "a shared device is opened once";
    EXPECT_EQ (rig.midi->laneDevices[5], "B");
    EXPECT_EQ (rig.midi->getLaneDevice (0), "A");
    EXPECT_EQ (rig.midi->getAvailableDevices().size(), 2);

    const uint8_t tick = 0xF8;
    rig.midi->sendToAllPorts (now(), &tick, 1);
    const auto on = noteOn (60);
    rig.midi->sendToPort (now(), rig.port (0), on.data(), 3);

    ASSERT_TRUE (rig.log->waitForSent (3));
    const auto sent = rig.log->sentCopy();
    ASSERT_EQ (sent.size(), 3u);
    // Lane 1 has the lowest number, so its slot gets the all-ports message first.
    EXPECT_EQ (sent[0].device, "A");
    EXPECT_EQ (sent[0].bytes, std::vector<uint8_t>{0xF8});
    EXPECT_EQ (sent[1].device, "B");
    EXPECT_EQ (sent[1].bytes, std::vector<uint8_t>{0xF8});
    EXPECT_EQ (sent[2].device, "A");
    EXPECT_EQ (sent[2].bytes, on);
}

TEST (DirectMidi, SlotsOpenCloseAndMoveWithTheLanes)
{
    Rig rig;
    auto& midi = *rig.midi;

    // Two lanes share a device; it stays open until the second leaves it.
    midi.setPortName (0, "A");
    midi.setPortName (1, "A");
    EXPECT_EQ (rig.port (1), rig.port (0));
    midi.setPortName (0, {});
    EXPECT_EQ (rig.port (0), -1);
    EXPECT_EQ (midi.laneDevices[0], "");
    EXPECT_EQ (rig.log->openCopy(), juce::StringArray ({"A"}));
    midi.setPortName (1, {});
    EXPECT_TRUE (rig.log->openCopy().isEmpty());

    // A lane alone on its device moves to a new one: the old device closes first and the
    // new one takes the freed slot.
    midi.setPortName (2, "A");
    midi.setPortName (3, "C");
    EXPECT_EQ (rig.port (2), 0);
    EXPECT_EQ (rig.port (3), 1);
    midi.setPortName (2, "B");
    EXPECT_EQ (rig.port (2), 0);
    EXPECT_EQ (rig.log->openCopy(), juce::StringArray ({"C", "B"}));

    // Moving to a device another lane already has open shares its slot and frees the old one.
    midi.setPortName (2, "C");
    EXPECT_EQ (rig.port (2), 1);
    EXPECT_EQ (rig.log->openCopy(), juce::StringArray ({"C"}));

    // Lanes outside 0..7 are ignored.
    midi.setPortName (-1, "A");
    midi.setPortName (8, "A");
    EXPECT_EQ (rig.log->openCopy(), juce::StringArray ({"C"}));
    EXPECT_EQ (midi.getLaneDevice (8), "");
}

TEST (DirectMidi, DeviceThatFailsToOpenLeavesTheLaneWithoutAPortButKeepsItsName)
{
    Rig rig;
    rig.log->failingDevices.add ("Broken");
    rig.midi->setPortName (4, "A");
    rig.log->openAttempts.clear();

    rig.midi->setPortName (0, "Broken");
    EXPECT_EQ (rig.port (0), -1);
    EXPECT_EQ (rig.midi->laneDevices[0], "Broken");
    EXPECT_EQ (rig.log->openAttempts.size(), 7) << "tried once in every slot no other lane uses";
    EXPECT_EQ (rig.log->openCopy(), juce::StringArray ({"A"}));
    EXPECT_EQ (rig.port (4), 0);
}

TEST (DirectMidi, MessagesLeaveInQueueOrderOnTheirOwnSlots)
{
    Rig rig;
    rig.midi->setPortName (0, "A");
    rig.midi->setPortName (1, "B");

    // Due times run backwards: the queue order still holds.
    const double base = now();
    constexpr int count = 600;
    for (int i = 0; i < count; ++i)
    {
        const auto msg = noteOn (i);
        rig.midi->sendToPort (base - i * 0.01, rig.port (i % 3 == 0 ? 1 : 0), msg.data(), 3);
    }

    ASSERT_TRUE (rig.log->waitForSent (count));
    const auto sent = rig.log->sentCopy();
    for (int i = 0; i < count; ++i)
    {
        ASSERT_EQ (indexOf (sent[static_cast<size_t> (i)]), i);
        ASSERT_EQ (sent[static_cast<size_t> (i)].device, i % 3 == 0 ? "B" : "A");
    }
}

TEST (DirectMidi, EachMessageWaitsForItsDueTimeButNeverMoreThanFiftyMilliseconds)
{
    struct Case
    {
        double aheadMs;
        std::vector<int> pauses; // taken before the message left
    };
    const Case cases[] = {
        {-100.0, {}},  // already late: at once
        {0.5, {}},     // within a millisecond: at once
        {30.0, {30}},  // its due time
        {400.0, {50}}, // the wait is capped
    };

    for (const auto& c : cases)
    {
        // The devices' own clock: every wait the output takes shows, whatever else the machine does.
        Rig rig;
        {
            const std::lock_guard<std::mutex> lock (rig.log->mutex);
            rig.log->ownClock = true;
        }
        rig.midi->setPortName (0, "A");
        const auto msg = noteOn (1);
        const double queuedAt = rig.log->now();
        rig.midi->sendToPort (queuedAt + c.aheadMs, 0, msg.data(), 3);

        ASSERT_TRUE (rig.log->waitForSent (1));
        const std::lock_guard<std::mutex> lock (rig.log->mutex);
        EXPECT_EQ (rig.log->pauses, c.pauses) << "due " << c.aheadMs << " ms ahead";
        double paused = 0.0;
        for (const auto p : c.pauses)
            paused += p;
        EXPECT_EQ (rig.log->sent[0].atMs - queuedAt, paused) << "due " << c.aheadMs << " ms ahead";
    }
}

TEST (DirectMidi, FullQueueDropsTheNewestMessages)
{
    Rig rig;
    rig.midi->setPortName (0, "A");

    // Hold the thread inside the first send: that message still occupies its slot.
    rig.log->holdSends = true;
    const auto first = noteOn (0);
    rig.midi->sendToPort (now(), 0, first.data(), 3);
    ASSERT_TRUE (rig.log->waitFor ([&] { return rig.log->insideSend; }));

    for (int i = 1; i < DirectMidi::queueSize; ++i)
    {
        const auto msg = noteOn (i);
        rig.midi->sendToPort (now(), 0, msg.data(), 3);
    }
    rig.log->releaseSends();

    // One slot always stays free: 4095 messages fit, the 4096th is dropped.
    ASSERT_TRUE (rig.log->waitForSent (DirectMidi::queueSize - 1));
    const auto marker = noteOn (4095);
    rig.midi->sendToPort (now(), 0, marker.data(), 3);
    ASSERT_TRUE (rig.log->waitForSent (DirectMidi::queueSize));

    const auto sent = rig.log->sentCopy();
    ASSERT_EQ (sent.size(), static_cast<size_t> (DirectMidi::queueSize));
    for (int i = 0; i < DirectMidi::queueSize - 1; ++i)
        ASSERT_EQ (indexOf (sent[static_cast<size_t> (i)]), i);
    EXPECT_EQ (indexOf (sent.back()), 4095) << "the marker, queued once there was room again";
}

TEST (DirectMidi, NothingIsSentOnAClosedSlotOrFromAMalformedMessage)
{
    Rig rig;
    rig.midi->setPortName (0, "A");
    rig.midi->setPortName (1, "B");
    const int slotOfB = rig.port (1);
    rig.midi->setPortName (1, {}); // B closes

    const uint8_t bytes[5] = {0xB0, 7, 100, 0x90, 60};
    rig.midi->sendToPort (now(), slotOfB, bytes, 3); // closed since the lane left it
    rig.midi->sendToPort (now(), 5, bytes, 3);       // never opened
    rig.midi->sendToPort (now(), 8, bytes, 3);       // no such slot
    rig.midi->sendToPort (now(), -1, bytes, 3);      // no such slot
    rig.midi->sendToPort (now(), 0, bytes, 0);       // empty
    rig.midi->sendToPort (now(), 0, nullptr, 3);     // no bytes
    rig.midi->sendToPort (now(), 0, bytes, 5);       // too long: the first three bytes only
    const auto marker = noteOn (99);
    rig.midi->sendToPort (now(), 0, marker.data(), 3);

    // Messages leave in queue order, so none queued before the marker can come after it.
    ASSERT_TRUE (rig.log->waitFor ([&] { return ! rig.log->sent.empty() && indexOf (rig.log->sent.back()) == 99; }));
    const auto sent = rig.log->sentCopy();
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].device, "A");
    EXPECT_EQ (sent[0].bytes, std::vector<uint8_t> ({0xB0, 7, 100}));
    EXPECT_EQ (indexOf (sent[1]), 99);
}
