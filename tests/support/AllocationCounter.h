#pragma once

// Counts every allocation made through the global operator new while a test holds a window
// open, so that audio-thread work can be shown to allocate nothing once its buffers are
// reserved. AllocationCounter.cpp replaces the global operator new of the test program.

#include <atomic>

namespace testsupport
{
extern std::atomic<bool> countingAllocations;
extern std::atomic<long> allocationCount;

struct AllocationWindow
{
    AllocationWindow()
    {
        allocationCount = 0;
        countingAllocations = true;
    }
    ~AllocationWindow() { countingAllocations = false; }
    long count() const { return allocationCount.load(); }
};
} // namespace testsupport
