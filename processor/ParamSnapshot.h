#pragma once

#include "ParameterTable.h"

#include "EngineRecords.h"

#include <array>
#include <cstdint>

// Row index of every parameter id, in a fixed order: the 31 global ids, then lane N's 29 ids
// from position 31 + 29 * (N - 1). Built once on first use.
using ParamIndexTable = std::array<int32_t, numParams>;
const ParamIndexTable& paramIndex();

// Fixed positions in the index table that the audio block reads directly.
namespace ParamPos
{
inline constexpr int run = 0;
inline constexpr int preview = 26;
inline constexpr int previewVol = 27;
inline constexpr int previewRev = 28;
inline constexpr int clockOut = 29;
inline constexpr int link = 30;
} // namespace ParamPos

inline constexpr int32_t bendRangeSemitones[5] = {2, 3, 12, 24, 48};

// Halves away from zero, as every plain value becomes an integer in this program.
int32_t roundParam (float value) noexcept;

// Writes one block's plain values (numParams floats in row order) into the engine's settings.
// Audio thread: no allocation, no lock.
void snapshotParams (const float* values, EngineSettings& settings) noexcept;

// The text a host and the editor show for a plain value of a row.
juce::String valueToText (const ParamSpec& row, float value);

// The inverse of valueToText: reads what a user typed ("50 %", "CC 74", "Off", "Endless",
// "+2", "16 beats", a choice name) back into a plain value inside the row's range. Text that
// means nothing for the row gives the row's default.
float textToValue (const ParamSpec& row, const juce::String& text);
