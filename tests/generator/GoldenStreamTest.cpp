#include "LaneRig.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <ostream>

#include <gtest/gtest.h>

// Golden event streams: a few settings and variation numbers rendered for a few minutes on
// the engine's own clock at 48 kHz in blocks of 512 samples, compared with what the engine
// played when they were recorded. A change in any recorded value means that a variation
// number no longer plays the notes it played before, which users notice in their saved
// projects.
//
// Each stream is pinned by its first 24 events, every k-th note-on over the whole run (so
// that drift late in the run is caught too), the note-ons per lane and the number of events.
// The first notes of the first stream are checked by hand in ProjectDefaultsStreamOpening.
//
// The recordings are printed by this test itself. For a deliberate change of the music, run
//
//   HALVANE_PRINT_GOLDENS=1 build/tests/halvane_generator_tests --gtest_filter=GoldenStream.*Recording
//
// and replace the table below, from "clang-format off" to "clang-format on", with the lines it
// prints from and to those markers, so that the change is reviewed as a diff of the table.
// tests/check-golden-printer.sh keeps the printer and the table in step.

namespace
{
struct GoldenEvent
{
    int64_t sample; // since the start of the run
    int status;
    int data1;
    int data2;
    int lane;

    bool operator== (const GoldenEvent& other) const
    {
        return sample == other.sample && status == other.status && data1 == other.data1 && data2 == other.data2 &&
               lane == other.lane;
    }
};

// In the form the table stores it, so that a failure message reads like the table.
void PrintTo (const GoldenEvent& e, std::ostream* os)
{
    *os << "{" << e.sample << ", 0x" << std::hex << std::uppercase << e.status << std::dec << std::nouppercase << ", "
        << e.data1 << ", " << e.data2 << ", " << e.lane << "}";
}

struct Stream
{
    std::vector<GoldenEvent> events;

    std::vector<GoldenEvent> first (size_t count) const
    {
        return {events.begin(), events.begin() + static_cast<std::ptrdiff_t> (std::min (count, events.size()))};
    }

    std::vector<GoldenEvent> everyNthNoteOn (int stride) const
    {
        std::vector<GoldenEvent> picked;
        int count = 0;
        for (const auto& e : events)
            if ((e.status & 0xF0) == 0x90 && ++count % stride == 0)
                picked.push_back (e);
        return picked;
    }

