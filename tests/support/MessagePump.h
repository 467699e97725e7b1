#pragma once

namespace juce
{
// The platform's message pump; the framework's own loop-with-timeout is compiled out here.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
