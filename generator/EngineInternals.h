#pragma once

#include "EngineRecords.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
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

// Sorts items by before, keeping the order of items that compare equal. It is the stable sort
// of the audio thread: std::stable_sort may allocate, this one only works through scratch,
// which allocates only when it has less capacity than items holds. A short or already sorted
// list is put in order in place; a longer one by a bottom-up merge through scratch that takes
// from the left run on ties.
template <typename T, typename Before>
void stableSortWithScratch (std::vector<T>& items, std::vector<T>& scratch, Before before)
{
    constexpr size_t insertionSortLimit = 32;
    const size_t count = items.size();
    if (count <= insertionSortLimit)
    {
        for (size_t i = 1; i < count; ++i)
        {
            const T item = items[i];
            size_t j = i;
            while (j > 0 && before (item, items[j - 1]))
            {
                items[j] = items[j - 1];
                --j;
            }
            items[j] = item;
        }
        return;
    }
    if (std::is_sorted (items.begin(), items.end(), before))
        return;

    scratch.resize (count);
    T* from = items.data();
    T* to = scratch.data();
    for (size_t width = 1; width < count; width *= 2)
    {
        for (size_t low = 0; low < count; low += 2 * width)
        {
            const size_t mid = std::min (low + width, count);
            const size_t high = std::min (low + 2 * width, count);
            std::merge (from + low, from + mid, from + mid, from + high, to + low, before);
        }
        std::swap (from, to);
    }
    if (from != items.data())
        std::copy (from, from + count, items.data());
}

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
