/*
 * Tests GeneratorEngine's controller output: the controller curves, tuning and drift pitch bend,
 * the controller 7 fade, recentring when a stream stops, and how controller ticks line up with
 * notes and with the block loop. ControllerRig calls renderControllers once per block, as the
 * block loop does. It keeps a session sample position and derives each block's beat start and
 * length from that position at a fixed tempo. It turns the engine's per-block events into
 * SentEvent records with absolute sample positions, so whole runs can be compared across different
 * block sizes. Most tests read results through `only` and `bendOf`, and several also check
 * LaneState fields such as rngB directly.
 */
#include "GeneratorEngine.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace
{
// One controller message with its position on the session's sample clock.
struct SentEvent
{
    // Absolute session sample: the rig's position at the start of the block plus the event's
    // offset within it.
    int64_t sample = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    int8_t lane = -1;

    // Compares every field, lane included, so comparing two vectors of SentEvent checks the whole
    // stream for exact equality.
    bool operator== (const SentEvent& o) const
    {
        return sample == o.sample && status == o.status && data1 == o.data1 && data2 == o.data2 && lane == o.lane;
    }
};

// Drives renderControllers the way the block loop does: a free clock at a fixed tempo,
// session samples counted from 0, one call per block.
class ControllerRig
{
public:
    // The tempo only feeds beatAt; it never changes during a run, so beats follow sample positions
    // linearly.
    explicit ControllerRig (double rate = 48000.0, double tempo = 120.0)
        : bpm (tempo)
    {
        engine->sampleRate = rate;
        engine->events.reserve (4096);
    }

    LaneSettings& lane (int i) { return engine->settings.lanes[static_cast<size_t> (i)]; }
    LaneState& state (int i) { return engine->laneStates[i]; }
    EngineSettings& settings() { return engine->settings; }

    // Sets both the lane's setting and its runtime state flag; disableLane clears the same pair,
    // so the two always change together in these tests.
    void enableLane (int i, int channel)
    {
        lane (i).on = true;
        lane (i).channel = channel;
        state (i).active = true;
    }

    void disableLane (int i)
    {
        lane (i).on = false;
        state (i).active = false;
    }

    // Renders one block of n samples starting at the current position, checks that each event is a
    // 3-byte message inside the block, and moves the position on by n.
    std::vector<SentEvent> renderBlock (int32_t n)
    {
        GeneratorEngine& e = *engine;
        e.events.clear();
        e.blockStartBeat = beatAt (position);
        // The length is the difference of two beatAt values, so consecutive blocks meet exactly;
        // at 120 BPM and 48 kHz a 1600-sample block spans 1600 x 2 / 48000 = 0.0667 beats.
        e.blockLengthBeats = beatAt (position + n) - e.blockStartBeat;
        e.blockSamples = n;
        e.renderControllers (position, n);

        std::vector<SentEvent> out;
        for (const auto& ev : e.events)
        {
            EXPECT_EQ (ev.size, 3);
            EXPECT_GE (ev.sampleOffset, 0);
            // With n of 0 the bound becomes 1, so a zero-length block still admits offset 0
            // instead of rejecting every event.
            EXPECT_LT (ev.sampleOffset, std::max (n, 1));
            out.push_back ({position + ev.sampleOffset, ev.status, ev.data1, ev.data2, ev.lane});
        }
        position += n;
        return out;
    }

    // Renders up to the given session time in blocks of the given sizes, cycling; the last
    // block is cut short at that time.
    std::vector<SentEvent> renderSeconds (double seconds, const std::vector<int32_t>& blockSizes)
    {
        std::vector<SentEvent> all;
        // The end is truncated to a whole sample; a later call continues from wherever the
        // previous one stopped.
        const auto endSample = static_cast<int64_t> (seconds * engine->sampleRate);
        for (size_t b = 0; position < endSample; ++b)
        {
            // Block sizes repeat in order via b modulo the list length, and the last block is
            // shortened to end exactly at endSample.
            const auto size = std::min<int64_t> (blockSizes[b % blockSizes.size()], endSample - position);
            const auto block = renderBlock (static_cast<int32_t> (size));
            all.insert (all.end(), block.begin(), block.end());
        }
        return all;
    }

    std::unique_ptr<GeneratorEngine> engine = std::make_unique<GeneratorEngine>();
    int64_t position = 0;

private:
    // Example: 48000 samples at 120 BPM and 48 kHz is 48000 x 120 / 60 / 48000 = 2 beats.
    double beatAt (int64_t sample) const { return static_cast<double> (sample) * bpm / 60.0 / engine->sampleRate; }

    double bpm;
};

// Matches on the status high nibble, so any channel passes; a data1 of -1 accepts every controller
// number.
std::vector<SentEvent> only (const std::vector<SentEvent>& events, uint8_t statusHigh, int data1 = -1)
{
    std::vector<SentEvent> out;
    for (const auto& e : events)
        if ((e.status & 0xF0) == statusHigh && (data1 < 0 || e.data1 == data1))
            out.push_back (e);
    return out;
}

// Rebuilds the 14-bit bend value from the low 7 bits in data1 and the high 7 bits in data2; 8192
// is centre.
int bendOf (const SentEvent& e) { return e.data1 | (e.data2 << 7); }

constexpr uint8_t controlChange = 0xB0;
constexpr uint8_t pitchBend = 0xE0;
} // namespace