    std::vector<int> noteOnsPerLane() const
    {
        std::vector<int> counts (8, 0);
        for (const auto& e : events)
            if ((e.status & 0xF0) == 0x90 && e.lane >= 0)
                ++counts[static_cast<size_t> (e.lane)];
        return counts;
    }
};

Stream renderStream (const std::function<void (EngineSettings&)>& setUp, double seconds)
{
    LaneRig rig;
    auto& s = rig.engine.settings;
    s = EngineSettings{};
    s.run = true;
    s.clockHost = false;
    setUp (s);

    Stream stream;
    const auto total = static_cast<int64_t> (seconds * 48000.0);
    for (int64_t start = 0; start < total; start += LaneRig::blockSize)
    {
        rig.renderBlock();
        for (const auto& e : rig.out)
            stream.events.push_back ({start + e.sampleOffset, e.status, e.data1, e.data2, e.lane});
    }
    return stream;
}

// The lanes a new project starts with, everything else at its default: 60 BPM, D Dorian,
// humanize 8 ms, a 20-second fade-in sent as controller 7.
void projectDefaults (EngineSettings& s) { applyProjectLaneDefaults (s); }

// Every role on, four lanes looping with mutation, echoes, a random arpeggio in sixteenths
// and a Euclidean pulse, breathing 6 times a minute, at 84 BPM in A Mixolydian.
void allRolesLooping (EngineSettings& s)
{
    s.seed = 7;
    s.tempo = 84.0f;
    s.key = 9;
    s.scale = 5;
    s.density = 0.6f;
    s.motion = 0.7f;
    s.breath = 6.0f;
    s.fadeIn = 0.0f;
    s.fadeCc7 = false;
    const float loopBeats[8] = {0, 0, 8, 12, 0, 0, 6, 16};
    for (size_t i = 0; i < 8; ++i)
    {
        auto& l = s.lanes[i];
        l.on = true;
        l.role = i < 7 ? static_cast<int32_t> (i) : 4;
        l.channel = static_cast<int32_t> (i) + 1;
        l.loop = loopBeats[i] > 0.0f;
        l.loopBeats = l.loop ? loopBeats[i] : 16.0f;
        l.mutate = 0.3f;
    }
    s.lanes[3].echoes = 2;
    s.lanes[3].rate = 3;
    s.lanes[3].arp = 3;
    s.lanes[4].echoes = 2;
    s.lanes[6].euSteps = 8;
    s.lanes[6].euPulses = 5;
}

// Gentle mode in G major pentatonic with the two-chord progression, the Pulse lane added,
// at 72 BPM, in a 2-minute session with a 10 s fade-in and a 30 s fade-out.
void gentleTwoChordSession (EngineSettings& s)
{
    applyProjectLaneDefaults (s);
    s.seed = 42;
    s.gentle = true;
    s.scale = 10;
    s.key = 7;
    s.progression = 2;
    s.session = 2.0f;
    s.fadeIn = 10.0f;
    s.fadeOut = 30.0f;
    s.tempo = 72.0f;
    s.lanes[6].on = true;
}

struct GoldenCase
{
    const char* name;
    void (*setUp) (EngineSettings&);
    double seconds;
    int stride;        // every stride-th note-on is pinned
    double silentFrom; // the end of the session, after which nothing plays, or 0
};

const GoldenCase goldenCases[] = {
    {"ProjectDefaultsVariation1", projectDefaults, 180.0, 40, 0.0},
    {"AllRolesLoopingVariation7", allRolesLooping, 180.0, 250, 0.0},
    // The session ends at 120 s: note-offs on the last sample of that block, then silence.
    {"GentleTwoChordSessionVariation42", gentleTwoChordSession, 150.0, 40, 120.0},
};

// What a case played, one row of the table below for each case, in the same order.
struct GoldenRecording
{
    const char* name;
    std::vector<GoldenEvent> first;
    std::vector<GoldenEvent> everyNthNoteOn;
    std::vector<int> noteOnsPerLane;
    size_t events;
};

void printEvents (std::ostream& os, const std::vector<GoldenEvent>& events)
{
    constexpr size_t perLine = 4;
    os << "     {";
    for (size_t i = 0; i < events.size(); ++i)
    {
        if (i > 0)
            os << (i % perLine == 0 ? ",\n      " : ", ");
        PrintTo (events[i], &os);
    }
    os << "},\n";
}

// Writes the table exactly as this file stores it.
void printRecordings (std::ostream& os, const std::vector<GoldenRecording>& recordings)
{
    os << "// clang-format off\n";
    os << "const GoldenRecording goldenRecordings[] = {\n";
    for (const auto& r : recordings)
    {
        os << "    {\"" << r.name << "\",\n";
        printEvents (os, r.first);
        printEvents (os, r.everyNthNoteOn);
        os << "     {";
        for (size_t i = 0; i < r.noteOnsPerLane.size(); ++i)
            os << (i > 0 ? ", " : "") << r.noteOnsPerLane[i];
        os << "},\n";
        os << "     " << r.events << "},\n";
    }
    os << "};\n";
    os << "// clang-format on\n";
}

bool printingGoldens()
{
    const char* value = std::getenv ("HALVANE_PRINT_GOLDENS");
    return value != nullptr && std::strcmp (value, "1") == 0;
}

// clang-format off
const GoldenRecording goldenRecordings[] = {
    {"ProjectDefaultsVariation1",
     {{0, 0xB0, 7, 0, 0}, {0, 0xB1, 7, 0, 1}, {0, 0xB2, 7, 0, 2}, {0, 0xB4, 7, 0, 4},
      {0, 0xB5, 7, 0, 5}, {0, 0x94, 74, 30, 4}, {33, 0x90, 38, 24, 0}, {330, 0x95, 38, 27, 5},
      {340, 0x92, 69, 31, 2}, {2220, 0x90, 45, 24, 0}, {4800, 0xB0, 7, 1, 0}, {4800, 0xB1, 7, 1, 1},
      {4800, 0xB2, 7, 1, 2}, {4800, 0xB4, 7, 1, 4}, {4800, 0xB5, 7, 1, 5}, {8135, 0x91, 62, 20, 1},
      {14400, 0xB0, 7, 2, 0}, {14400, 0xB1, 7, 2, 1}, {14400, 0xB2, 7, 2, 2}, {14400, 0xB4, 7, 2, 4},
      {14400, 0xB5, 7, 2, 5}, {24000, 0xB0, 7, 3, 0}, {24000, 0xB1, 7, 3, 1}, {24000, 0xB2, 7, 3, 2}},
     {{1536011, 0x95, 38, 75, 5}, {2640000, 0x92, 60, 39, 2}, {3897494, 0x94, 89, 27, 4}, {5376172, 0x95, 28, 84, 5},
      {6187524, 0x94, 83, 21, 4}, {7243018, 0x94, 71, 72, 4}, {8302021, 0x92, 65, 19, 2}},
     {24, 47, 126, 0, 80, 12, 0, 0},
     1076},
    {"AllRolesLoopingVariation7",
     {{0, 0x96, 57, 89, 6}, {0, 0x97, 76, 65, 7}, {77, 0x94, 85, 87, 4}, {127, 0x95, 33, 73, 5},
      {190, 0x90, 45, 65, 0}, {1104, 0x91, 67, 56, 1}, {1938, 0x90, 52, 60, 0}, {9110, 0x93, 81, 73, 3},
      {17142, 0x86, 57, 0, 6}, {17682, 0x83, 81, 0, 3}, {22893, 0x91, 61, 58, 1}, {25714, 0x93, 64, 68, 3},
      {25791, 0x84, 85, 0, 4}, {25791, 0x94, 85, 48, 4}, {29200, 0x91, 64, 54, 1}, {34285, 0x83, 64, 0, 3},
      {34285, 0x93, 81, 61, 3}, {34399, 0x96, 57, 62, 6}, {34824, 0x83, 81, 0, 3}, {34824, 0x93, 81, 40, 3},
      {39746, 0x91, 57, 47, 1}, {43367, 0x93, 79, 72, 3}, {43396, 0x83, 81, 0, 3}, {51428, 0x93, 64, 37, 3}},
     {{788619, 0x96, 57, 17, 6}, {1560384, 0x93, 73, 25, 3}, {2348571, 0x93, 73, 20, 3}, {3145714, 0x93, 74, 21, 3},
      {3908571, 0x93, 64, 22, 3}, {4700293, 0x97, 86, 78, 7}, {5503258, 0x93, 69, 20, 3}, {6257262, 0x93, 69, 71, 3},
      {7071428, 0x93, 64, 10, 3}, {7868720, 0x93, 64, 19, 3}},
     {38, 76, 62, 2064, 111, 37, 294, 64},
     5484},
    {"GentleTwoChordSessionVariation42",
     {{0, 0xB0, 7, 0, 0}, {0, 0xB1, 7, 0, 1}, {0, 0xB2, 7, 0, 2}, {0, 0xB4, 7, 0, 4},
      {0, 0xB5, 7, 0, 5}, {0, 0xB6, 7, 0, 6}, {32, 0x92, 69, 26, 2}, {70, 0x90, 43, 22, 0},
      {74, 0x94, 83, 30, 4}, {99, 0x95, 31, 27, 5}, {177, 0x96, 62, 31, 6}, {1886, 0x90, 50, 23, 0},
      {4800, 0xB0, 7, 1, 0}, {4800, 0xB1, 7, 1, 1}, {4800, 0xB2, 7, 1, 2}, {4800, 0xB4, 7, 1, 4},
      {4800, 0xB5, 7, 1, 5}, {4800, 0xB6, 7, 1, 6}, {9600, 0xB0, 7, 2, 0}, {9600, 0xB1, 7, 2, 1},
      {9600, 0xB2, 7, 2, 2}, {9600, 0xB4, 7, 2, 4}, {9600, 0xB5, 7, 2, 5}, {9600, 0xB6, 7, 2, 6}},
     {{519999, 0x96, 62, 76, 6}, {1200119, 0x96, 62, 62, 6}, {1689999, 0x92, 62, 34, 2}, {2244052, 0x94, 86, 20, 4},
      {2919999, 0x96, 62, 66, 6}, {3460266, 0x96, 62, 75, 6}, {4020650, 0x94, 81, 14, 4}, {4580270, 0x96, 62, 64, 6},
      {5220158, 0x96, 62, 42, 6}},
     {18, 36, 105, 0, 40, 9, 186, 0},
     1994},
};
// clang-format on
} // namespace

