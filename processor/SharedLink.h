#pragma once

#include "EngineRecords.h"

#include <atomic>
#include <cstdint>
#include <type_traits>

// The chord state a Lead instance shares with the Follow instances of the same process.
// Written and read under a sequence lock: a reader never waits and never blocks the writer,
// it retries a bounded number of times and otherwise goes without for one block.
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

    uint32_t sequenceNumber() const noexcept { return sequence.load (std::memory_order_acquire); }

private:
    static_assert (std::is_trivially_copyable_v<LinkState>);
    static constexpr size_t numWords = (sizeof (LinkState) + sizeof (uint64_t) - 1) / sizeof (uint64_t);

    std::atomic<bool> writing{false};
    std::atomic<uint32_t> sequence{0};
    // The state as words of atomics, so that a torn read is detected by the sequence check
    // instead of being a data race.
    std::atomic<uint64_t> words[numWords]{};
};

// One per loaded module: instances in one process share it, other processes never see it.
extern SharedLink sharedLink;