// At 48 kHz a tick is 1600 samples, so each 1600-sample block holds exactly one tick at offset 0.
TEST (Controllers, SineStaysInItsBoundsAndRepeatsWithItsPeriodInBeats)
{
    ControllerRig rig;
    rig.settings().fadeCc7 = false;
    rig.enableLane (0, 3);
    rig.lane (0).cc = 74;
    rig.lane (0).ccShape = 0;
    rig.lane (0).ccDepth = 0.4f;
    rig.lane (0).ccCenter = 0.5f;
    rig.lane (0).ccBeats = 4.0f; // two seconds at 120 BPM: 60 ticks

    // One tick per block, so the value at every tick is known even when it is not resent.
    std::vector<int> valueAtTick;
    int current = -1;
    for (int k = 0; k < 240; ++k)
    {
        const auto events = rig.renderBlock (1600);
        for (const auto& e : events)
        {
            // Channel 3 appears as 0xB2 because the status low nibble is the channel minus one.
            ASSERT_EQ (e.status, 0xB2);
            ASSERT_EQ (e.data1, 74);
            ASSERT_EQ (e.lane, 0);
            ASSERT_EQ (e.sample, int64_t{k} * 1600);
            ASSERT_NE (static_cast<int> (e.data2), current) << "a value is sent only when it changes";
            current = e.data2;
        }
        valueAtTick.push_back (current);
    }

    EXPECT_EQ (valueAtTick[0], 64);  // centre 63.5 rounds up
    EXPECT_EQ (valueAtTick[15], 89); // one beat in: top, (0.5 + 0.2) x 127
    EXPECT_EQ (valueAtTick[45], 38); // three beats in: bottom, (0.5 - 0.2) x 127
    EXPECT_EQ (*std::min_element (valueAtTick.begin(), valueAtTick.end()), 38);
    EXPECT_EQ (*std::max_element (valueAtTick.begin(), valueAtTick.end()), 89);
    // A 4-beat period at 120 BPM is 2 s, which is 60 ticks, so every value must repeat 60 ticks
    // later.
    for (size_t k = 0; k + 60 < valueAtTick.size(); ++k)
        ASSERT_EQ (valueAtTick[k], valueAtTick[k + 60]) << "tick " << k;
}

TEST (Controllers, NoControllerNumberSendsNoCcAndZeroDepthHoldsTheCentre)
{
    struct Case
    {
        int cc;
        int shape;
        float depth;
        float centre;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {-1, 0, 0.4f, 0.5f, {}},     {-1, 1, 0.4f, 0.5f, {}}, {1, 0, 0.0f, 0.25f, {32}}, // 31.75
        {200, 1, 0.0f, 1.0f, {127}}, // controller numbers above 127 are sent as 127
        {11, 2, 0.0f, 0.0f, {0}},
    };

    for (const auto& c : cases)
    {
        ControllerRig rig;
        rig.settings().fadeCc7 = false;
        rig.enableLane (1, 1);
        rig.lane (1).cc = c.cc;
        rig.lane (1).ccShape = c.shape;
        rig.lane (1).ccDepth = c.depth;
        rig.lane (1).ccCenter = c.centre;

        std::vector<int> values;
        for (const auto& e : rig.renderSeconds (3.0, {512}))
        {
            EXPECT_EQ (e.status, 0xB0);
            EXPECT_EQ (e.data1, std::min (c.cc, 127));
            values.push_back (e.data2);
        }
        EXPECT_EQ (values, c.expected) << "cc " << c.cc << " shape " << c.shape;
    }
}

