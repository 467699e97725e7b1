#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>

// A value one thread writes and others read without either side waiting on a lock: the
// writer makes the sequence number odd while it stores, and a reader that saw it odd or
// changed throws its copy away. The value is kept as words of atomics so that a torn copy
// is detected by the sequence check instead of being a data race.
template <typename T> class SeqLockValue
{
public:
    static_assert (std::is_trivially_copyable_v<T>);

    // Only one thread may store at a time.
    void store (const T& value) noexcept
    {
        uint64_t buffer[numWords]{};
        std::memcpy (buffer, &value, sizeof (T));

        // Each word is stored with release, so a reader that sees any new word also sees the
        // odd sequence number stored before it. (Orders set on the words rather than by
        // fences, which the thread sanitizer does not follow.)
        sequence.fetch_add (1, std::memory_order_relaxed); // odd: a store is in progress
        for (size_t i = 0; i < numWords; ++i)
            words[i].store (buffer[i], std::memory_order_release);
        sequence.fetch_add (1, std::memory_order_release); // even again
    }

    // One attempt; false when a store was in progress or happened meanwhile.
    bool tryLoad (T& out) const noexcept
    {
        const auto before = sequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            return false;

        uint64_t buffer[numWords];
        // Acquire keeps the second look at the sequence number after every word is read.
        for (size_t i = 0; i < numWords; ++i)
            buffer[i] = words[i].load (std::memory_order_acquire);

        if (sequence.load (std::memory_order_relaxed) != before)
            return false;
        std::memcpy (&out, buffer, sizeof (T));
        return true;
    }

    // Retries until it has a whole value; a store takes well under a microsecond. Not for
    // the audio thread.
    T read() const noexcept
    {
        T out{};
        for (int attempt = 0; ! tryLoad (out); ++attempt)
            if (attempt > 64)
                std::this_thread::yield();
        return out;
    }

    uint32_t sequenceNumber() const noexcept { return sequence.load (std::memory_order_acquire); }

private:
    static constexpr size_t numWords = (sizeof (T) + sizeof (uint64_t) - 1) / sizeof (uint64_t);

    std::atomic<uint32_t> sequence{0};
    std::atomic<uint64_t> words[numWords]{};
};
