#include "SharedLink.h"

#include <cstring>

SharedLink sharedLink;

bool SharedLink::publish (const LinkState& state) noexcept
{
    bool expected = false;
    if (! writing.compare_exchange_strong (expected, true, std::memory_order_acquire, std::memory_order_relaxed))
        return false;

    uint64_t buffer[numWords]{};
    std::memcpy (buffer, &state, sizeof (LinkState));

    sequence.fetch_add (1, std::memory_order_relaxed); // odd: a write is in progress
    std::atomic_thread_fence (std::memory_order_release);
    for (size_t i = 0; i < numWords; ++i)
        words[i].store (buffer[i], std::memory_order_relaxed);
    sequence.fetch_add (1, std::memory_order_release); // even again

    writing.store (false, std::memory_order_release);
    return true;
}

bool SharedLink::read (LinkState& out) const noexcept
{
    for (int attempt = 0; attempt < maxReadAttempts; ++attempt)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;

        uint64_t buffer[numWords];
        for (size_t i = 0; i < numWords; ++i)
            buffer[i] = words[i].load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);

        if (sequence.load (std::memory_order_relaxed) == before)
        {
            std::memcpy (&out, buffer, sizeof (LinkState));
            return true;
        }
    }
    return false;
}