TEST (Controllers, SwellRisesWhileTheLaneSoundsAndSinksWhenSilent)
{
    ControllerRig rig;
    rig.settings().fadeCc7 = false;
    rig.enableLane (2, 1);
    rig.lane (2).cc = 1;
    rig.lane (2).ccShape = 3;
    rig.lane (2).ccDepth = 1.0f;
    rig.lane (2).ccCenter = 0.5f;

    // soundingCount is set directly, with no notes scheduled; the swell reads it to decide whether
    // to rise or sink.
    rig.state (2).soundingCount = 2;
    auto rising = rig.renderSeconds (4.0, {1600});
    ASSERT_FALSE (rising.empty());
    // Each later message must be strictly larger, so the test also requires that no repeated value
    // is ever sent.
    EXPECT_EQ (rising.front().data2, 6); // 5 % of the way up: 0.05 x 127
    for (size_t i = 1; i < rising.size(); ++i)
        EXPECT_GT (rising[i].data2, rising[i - 1].data2);
    EXPECT_GE (rising.back().data2, 126);

    rig.state (2).soundingCount = 0;
    // Continues from 4 s, so the lane is silent for the following 4 seconds.
    auto sinking = rig.renderSeconds (8.0, {1600});
    ASSERT_FALSE (sinking.empty());
    for (size_t i = 1; i < sinking.size(); ++i)
        EXPECT_LT (sinking[i].data2, sinking[i - 1].data2);
    EXPECT_LE (sinking.back().data2, 1);
}

TEST (Controllers, TuningByPitchBendIsSentOnceForEveryLane)
{
    struct Case
    {
        float refPitch;
        int bendRange;
        int expected;
    };
    const Case cases[] = {
        {432.0f, 2, 6891}, // -31.77 cents
        {440.0f, 2, 8192},
        {466.0f, 12, 8870},
        {415.0f, 2, 4044},
        {415.0f, 48, 8019},
        // -253.8 cents lies past the bottom of a 2-semitone range: the bend pins at 0 and is
        // still sent, although it differs from the "nothing sent yet" mark by only 1.
        {380.0f, 2, 0},
    };

    for (const auto& c : cases)
    {
        ControllerRig rig;
        rig.settings().fadeCc7 = false;
        rig.settings().tuneBend = true;
        rig.settings().refPitch = c.refPitch;
        rig.settings().bendRange = c.bendRange;
        rig.enableLane (0, 1);
        // A second lane on channel 9 checks that each lane gets its own bend, with status 0xE8.
        rig.enableLane (5, 9);

        // Five seconds of 480-sample blocks produce only two bends, so an unchanged bend is not
        // resent.
        const auto bends = only (rig.renderSeconds (5.0, {480}), pitchBend);
        ASSERT_EQ (bends.size(), 2u) << c.refPitch << " Hz";
        EXPECT_EQ (bends[0].status, 0xE0);
        EXPECT_EQ (bends[0].lane, 0);
        EXPECT_EQ (bends[1].status, 0xE8);
        EXPECT_EQ (bends[1].lane, 5);
        for (const auto& b : bends)
        {
            EXPECT_EQ (b.sample, 0);
            EXPECT_EQ (bendOf (b), c.expected) << c.refPitch << " Hz, range " << c.bendRange;
        }
    }
}

TEST (Controllers, BendDrawsDoNotDependOnTheDriftAmount)
{
    // Tuning alone sends nothing after the first bend, yet the drift generator keeps
    // drawing as it would with drift on, so switching drift on later continues the same
    // sequence; with neither, the lane draws nothing.
    ControllerRig tuned, drifting, idle;
    for (auto* rig : {&tuned, &drifting, &idle})
    {
        rig->settings().fadeCc7 = false;
        rig->enableLane (0, 1);
    }
    tuned.settings().tuneBend = true;
    drifting.lane (0).drift = 30.0f;

    for (int i = 0; i < 4; ++i)
    {
        tuned.renderSeconds (0.5 * (i + 1), {512});
        drifting.renderSeconds (0.5 * (i + 1), {512});
        idle.renderSeconds (0.5 * (i + 1), {512});
        // Tuning alone must advance the drift source exactly as drift at 30 cents does, and must
        // reach the same drift value.
        EXPECT_EQ (tuned.state (0).rngB, drifting.state (0).rngB);
        EXPECT_EQ (tuned.state (0).pitchDriftValue, drifting.state (0).pitchDriftValue);
        EXPECT_NE (tuned.state (0).rngB, unseededRngState);
        // The idle lane has neither tuning nor drift, so its source stays at the unseeded mark.
        EXPECT_EQ (idle.state (0).rngB, unseededRngState);
    }
}

