#include "FileWriting.h"

namespace FileWriting
{
namespace
{
juce::Result failure (const juce::String& reason)
{
    return juce::Result::fail (reason.isNotEmpty() ? reason : juce::String ("the system gave no reason"));
}

// Appends the bytes from `from` on to the file and returns the reason when the system gives
// one. A write that comes up short without one (a full disk, a size limit) is found by the
// caller from the size on disk.
juce::Result appendFrom (const juce::File& file, const char* bytes, juce::int64 from, juce::int64 total)
{
    juce::FileOutputStream out (file, 16384);

    if (! out.openedOk())
        return failure (out.getStatus().getErrorMessage());

    out.write (bytes + from, (size_t)(total - from));
    out.flush();

    if (out.getStatus().failed())
        return failure (out.getStatus().getErrorMessage());

    return juce::Result::ok();
}
} // namespace

NewFolder::NewFolder (const juce::File& target)
    : folder (target)
{
    for (auto missing = folder; ! missing.exists(); missing = missing.getParentDirectory())
    {
        if (missing.getParentDirectory() == missing)
            break;

        outermostMade = missing;
    }

    result = folder.createDirectory();

    if (result.wasOk())
        return;

    // For a file standing where a folder should be, the system says only "File exists" or
    // "Not a directory"; name the file instead.
    for (auto f = folder; f.getParentDirectory() != f; f = f.getParentDirectory())
    {
        if (f.existsAsFile())
        {
            result = juce::Result::fail (f.getFullPathName() + " is a file, not a folder");
            return;
        }
    }

    result = failure (result.getErrorMessage());
}

void NewFolder::removeIfUnused() const
{
    if (outermostMade == juce::File())
        return;

    // Deleting a folder removes it only while it is empty, so nothing that appeared in it
    // meanwhile is lost. Parents made before a deeper folder failed go too.
    for (auto f = folder; f == outermostMade || f.isAChildOf (outermostMade); f = f.getParentDirectory())
    {
        if (! f.exists())
            continue;

        if (! f.isDirectory() || f.isSymbolicLink() || ! f.deleteFile())
            break;
    }
}

juce::Result writeNewFile (const juce::File& file, const void* data, size_t numBytes)
{
    // The stream appends to a file that is there already: only a new one is written whole.
    if (file.exists())
        return juce::Result::fail (file.getFullPathName() + " already exists");

    const auto* bytes = static_cast<const char*> (data);
    const auto total = (juce::int64)numBytes;
    juce::int64 onDisk = 0;

    for (;;)
    {
        auto written = appendFrom (file, bytes, onDisk, total);

        if (written.failed())
        {
            if (file.existsAsFile())
                file.deleteFile();

            return written;
        }

        const auto size = file.getSize();

        if (size == total)
            return juce::Result::ok();

        // A short write is how a full disk often shows first; writing the rest again either
        // gets it onto the disk or makes the system say why it cannot.
        if (size <= onDisk || size > total)
        {
            file.deleteFile();
            return juce::Result::fail ("only " + juce::String (size) + " of " + juce::String (total) +
                                       " bytes could be written");
        }

        onDisk = size;
    }
}
} // namespace FileWriting
