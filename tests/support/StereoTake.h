#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace halvane_test
{
// A stretch of rendered stereo audio, with the measures a click check needs.
struct StereoTake
{
    std::vector<float> left, right;

    // Largest step from one sample to the next on either channel over the samples
    // from..to - 1, each against the sample before it.
    float largestStep (size_t from, size_t to) const
    {
        float step = 0.0f;
        for (size_t i = std::max<size_t> (from, 1); i < std::min (to, left.size()); ++i)
            step = std::max ({step, std::abs (left[i] - left[i - 1]), std::abs (right[i] - right[i - 1])});
        return step;
    }

    float peak (size_t from, size_t to) const
    {
        float p = 0.0f;
        for (size_t i = from; i < std::min (to, left.size()); ++i)
            p = std::max ({p, std::abs (left[i]), std::abs (right[i])});
        return p;
    }
};
} // namespace halvane_test
