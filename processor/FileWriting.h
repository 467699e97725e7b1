#pragma once

#include <juce_core/juce_core.h>

// Writing whole files from the message thread. A failure comes back with the reason the
// system gave, so that the window can tell the user which file was not written and why.
namespace FileWriting
{
// Creates a folder with any missing parents. When the write that needed it fails, the
// folders made here can be taken away again, so that a failed save leaves nothing behind.
class NewFolder
{
public:
    explicit NewFolder (const juce::File& folder);

    // Why the folder could not be made; ok when it exists now.
    const juce::Result& status() const { return result; }

    // Removes the folders this made, innermost first, as long as they are still empty.
    void removeIfUnused() const;

private:
    juce::File folder;
    juce::File outermostMade;
    juce::Result result = juce::Result::ok();
};

// Writes the bytes into a file that does not exist yet. Succeeds only when every byte is
// on disk; on failure the file is removed again and the result holds the reason.
juce::Result writeNewFile (const juce::File& file, const void* data, size_t numBytes);
} // namespace FileWriting
