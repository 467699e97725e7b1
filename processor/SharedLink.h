#pragma once

#include "EngineRecords.h"
#include "SeqLockValue.h"

#include <atomic>
#include <cstdint>

// The chord state a Lead instance shares with the Follow instances of the same process.
// A reader never waits and never blocks the writer: it tries a bounded number of times and
// otherwise goes without for one block.
class SharedLink
{
public:
    static constexpr int maxReadAttempts = 4;

    // Lead instances counted as of their last processed block.
    std::atomic<int32_t> leadCount{0};

    // Stores a new state. Several Leads may publish from their own audio threads; only one
    // writes at a time and one that finds another mid-write skips this block rather than wait
    // (the sequence lock has room for a single writer only). Returns whether it was written.
    bool publish (const LinkState& state) noexcept;

    // Copies a consistent state into out; false when every attempt met a write in progress.
    bool read (LinkState& out) const noexcept;

    uint32_t sequenceNumber() const noexcept { return state.sequenceNumber(); }

private:
    std::atomic<bool> writing{false};
    SeqLockValue<LinkState> state;
};

// One per loaded module: instances in one process share it, other processes never see it.
extern SharedLink sharedLink;