TEST (GoldenStream, ProjectDefaultsStreamOpening)
{
    // By hand from lane 1 to 6's rngA for variation 1 (lane 1: 1503977014, as the seeding
    // gives) and the first chord Dm7; at t = 0 the fade-in gain is 0, so velocities are
    // lround(0.35 x ((2u - 1) x 0.2 x 0.6 + 1) x accent x 0.6 x 127), and humanize moves a
    // note by g x 8 ms x 0.5 (one beat per second), never before its step.
    //  - Cloud (lane 5): draws 0.4719 (passes), 0.2778 -> 7 candidates 72..89, index 1 = 74;
    //    accent 0.7 + 0.5 x 0.7837; velocity draw 0.6160 -> 29.93 -> 30; humanize g < 0 -> sample 0.
    //  - Drone (lane 1): velocity draw 0.5312 at accent 0.9 -> 24.18 -> 24; g = 0.1730 -> 0.69 ms -> sample 33.
    //  - Bass (lane 6): velocity draw 0.4986 at accent 1 -> 26.66 -> 27; g = 1.72 -> 6.88 ms -> sample 330.
    //  - Melody (lane 3): a 3-note phrase, so accent 0.3 x sin(pi / 2) + 0.85 = 1.15; velocity draw
    //    0.5412 -> 30.97 -> 31; g = 1.775 -> 7.1 ms -> sample 340.
    //  - Drone's fifth 45 at beat 0.05 (sample 2400), humanized 180 samples early.
    // Controller 7 starts at 0 on every lane that is on (the fade-in).
    const auto stream = renderStream (projectDefaults, 1.0);
    std::vector<GoldenEvent> notes;
    for (const auto& e : stream.events)
        if ((e.status & 0xF0) == 0x90 && notes.size() < 5)
            notes.push_back (e);
    const std::vector<GoldenEvent> expected{
        {0, 0x94, 74, 30, 4},   {33, 0x90, 38, 24, 0},   {330, 0x95, 38, 27, 5},
        {340, 0x92, 69, 31, 2}, {2220, 0x90, 45, 24, 0},
    };
    EXPECT_EQ (notes, expected);
}

