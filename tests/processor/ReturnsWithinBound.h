#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace testsupport
{
// Runs the work on a thread of its own, as a host calls the plug-in from its own threads, and
// fails when it has not returned after a wait far longer than any sound input takes. A hung
// parser cannot be stopped, so the process ends there rather than leaving the test run waiting
// for ever. How fast the work is belongs to the benchmarks.
inline void runWithinBound (const juce::String& what, const std::function<void()>& work)
{
    std::promise<void> finished;
    auto future = finished.get_future();
    std::thread worker (
        [&]
        {
            work();
            finished.set_value();
        });

    if (future.wait_for (std::chrono::seconds (60)) != std::future_status::ready)
    {
        ADD_FAILURE() << what << " has not returned after 60 seconds";
        std::fflush (stdout);
        std::_Exit (EXIT_FAILURE);
    }

    worker.join();
}
} // namespace testsupport
