#include "AllocationCounter.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace
{
// Direct ports that swallow every message; no system MIDI is opened.
class SilentBackend final : public MidiPortBackend
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override { return {}; }
    std::unique_ptr<MidiOutputPort> openDevice (const juce::String&) override { return nullptr; }
};

#if defined(__GLIBC__) && ! defined(HALVANE_UNDER_SANITIZER)
// Bytes of heap in use: small blocks from the arenas and large ones mapped on their own.
double heapInUse()
{
    const auto info = mallinfo2();
    return static_cast<double> (info.uordblks + info.hblkhd);
}

// The heap one more instance takes, as a host holds it, built and prepared for blocks of the
// given size; measured from 1 to 32 instances, so that what the first instance builds for
// all of them does not count. In megabytes.
double megabytesPerInstance (double sampleRate, int blockSize)
{
    std::vector<std::unique_ptr<HalvaneProcessor>> instances;
    const auto addInstance = [&]
    {
        instances.push_back (std::make_unique<HalvaneProcessor> (std::make_unique<SilentBackend>()));
        instances.back()->prepareToPlay (sampleRate, blockSize);
    };

    addInstance();
    const double withOne = heapInUse();
    while (instances.size() < 32)
        addInstance();
    return (heapInUse() - withOne) / 31.0 / (1024.0 * 1024.0);
}
#endif
} // namespace

// The README states both figures: an instance prepared for usual blocks, and for blocks of
// several seconds (the longest the room is made for).
TEST (InstanceMemory, HeapPerInstanceIsWhatTheReadmeSays)
{
#if defined(__GLIBC__) && ! defined(HALVANE_UNDER_SANITIZER)
    const double usual = megabytesPerInstance (48000.0, 512);
    const double longest = megabytesPerInstance (44100.0, 30 * 44100);
    std::printf ("[ figure   ] heap per instance: %.2f MB, %.2f MB prepared for 30-second blocks\n", usual, longest);

    // "about 9 MB per instance (13 MB when the host announces blocks of several seconds)"
    EXPECT_NEAR (usual, 9.0, 0.5);
    EXPECT_NEAR (longest, 13.0, 0.7);
#else
    // Under a sanitizer the heap is the sanitizer's and its figures are not the program's.
    std::printf ("[ figure   ] heap per instance: not measured under a sanitizer\n");
#endif
}
