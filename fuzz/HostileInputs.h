#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// What a fuzzer checks for one input, shared with the test that replays the saved inputs.
// Each returns an empty text when the plug-in handled the input soundly, else what went wrong.
// Crashes, hangs and undefined behaviour are left for the sanitizers and the caller to catch.
namespace hostile
{
// Restores the bytes as a plug-in state into a parameter tree; an accepted state must leave
// every parameter finite and in range, give a cleaned preset name, and save, restore and save
// again to the same bytes.
juce::String checkStateBlock (const uint8_t* data, size_t size);

// Destroys the parameter tree checkStateBlock keeps between calls; the next call builds it anew.
void releaseStateChecker();

// Scans a preset folder holding the bytes as its only file and loads what the scan lists;
// the name listed must be cleaned and every value loaded a finite number.
juce::String checkPresetFile (const uint8_t* data, size_t size, const juce::File& folder);
} // namespace hostile
