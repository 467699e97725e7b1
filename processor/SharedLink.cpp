/*
 * Gives each Lead instance of the process a slot and a ticket, carries its published state to
 * Follow instances, and picks the Lead a Follow instance tracks. A Lead calls claim once,
 * publishes with the slot and ticket it got, and releases the slot when it stops. A Follow
 * instance calls choose once per block, then reads the chosen slot. Ownership is one atomic ticket
 * per slot and the state goes through SeqLockValue, so neither side ever waits.
 */
#include "SharedLink.h"

SharedLink sharedLink;

int SharedLink::claim (uint64_t& ticket) noexcept
{
    for (int i = 0; i < maxLeads; ++i)
    {
        if (slots[i].owner.load (std::memory_order_relaxed) != 0)
            continue;
        // A ticket drawn for a slot another Lead wins first is lost, so tickets stay unique and
        // rising, only with gaps.
        const auto candidate = lastTicket.fetch_add (1, std::memory_order_relaxed) + 1;
        uint64_t expected = 0;
        if (slots[i].owner.compare_exchange_strong (expected, candidate, std::memory_order_acq_rel,
                                                    std::memory_order_relaxed))
        {
            ticket = candidate;
            return i;
        }
    }
    return -1;
}

void SharedLink::release (int slot) noexcept { slots[slot].owner.store (0, std::memory_order_release); }

void SharedLink::publish (int slot, uint64_t ticket, const LinkState& newState) noexcept
{
    Published p;
    p.ticket = ticket;
    p.state = newState;
    slots[slot].state.store (p);
}

bool SharedLink::read (int slot, Published& out) const noexcept
{
    for (int attempt = 0; attempt < maxReadAttempts; ++attempt)
        if (slots[slot].state.tryLoad (out))
            return true;
    return false;
}

int LeadChoice::choose (const SharedLink& link, int blockSamples, double sampleRate, bool& changed) noexcept
{
    const auto staleSamples = (int64_t)(staleSeconds * sampleRate);
    int followed = -1, firstPublishing = -1, first = -1;
    for (int i = 0; i < SharedLink::maxLeads; ++i)
    {
        auto& s = seen[i];
        const auto owner = link.owner (i);
        const auto sequence = link.sequenceNumber (i);
        if (owner != s.owner || sequence != s.sequence)
            s.quietSamples = 0;
        else
            s.quietSamples += blockSamples;
        s.owner = owner;
        s.sequence = sequence;
        if (owner == 0)
            continue;

        // At 48000 Hz staleSamples is 96000. With 512-sample blocks, a slot unchanged for 188
        // blocks (96256 samples) no longer counts as publishing.
        const bool publishing = s.quietSamples < staleSamples;
        if (owner == followedTicket)
            followed = i;
        if (publishing && (firstPublishing < 0 || owner < seen[firstPublishing].owner))
            firstPublishing = i;
        if (first < 0 || owner < seen[first].owner)
            first = i;
    }

    // The Lead followed so far stays while it leads, unless it has fallen quiet and another
    // has not.
    int chosen = followed;
    if (chosen < 0 || (seen[chosen].quietSamples >= staleSamples && firstPublishing >= 0))
        chosen = firstPublishing >= 0 ? firstPublishing : first;

    // With no Lead the ticket is 0, so changed also reports the last Lead going away.
    const auto ticket = chosen >= 0 ? seen[chosen].owner : 0;
    changed = ticket != followedTicket;
    followedTicket = ticket;
    return chosen;
}
