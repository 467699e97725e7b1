#include "GeneratorEngine.h"

namespace
{
// Room the block lists get up front, so that steady playing appends without allocating.
constexpr size_t reservedEvents = 4096;
constexpr size_t reservedPending = 2048;
} // namespace

GeneratorEngine::GeneratorEngine()
    : captureRing (static_cast<size_t> (captureRingSize))
{
    leadState.chordLengthBeats = 16.0;

    events.reserve (reservedEvents);
    pending.reserve (reservedPending);
    sortScratch.reserve (reservedEvents);
}
