// The heap an instance of the built Halvane.vst3 takes, as a host holds it: loaded through the
// framework's VST3 hosting code, its component and edit controller made and prepared.

#include <juce_audio_processors/juce_audio_processors.h>

#include "AllocationCounter.h"
#include "HostedHalvane.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace
{
#if defined(__GLIBC__) && ! defined(HALVANE_UNDER_SANITIZER)
// Bytes of heap in use: small blocks from the arenas and large ones mapped on their own.
double heapInUse()
{
    const auto info = mallinfo2();
    return static_cast<double> (info.uordblks + info.hblkhd);
}

// The heap one more instance takes, loaded and prepared for blocks of the given size; measured
// from the second instance on, so that what the module and the first instance build for all of
// them does not count. In megabytes.
double megabytesPerInstance (double sampleRate, int blockSize, int instances)
{
    juce::VST3PluginFormat format;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> held;
    const auto addInstance = [&]
    {
        held.push_back (hostsupport::loadHalvane (format, sampleRate, blockSize));
        if (held.back() != nullptr)
            held.back()->prepareToPlay (sampleRate, blockSize);
    };

    addInstance();
    hostsupport::flushMessages();
    const double withOne = heapInUse();
    while ((int)held.size() < instances)
        addInstance();
    hostsupport::flushMessages();
    const double withAll = heapInUse();
    for (const auto& p : held)
        EXPECT_NE (p, nullptr);
    return (withAll - withOne) / (instances - 1) / (1024.0 * 1024.0);
}
#endif
} // namespace

// The README states both figures: an instance prepared for usual blocks, and for blocks of 30
// seconds, for which the framework's wrapper keeps a float and a double buffer per channel.
TEST (Vst3Memory, HeapPerInstanceIsWhatTheReadmeSays)
{
#if defined(__GLIBC__) && ! defined(HALVANE_UNDER_SANITIZER)
    const double usual = megabytesPerInstance (48000.0, 512, 17);
    const double longest = megabytesPerInstance (44100.0, 30 * 44100, 9);
    std::printf ("[ figure   ] heap per VST3 instance: %.2f MB, %.2f MB prepared for 30-second blocks\n", usual,
                 longest);

    // "about 13 MB of heap at 512-sample blocks and about 47 MB when the host announces 30-second
    // blocks": of the second, 30 MB are the wrapper's buffers (2 channels x 1,323,000 samples x
    // 12 bytes), the rest the plug-in's room for such blocks.
    EXPECT_NEAR (usual, 13.0, 1.0);
    EXPECT_NEAR (longest, 47.0, 1.5);
#else
    // Under a sanitizer the heap is the sanitizer's and its figures are not the program's.
    std::printf ("[ figure   ] heap per VST3 instance: not measured under a sanitizer\n");
#endif
}
