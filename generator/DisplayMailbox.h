#pragma once

#include "EngineRecords.h"

#include <atomic>
#include <cstdint>
#include <cstring>

// Carries the engine's display record from the audio thread to the window without a lock.
// The audio thread publishes the record after each block; the window reads a copy whenever it
// draws. Numbers travel as relaxed atomics (a frame may mix two blocks, which nobody can see);
// the chord name travels under a sequence count, so a reader gets a whole name or, when the
// writer keeps racing it, the last whole name it saw, never a mix of two names.
class DisplayMailbox
{
public:
    DisplayMailbox() noexcept
    {
        for (int i = 0; i < 8; ++i)
        {
            lanePhase[i].store (0.0f, std::memory_order_relaxed);
            laneActivity[i].store (0.0f, std::memory_order_relaxed);
        }

        for (auto& word : nameWords)
            word.store (0, std::memory_order_relaxed);
    }

    // Audio thread only (one writer). Wait-free; the name is rewritten only when it changed.
    void publish (const EngineDisplay& display) noexcept
    {
        for (int i = 0; i < 8; ++i)
        {
            lanePhase[i].store (display.lanePhase[i], std::memory_order_relaxed);
            laneActivity[i].store (display.laneActivity[i], std::memory_order_relaxed);
        }

        breath.store (display.breath, std::memory_order_relaxed);
        elapsedSeconds.store (display.elapsedSeconds, std::memory_order_relaxed);
        chordProgress.store (display.chordProgress, std::memory_order_relaxed);
        running.store (display.running, std::memory_order_relaxed);
        sessionFinished.store (display.sessionFinished, std::memory_order_relaxed);

        uint32_t words[nameWordCount]{};
        std::memcpy (words, display.chordName, sizeof (display.chordName) - 1); // the last byte stays 0

        if (std::memcmp (words, publishedName, sizeof (words)) == 0)
            return;

        std::memcpy (publishedName, words, sizeof (words));
        const auto sequence = nameSequence.load (std::memory_order_relaxed);
        nameSequence.store (sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);

        for (int i = 0; i < nameWordCount; ++i)
            nameWords[i].store (words[i], std::memory_order_relaxed);

        nameSequence.store (sequence + 2, std::memory_order_release);
    }

    // One reader thread at a time (the window's message thread).
    EngineDisplay read() const noexcept
    {
        EngineDisplay display;

        for (int i = 0; i < 8; ++i)
        {
            display.lanePhase[i] = lanePhase[i].load (std::memory_order_relaxed);
            display.laneActivity[i] = laneActivity[i].load (std::memory_order_relaxed);
        }

        display.breath = breath.load (std::memory_order_relaxed);
        display.elapsedSeconds = elapsedSeconds.load (std::memory_order_relaxed);
        display.chordProgress = chordProgress.load (std::memory_order_relaxed);
        display.running = running.load (std::memory_order_relaxed);
        display.sessionFinished = sessionFinished.load (std::memory_order_relaxed);

        for (int attempt = 0; attempt < maxNameAttempts; ++attempt)
        {
            const auto before = nameSequence.load (std::memory_order_acquire);

            if ((before & 1u) != 0)
                continue;

            uint32_t words[nameWordCount];

            for (int i = 0; i < nameWordCount; ++i)
                words[i] = nameWords[i].load (std::memory_order_relaxed);

            std::atomic_thread_fence (std::memory_order_acquire);

            if (nameSequence.load (std::memory_order_relaxed) == before)
            {
                std::memcpy (lastWholeName, words, sizeof (words));
                break;
            }
        }

        std::memcpy (display.chordName, lastWholeName, sizeof (display.chordName));
        display.chordName[sizeof (display.chordName) - 1] = '\0';
        return display;
    }

private:
    static constexpr int nameWordCount = (int)sizeof (EngineDisplay::chordName) / 4;
    static constexpr int maxNameAttempts = 8;
    static_assert (sizeof (EngineDisplay::chordName) % 4 == 0, "the name travels in whole words");

    std::atomic<float> lanePhase[8];
    std::atomic<float> laneActivity[8];
    std::atomic<float> breath{0.0f};
    std::atomic<float> elapsedSeconds{0.0f};
    std::atomic<float> chordProgress{0.0f};
    std::atomic<bool> running{false};
    std::atomic<bool> sessionFinished{false};

    std::atomic<uint32_t> nameSequence{0};
    std::atomic<uint32_t> nameWords[nameWordCount];
    uint32_t publishedName[nameWordCount]{};         // writer's own copy
    mutable uint32_t lastWholeName[nameWordCount]{}; // reader's own copy
};
