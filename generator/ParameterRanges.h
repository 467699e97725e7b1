#pragma once

#include <cstdint>

// The ranges of the parameters that the engine's bounds rest on, and the lane settings a new
// project starts with. The plug-in's parameter table takes its rows for these from here, and
// the room the engine sets aside for its lists (EngineCapacity.h) is worked out from them:
// widening a range here changes that room, or stops the build where the working out takes a
// value as given.
namespace ranges
{
struct Range
{
    float minValue;
    float maxValue;
    float defaultValue;

    constexpr double lowest() const { return static_cast<double> (minValue); }
    constexpr double highest() const { return static_cast<double> (maxValue); }

    // Distinct values of a parameter that takes whole numbers only.
    constexpr int32_t wholeSteps() const { return static_cast<int32_t> (maxValue - minValue) + 1; }
};

inline constexpr Range tempo{20.0f, 140.0f, 60.0f}; // BPM
inline constexpr Range chordBeats{2.0f, 64.0f, 16.0f};
inline constexpr Range humanize{0.0f, 30.0f, 8.0f}; // ms
inline constexpr Range breath{0.0f, 12.0f, 0.0f};   // breaths a minute

// Per lane. The lane defaults below differ in loop length and echoes.
inline constexpr Range loopBeats{2.0f, 128.0f, 16.0f};
inline constexpr Range echoes{0.0f, 8.0f, 0.0f};
inline constexpr Range echoTime{0.125f, 4.0f, 0.75f}; // beats
inline constexpr Range voices{1.0f, 8.0f, 4.0f};

// Rate choices, from the slowest: 2 beats, 1, 1/2, 1/4, 1/8.
inline constexpr int32_t numRates = 5;
inline constexpr int32_t defaultRate = 2;
inline constexpr double fastestRateStepsPerBeat = 8.0; // the last choice, 1/8

// The values in which the eight lanes of a new project differ.
struct LaneDefaults
{
    bool on;
    int32_t role;
    int32_t channel;
    float density;
    bool loop;
    float loopBeats;
    int32_t echoes;
};

inline constexpr int numDefaultLanes = 8;

inline constexpr LaneDefaults laneDefaults[numDefaultLanes] = {
    {true, 0, 1, 0.5f, false, 23.0f, 0},  {true, 1, 2, 0.5f, false, 29.0f, 0}, {true, 2, 3, 0.35f, true, 17.0f, 1},
    {false, 3, 4, 0.4f, true, 13.0f, 0},  {true, 4, 5, 0.3f, false, 31.0f, 3}, {true, 5, 6, 0.4f, false, 37.0f, 0},
    {false, 6, 7, 0.5f, false, 19.0f, 0}, {false, 4, 8, 0.2f, true, 41.0f, 2},
};

constexpr bool within (float value, const Range& range) { return value >= range.minValue && value <= range.maxValue; }

constexpr bool laneDefaultsWithinRanges()
{
    for (const auto& lane : laneDefaults)
        if (! within (lane.loopBeats, loopBeats) || ! within (static_cast<float> (lane.echoes), echoes))
            return false;
    return true;
}
static_assert (laneDefaultsWithinRanges());
} // namespace ranges
