#pragma once

// Counts every allocation and every free made through the global operator new and delete
// on the thread that holds a window open, so that audio-thread work can be shown to allocate
// and free nothing once its buffers are reserved. Other threads of the program (a MIDI
// sender, a timer) are not counted. AllocationCounter.cpp replaces the global operator new
// and delete of the test program.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

// malloc and free are counted too where they can be replaced: glibc without a sanitizer (a
// sanitizer brings its own). GCC names a sanitizer build with a macro, Clang as a feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HALVANE_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HALVANE_UNDER_SANITIZER 1
#endif
#endif

#if defined(__GLIBC__) && ! defined(HALVANE_UNDER_SANITIZER)
#define HALVANE_COUNTS_MALLOC 1
#else
#define HALVANE_COUNTS_MALLOC 0
#endif

namespace testsupport
{
extern std::atomic<bool> countingAllocations;
extern std::atomic<long> allocationCount;
extern std::atomic<long> freeCount;
extern std::atomic<std::thread::id> countingThread;

// Where a call came from: allocations and frees made from code within a loaded module's
// address range, and those made from this program's own code, are counted apart as well, so
// that a test can tell a plug-in's calls from those of the host code around it.
struct CodeRange
{
    std::atomic<std::uintptr_t> low{0}, high{0};
    std::atomic<long> calls{0};
};
extern CodeRange moduleCode, programCode;

struct AllocationWindow
{
    AllocationWindow()
    {
        allocationCount = 0;
        freeCount = 0;
        moduleCode.calls = 0;
        programCode.calls = 0;
        countingThread = std::this_thread::get_id();
        countingAllocations = true;
    }
    ~AllocationWindow() { countingAllocations = false; }
    long count() const { return allocationCount.load(); }
    long frees() const { return freeCount.load(); }
    // Allocations and frees together, by where they were called from.
    long fromModule() const { return moduleCode.calls.load(); }
    long fromProgram() const { return programCode.calls.load(); }
};
} // namespace testsupport