TEST (GoldenStream, EveryCasePlaysItsRecording)
{
    std::vector<GoldenRecording> played;
    for (const auto& c : goldenCases)
    {
        SCOPED_TRACE (c.name);
        const auto stream = renderStream (c.setUp, c.seconds);
        played.push_back ({c.name, stream.first (24), stream.everyNthNoteOn (c.stride), stream.noteOnsPerLane(),
                           stream.events.size()});
        // An empty stream fails on its count below.
        if (c.silentFrom > 0.0 && ! stream.events.empty())
        {
            EXPECT_LT (stream.events.back().sample, static_cast<int64_t> (c.silentFrom * 48000.0));
        }
    }

    if (printingGoldens())
    {
        printRecordings (std::cout, played);
        return;
    }

    ASSERT_EQ (std::size (goldenRecordings), played.size()) << "one recording for each case, in the same order";
    for (size_t i = 0; i < played.size(); ++i)
    {
        const auto& want = goldenRecordings[i];
        const auto& got = played[i];
        SCOPED_TRACE (got.name);
        ASSERT_STREQ (want.name, got.name);
        EXPECT_EQ (got.first, want.first);
        EXPECT_EQ (got.everyNthNoteOn, want.everyNthNoteOn);
        EXPECT_EQ (got.noteOnsPerLane, want.noteOnsPerLane);
        EXPECT_EQ (got.events, want.events);
    }
}
