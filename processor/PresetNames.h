#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace Presets
{
// A name shown in menus, written into a preset file and stored in the plug-in state is cut to
// this many characters. At most 12 bytes each as the JSON writer escapes them ("\ud83c\udfb5"),
// such a name takes about 3 KB of a preset file, far inside maxFileBytes; at most 10 bytes each
// as the XML writer escapes them ("&#1114109;"), 2.5 KB of a state.
constexpr int maxNameLength = 256;

// A name as the plug-in keeps it, made from whatever came in: a preset file's name or its
// "name", the save dialog's text, a restored state. A byte sequence that is not UTF-8 (cut
// short, overlong, a byte that starts nothing) and a code point that is a surrogate or lies
// beyond U+10FFFF each become one U+FFFD, which every writer of ours writes and every reader
// takes back. A control character (U+0001 to U+001F, U+007F to U+009F) becomes a space: a name
// is one line of a menu or a button. The result is cut to maxNameLength characters.
//
// Works on the bytes, since the framework keeps bytes that are no UTF-8 (a file name from
// the disk, say) as they came, and reads characters from them that no writer can write.
juce::String cleanName (const char* utf8, size_t numBytes);
juce::String cleanName (const juce::String& name);
} // namespace Presets
