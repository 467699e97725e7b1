#pragma once

// Counts every allocation and every free made through the global operator new and delete
// while a test holds a window open, so that audio-thread work can be shown to allocate and
// free nothing once its buffers are reserved. AllocationCounter.cpp replaces the global
// operator new and delete of the test program.

#include <atomic>

namespace testsupport
{
extern std::atomic<bool> countingAllocations;
extern std::atomic<long> allocationCount;
extern std::atomic<long> freeCount;

struct AllocationWindow
{
    AllocationWindow()
    {
        allocationCount = 0;
        freeCount = 0;
        countingAllocations = true;
    }
    ~AllocationWindow() { countingAllocations = false; }
    long count() const { return allocationCount.load(); }
    long frees() const { return freeCount.load(); }
};
} // namespace testsupport
