#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// A circular delay line. write() stores at the write position and then advances it, so
// at (1) is the sample just written and at (k) the one written k - 1 writes earlier.
class DelayLine
{
public:
    // Sized n + 4 so that reads at the full length plus a little interpolation stay inside.
    void setSize (int n)
    {
        buffer.assign (static_cast<size_t> (std::max (n, 0)) + 4, 0.0f);
        size = static_cast<int> (buffer.size());
        writePos = 0;
    }

    void clear() noexcept { std::fill (buffer.begin(), buffer.end(), 0.0f); }

    int getSize() const noexcept { return size; }

    // True when every sample lies below the limit in magnitude. Looks from the oldest sample on,
    // where what is left of a dying tail lingers longest, so a line that still holds one usually
    // answers at once.
    bool isBelow (float limit) const noexcept
    {
        const auto small = [limit] (float x) { return std::abs (x) < limit; };
        const auto split = buffer.begin() + writePos;
        return std::all_of (split, buffer.end(), small) && std::all_of (buffer.begin(), split, small);
    }

    void write (float x) noexcept
    {
        buffer[static_cast<size_t> (writePos)] = x;
        if (++writePos >= size)
            writePos = 0;
    }

    // Moves on as if n zeros had been written, for a line that holds nothing but zeros. Reads
    // then meet the same write position as after the writes: the fractional read's position
    // is rounded in single precision, so that position shows in the last bits of what it reads.
    void skip (int n) noexcept
    {
        if (size > 0)
            writePos = static_cast<int> ((static_cast<long long> (writePos) + n) % size);
    }

    float at (int k) const noexcept
    {
        // Reads reach at most one turn back, so one addition wraps them; the division is kept
        // for anything further.
        int index = writePos - k;
        if (index < 0)
            index += size;
        if (index < 0 || index >= size)
        {
            index %= size;
            if (index < 0)
                index += size;
        }
        return buffer[static_cast<size_t> (index)];
    }

    // Linearly interpolated read d samples back (d may be fractional).
    float read (float d) const noexcept
    {
        const auto fsize = static_cast<float> (size);
        float a = static_cast<float> (writePos) - d;
        while (a < 0.0f)
            a += fsize;
        int i = static_cast<int> (a);
        if (i >= size)
        {
            i -= size;
            a -= fsize;
        }
        const float frac = std::max (a - static_cast<float> (i), 0.0f);
        const float x0 = buffer[static_cast<size_t> (i)];
        const float x1 = buffer[static_cast<size_t> (i + 1 == size ? 0 : i + 1)];
        return x0 + (x1 - x0) * frac;
    }

private:
    std::vector<float> buffer;
    int size = 0;
    int writePos = 0;
};

// A one-pole low-pass of the trapezoidal (topology-preserving) kind; the matching
// high-pass is the input minus the low-pass output.
struct OnePole
{
    float state = 0.0f;
    float coef = 0.5f;

    float lowPass (float x) noexcept
    {
        const float v = (x - state) * coef;
        const float y = v + state;
        state = y + v;
        return y;
    }
};

namespace tq::halvane
{
// Sets the filter's coefficient for a cutoff in Hz; the prewarping tangent is a rational fit.
inline void onePoleCoef (OnePole& filter, float cutoffHz, float sampleRate) noexcept
{
    const float fc = std::min (std::max (cutoffHz, 1.0f), 0.45f * sampleRate);
    const float w = fc * 3.14159265f / sampleRate;
    const float w2 = w * w;
    const float w4 = w2 * w2;
    const float w6 = w4 * w2;
    const float g =
        w * (135135.0f - 17325.0f * w2 + 378.0f * w4 - w6) / (135135.0f - 62370.0f * w2 + 3150.0f * w4 - 28.0f * w6);
    filter.coef = g / (1.0f + g);
}
} // namespace tq::halvane