TEST (Controllers, ControllerSevenFadesInAndOutOverASession)
{
    ControllerRig rig;
    // fadeCc7 is not set here, so the test relies on the engine's default having the fade on; 600
    // s of rendering covers the 10-minute session.
    rig.settings().session = 10.0f;
    rig.settings().fadeIn = 20.0f;
    rig.settings().fadeOut = 40.0f;
    rig.enableLane (0, 4);

    const auto volumes = only (rig.renderSeconds (600.0, {512}), controlChange, 7);

    std::vector<int> expected;
    for (int v = 0; v <= 100; ++v)
        expected.push_back (v);
    for (int v = 99; v >= 0; --v)
        expected.push_back (v);

    std::vector<int> values;
    for (const auto& e : volumes)
    {
        EXPECT_EQ (e.status, 0xB3);
        EXPECT_EQ (e.lane, 0);
        // 4800 samples is 0.1 s at 48 kHz, so every volume message falls on a fade tick.
        EXPECT_EQ (e.sample % 4800, 0) << "ten updates per second";
        values.push_back (e.data2);
    }
    EXPECT_EQ (values, expected);

    ASSERT_EQ (volumes.size(), expected.size());
    EXPECT_EQ (volumes[0].sample, 0);
    EXPECT_EQ (volumes[100].sample, 199 * 4800); // 99.5 rounds to full level at 19.9 s
    // The fade out takes 40 s, so its first step lands after 600 - 40 = 560 s.
    EXPECT_GT (volumes[101].sample, 560 * 48000);
}

TEST (Controllers, NoControllerSevenWhenThereIsNothingToFade)
{
    struct Case
    {
        bool fadeCc7;
        float fadeIn;
        float session;
    };
    // The three cases are the fade switched off with a fade-in, switched off with no session, and
    // switched on with neither fade-in nor session; each expects no messages at all from the lane.
    const Case cases[] = {{false, 20.0f, 10.0f}, {false, 20.0f, 0.0f}, {true, 0.0f, 0.0f}};

    for (const auto& c : cases)
    {
        ControllerRig rig;
        rig.settings().fadeCc7 = c.fadeCc7;
        rig.settings().fadeIn = c.fadeIn;
        rig.settings().session = c.session;
        rig.enableLane (0, 1);
        EXPECT_TRUE (rig.renderSeconds (30.0, {1024}).empty()) << c.fadeCc7 << " " << c.fadeIn << " " << c.session;
    }
}

TEST (Controllers, StoppedBendStreamRecentresTheReceiverOnce)
{
    struct Case
    {
        const char* what;
        // Captureless lambdas convert to these plain function pointers.
        void (*start) (ControllerRig&);
        void (*stop) (ControllerRig&);
    };
    const Case cases[] = {
        {"tuning switched off",
         [] (ControllerRig& r)
         {
             r.settings().tuneBend = true;
             r.settings().refPitch = 432.0f;
         },
         [] (ControllerRig& r) { r.settings().tuneBend = false; }},
        {"drift set to 0", [] (ControllerRig& r) { r.lane (0).drift = 50.0f; },
         [] (ControllerRig& r) { r.lane (0).drift = 0.0f; }},
    };

    for (const auto& c : cases)
    {
        ControllerRig rig;
        rig.settings().fadeCc7 = false;
        rig.enableLane (0, 2);
        c.start (rig);

        const auto before = only (rig.renderSeconds (20.0, {512}), pitchBend);
        ASSERT_FALSE (before.empty()) << c.what;
        // The stream must have moved away from centre first, otherwise the recentring bend could
        // not be told apart.
        ASSERT_NE (bendOf (before.back()), 8192) << c.what;

        c.stop (rig);
        const uint32_t rngAtStop = rig.state (0).rngB;
        const auto after = only (rig.renderSeconds (25.0, {512}), pitchBend);
        ASSERT_EQ (after.size(), 1u) << c.what;
        EXPECT_EQ (after[0].status, 0xE1);
        EXPECT_EQ (bendOf (after[0]), 8192) << c.what;
        // 3200 samples is a bend tick at 48 kHz, half the rate of the 1600-sample controller tick.
        EXPECT_EQ (after[0].sample % 3200, 0) << "recentred on a bend tick";
        // Once the stream stops, further ticks draw nothing, so rngB stays where it was at the
        // moment of stopping.
        EXPECT_EQ (rig.state (0).rngB, rngAtStop) << "a stopped stream draws nothing";
    }
}

