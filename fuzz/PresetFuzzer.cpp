// Scans a user preset folder holding arbitrary bytes as a preset file and loads what it lists.

#include "HostileInputs.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
juce::File folder;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Left to the end of the process: the framework's own statics go first.
    static auto* const initialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (initialiser);
    folder = juce::File::createTempFile ("halvane-fuzz-presets");
    folder.createDirectory();
    std::atexit ([] { folder.deleteRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (const auto problem = hostile::checkPresetFile (data, size, folder); problem.isNotEmpty())
    {
        std::fprintf (stderr, "%s\n", problem.toRawUTF8());
        std::abort();
    }

    return 0;
}
