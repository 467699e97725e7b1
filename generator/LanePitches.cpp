#include "GeneratorEngine.h"

#include <algorithm>
#include <cmath>

using namespace tq::halvane;

namespace
{
bool contains (const std::vector<int32_t>& set, int32_t value) noexcept
{
    return std::find (set.begin(), set.end(), value) != set.end();
}

// Brightness moves a lane's whole range by up to seven semitones either way.
int32_t brightnessShift (float brightness) noexcept
{
    const float shift = std::round ((brightness - 0.5f) * 14.0f); // halves away from zero
    if (! std::isfinite (shift))
        return 0;
    return static_cast<int32_t> (std::clamp (shift, -1000.0f, 1000.0f));
}
} // namespace

const Scale& GeneratorEngine::currentScale() const
{
    const auto& table = scaleTable();
    const auto last = static_cast<int32_t> (table.size()) - 1;
    return table[static_cast<size_t> (std::clamp (settings.scale, 0, last))];
}

int32_t GeneratorEngine::scaleFifth (int32_t note) const
{
    // A fifth that leaves the scale is replaced by the diminished, then the augmented one.
    // The scale is tested relative to the key, which needs no pitch-class list on the audio thread.
    const auto& steps = currentScale().steps;
    for (const int32_t interval : {7, 6, 8})
        if (contains (steps, floorMod (floorMod (note + interval, 12) - floorMod (settings.key, 12), 12)))
            return note + interval;
    return note + 7;
}

std::vector<int32_t> GeneratorEngine::lanePitchSet (const LaneSettings& lane) const
{
    std::vector<int32_t> pcs;
    lanePitchSet (lane, pcs);
    return pcs;
}

void GeneratorEngine::lanePitchSet (const LaneSettings& lane, std::vector<int32_t>& pitchClasses) const
{
    switch (lane.follow)
    {
    case followRoot:
        pitchClasses.clear();
        pitchClasses.push_back (chord.root);
        if (chord.pitchClasses.size() >= 3)
            pitchClasses.push_back (chord.pitchClasses[2]);
        return;
    case followScale:
        scalePitchClasses (currentScale(), settings.key, pitchClasses);
        return;
    default:
        // A copy into the caller's list reuses its storage.
        pitchClasses = chord.pitchClasses;
        return;
    }
}

int32_t GeneratorEngine::laneLowNote (const LaneSettings& lane) const
{
    // 64-bit so that no octave or range setting can overflow before the clamp.
    const int64_t low = static_cast<int64_t> (roleBaseNote[floorMod (lane.role, numRoles)]) +
                        static_cast<int64_t> (lane.octave) * 12 - lane.range / 2 +
                        brightnessShift (settings.brightness);
    return static_cast<int32_t> (std::clamp<int64_t> (low, 12, 115));
}

int32_t GeneratorEngine::laneHighNote (const LaneSettings& lane) const
{
    const int32_t ceiling = settings.gentle ? 88 : 120;
    const int64_t high = static_cast<int64_t> (laneLowNote (lane)) + std::max (lane.range, 4);
    return static_cast<int32_t> (std::clamp<int64_t> (high, 16, ceiling));
}
