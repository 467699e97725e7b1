#pragma once

#include "EngineRecords.h"
#include "SeqLockValue.h"

#include <atomic>
#include <cstdint>

// The chord states the Lead instances of a process share with its Follow instances. Each
// Lead has a slot of its own, which only it writes, so several Leads publish at once from
// their own audio threads without meeting. A Lead is known by its ticket, drawn when it
// becomes a Lead and never drawn again, so that a Lead that stops and another that takes its
// slot are told apart; the lower ticket became a Lead first. A reader never waits and never
// blocks a writer: it tries a bounded number of times and otherwise goes without for a block.
class SharedLink
{
public:
    // Lead instances beyond these publish nothing until a slot is free.
    static constexpr int maxLeads = 16;
    static constexpr int maxReadAttempts = 4;

    struct Published
    {
        uint64_t ticket = 0;
        LinkState state;
    };

    // Lead instances counted as of their last processed block.
    std::atomic<int32_t> leadCount{0};

    // A new Lead takes a free slot and a new ticket; -1 when every slot is taken.
    int claim (uint64_t& ticket) noexcept;
    void release (int slot) noexcept;

    // Only the slot's owner publishes to it.
    void publish (int slot, uint64_t ticket, const LinkState& state) noexcept;

    // The ticket of the Lead holding the slot, 0 when it is free.
    uint64_t owner (int slot) const noexcept { return slots[slot].owner.load (std::memory_order_acquire); }

    // Counts the slot's stores: it moves whenever its Lead publishes.
    uint32_t sequenceNumber (int slot) const noexcept { return slots[slot].state.sequenceNumber(); }

    // Copies a consistent state of the slot into out; false when every attempt met a write in
    // progress.
    bool read (int slot, Published& out) const noexcept;

private:
    struct Slot
    {
        std::atomic<uint64_t> owner{0};
        SeqLockValue<Published> state;
    };

    std::atomic<uint64_t> lastTicket{0};
    Slot slots[maxLeads];
};

// One per loaded module: instances in one process share it, other processes never see it.
extern SharedLink sharedLink;

// A Follow instance's choice of Lead. It follows one Lead until that one stops leading (its
// link set to anything else, or the instance gone) or stops publishing while another Lead
// does, and then takes the Lead that became a Lead first among those that publish. Whether a
// Lead publishes is judged by this instance's own samples: one whose slot has not moved for
// staleSeconds of them has stopped.
class LeadChoice
{
public:
    static constexpr double staleSeconds = 2.0;

    // Once per block: returns the slot of the Lead to follow, or -1 when there is none.
    // changed tells whether it is another Lead than in the last block.
    int choose (const SharedLink& link, int blockSamples, double sampleRate, bool& changed) noexcept;

    uint64_t ticket() const noexcept { return followedTicket; }
    void forget() noexcept { followedTicket = 0; }

private:
    struct Seen
    {
        uint64_t owner = 0;
        uint32_t sequence = 0;
        int64_t quietSamples = 0;
    };

    Seen seen[SharedLink::maxLeads];
    uint64_t followedTicket = 0;
};
