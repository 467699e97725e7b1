#pragma once

#include "EngineRecords.h"

#include <cstdint>
#include <vector>

// Free helpers of the block loop, kept apart from the engine class so they can be
// checked on their own.

// Starting states of the generator's random sources for a variation number. Each is
// mixed from the variation (and lane) in unsigned 32-bit arithmetic, kept off the
// xorshift fixed point 0 and stirred by four steps, so neighbouring variations start
// far apart.
namespace tq::halvane
{
uint32_t chordRngSeed (int32_t seed) noexcept;
uint32_t laneRngASeed (int32_t seed, int32_t lane) noexcept;
uint32_t laneRngBSeed (int32_t seed, int32_t lane) noexcept;

// Sorts events by sample offset, keeping the order of events with equal offsets. Uses
// scratch as working space; it allocates only when scratch has less capacity than
// events holds.
void sortEventsByOffset (std::vector<EngineEvent>& events, std::vector<EngineEvent>& scratch);

// Stores a value that another thread reads while the audio thread runs (the capture ring's
// count and the tempo, read by the MIDI file export). The release store makes every ring
// entry written before it visible to a reader that loads the count with acquire.
template <typename T> inline void storeForReaders (T& target, T value) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
    __atomic_store (&target, &value, __ATOMIC_RELEASE);
#else
    *static_cast<volatile T*> (&target) = value;
#endif
}
} // namespace tq::halvane