TEST (Controllers, SwitchingTheFadeOffMidwayRestoresFullLevelOnce)
{
    ControllerRig rig;
    rig.settings().fadeIn = 20.0f;
    rig.enableLane (3, 6);

    const auto during = only (rig.renderSeconds (10.0, {700}), controlChange, 7);
    ASSERT_FALSE (during.empty());
    // Ten seconds into a 20-second fade-in, the level is still below its full value of 100.
    EXPECT_LT (during.back().data2, 100);

    rig.settings().fadeCc7 = false;
    const auto after = only (rig.renderSeconds (15.0, {700}), controlChange, 7);
    ASSERT_EQ (after.size(), 1u);
    // Channel 6 gives status 0xB5; the single restoring message sends the full level of 100.
    EXPECT_EQ (after[0].status, 0xB5);
    EXPECT_EQ (after[0].data2, 100);
    EXPECT_EQ (after[0].sample % 4800, 0);

    // Already at full level: switching off again sends nothing more.
    ControllerRig full;
    full.settings().fadeIn = 1.0f;
    full.enableLane (0, 1);
    // A 1-second fade-in has finished by 2 s, so the level already stands at 100.
    full.renderSeconds (2.0, {700});
    full.settings().fadeCc7 = false;
    EXPECT_TRUE (full.renderSeconds (4.0, {700}).empty());
}

TEST (Controllers, LaneThatIsOffSendsNothingAndItsStateStandsStill)
{
    ControllerRig rig;
    rig.settings().session = 5.0f;
    rig.enableLane (0, 1);
    rig.lane (0).cc = 20;
    rig.lane (0).ccShape = 1;
    rig.lane (0).drift = 25.0f;

    EXPECT_FALSE (rig.renderSeconds (3.0, {512}).empty());

    rig.disableLane (0);
    // The state is copied by value so that, after the pause, its fields can be compared with the
    // values frozen at the moment of disabling.
    const LaneState held = rig.state (0);
    EXPECT_TRUE (rig.renderSeconds (6.0, {512}).empty());
    EXPECT_EQ (rig.state (0).rngB, held.rngB);
    EXPECT_EQ (rig.state (0).driftCcValue, held.driftCcValue);
    EXPECT_EQ (rig.state (0).pitchDriftValue, held.pitchDriftValue);
    EXPECT_EQ (rig.state (0).lastVolumeValue, held.lastVolumeValue);

    rig.enableLane (0, 1);
    rig.renderSeconds (6.2, {512});
    // Drift is still set, so re-enabling the lane resumes drawing and rngB moves on.
    EXPECT_NE (rig.state (0).rngB, held.rngB);
}

TEST (Controllers, TicksAndDrawsDoNotDependOnTheBlockSize)
{
    auto run = [] (double rate, const std::vector<int32_t>& sizes)
    {
        // A tempo of 97 BPM does not divide evenly into ticks, so beat-based curves are checked at
        // positions that fall between whole beats.
        ControllerRig rig (rate, 97.0);
        rig.settings().session = 1.0f;
        rig.settings().fadeIn = 5.0f;
        rig.settings().fadeOut = 10.0f;
        rig.settings().breath = 6.0f;
        rig.settings().tuneBend = true;
        rig.settings().refPitch = 438.0f;
        rig.enableLane (0, 1);
        rig.lane (0).cc = 74;
        rig.lane (0).ccShape = 0;
        rig.lane (0).ccBeats = 3.0f;
        rig.enableLane (1, 2);
        rig.lane (1).cc = 1;
        rig.lane (1).ccShape = 1;
        rig.lane (1).ccDepth = 1.0f;
        rig.lane (1).drift = 40.0f;
        rig.enableLane (6, 16);
        rig.lane (6).cc = 11;
        rig.lane (6).ccShape = 2;
        rig.lane (6).ccDepth = 0.8f;
        auto events = rig.renderSeconds (61.0, sizes);
        return std::make_pair (events, rig.state (1).rngB);
    };

    for (const double rate : {48000.0, 44100.0})
    {
        // Integer ticks of one thirtieth of a second: 48000 / 30 = 1600 and 44100 / 30 = 1470
        // samples.
        const auto tick = static_cast<int64_t> (rate) / 30;
        const auto reference = run (rate, {static_cast<int32_t> (tick)});
        ASSERT_GT (reference.first.size(), 300u);
        for (const auto& e : reference.first)
            ASSERT_EQ (e.sample % tick, 0) << "every message sits on a tick";

        // The splits cover 528-sample blocks, blocks much smaller and larger than a tick, and an
        // irregular mix that includes 1-sample blocks.
        const std::vector<std::vector<int32_t>> splits = {{1 + 31 * 17}, {64}, {4096}, {1, 1599, 2, 777, 3000, 15}};
        for (const auto& sizes : splits)
        {
            const auto other = run (rate, sizes);
            EXPECT_TRUE (other.first == reference.first) << rate << " Hz, first block " << sizes[0];
            // The same final rngB shows that the number of draws also does not depend on how the
            // run is split into blocks.
            EXPECT_EQ (other.second, reference.second);
        }
    }
}

