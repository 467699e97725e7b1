#include "SharedLink.h"

SharedLink sharedLink;

bool SharedLink::publish (const LinkState& newState) noexcept
{
    bool expected = false;
    if (! writing.compare_exchange_strong (expected, true, std::memory_order_acquire, std::memory_order_relaxed))
        return false;

    state.store (newState);
    writing.store (false, std::memory_order_release);
    return true;
}

bool SharedLink::read (LinkState& out) const noexcept
{
    for (int attempt = 0; attempt < maxReadAttempts; ++attempt)
        if (state.tryLoad (out))
            return true;
    return false;
}