TEST (Controllers, NotesDueBeforeATickGoOutFirstSoSwellFollowsThem)
{
    ControllerRig rig;
    rig.settings().fadeCc7 = false;
    // With humanize at 0 the test expects the note-on exactly at sample 240: 0.01 beat at 120 BPM
    // is 0.005 s at 48 kHz.
    rig.settings().humanize = 0.0f;
    rig.enableLane (0, 1);
    rig.lane (0).cc = 1;
    rig.lane (0).ccShape = 3;
    rig.lane (0).ccDepth = 1.0f;
    rig.lane (0).ccCenter = 0.5f;

    rig.engine->stepBeat = 0.0;
    rig.engine->scheduleNote (0, 0.01, 60, 100, 1.0); // sample 240; ticks at 0 and 1600

    // One 3200-sample block holds both ticks, so any ordering of notes and ticks must happen
    // within a single renderControllers call.
    const auto events = rig.renderBlock (3200);
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].status, 0xB0);
    EXPECT_EQ (events[0].data2, 0); // nothing sounds yet
    EXPECT_EQ (events[1].status, 0x90);
    EXPECT_EQ (events[1].sample, 240);
    EXPECT_EQ (events[2].status, 0xB0);
    EXPECT_EQ (events[2].sample, 1600);
    EXPECT_EQ (events[2].data2, 6); // the note-on was flushed before this tick: the swell rises
}

TEST (Controllers, BlockLoopPlacesControllerTicksOnTheSessionClock)
{
    auto run = [] (const std::vector<int32_t>& sizes)
    {
        auto engine = std::make_unique<GeneratorEngine>();
        engine->sampleRate = 44100.0;
        // clockHost false with run true makes the engine run on its own tempo of 90 BPM, not
        // follow the host.
        engine->settings.run = true;
        engine->settings.clockHost = false;
        engine->settings.tempo = 90.0f;
        engine->settings.tuneBend = true;
        engine->settings.refPitch = 436.0f;
        auto& lane = engine->settings.lanes[2];
        lane.on = true;
        lane.channel = 5;
        lane.cc = 74;
        lane.ccShape = 1;
        lane.drift = 35.0f;

        std::vector<SentEvent> sent;
        int64_t position = 0;
        std::vector<EngineEvent> out;
        // Blocks are never shortened, so the last one may run past 12 s; the filter below drops
        // anything at or after 12 s so every run covers the same span.
        for (size_t b = 0; position < 44100 * 12; ++b)
        {
            const int32_t n = sizes[b % sizes.size()];
            engine->renderBlock (n, false, 0.0, 120.0, out);
            for (const auto& e : out)
                if ((e.status == 0xB4 || e.status == 0xE4) && position + e.sampleOffset < 44100 * 12)
                    sent.push_back ({position + e.sampleOffset, e.status, e.data1, e.data2, e.lane});
            position += n;
        }
        return sent;
    };

    const auto reference = run ({1470});
    ASSERT_GT (reference.size(), 100u);
    for (const auto& e : reference)
        ASSERT_EQ (e.sample % 1470, 0);
    // The irregular sizes include 7-sample and 2048-sample blocks, so ticks must be placed by
    // session position and not by block boundaries.
    EXPECT_TRUE (run ({441, 2048, 7, 1470, 999}) == reference);
}
