#include "PresetNames.h"

#include <cstring>
#include <vector>

namespace
{
constexpr juce::juce_wchar replacementCharacter = 0xfffd;

bool isControl (juce::juce_wchar c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// The character whose encoding starts at bytes[i], moving i past it; U+FFFD for a sequence that
// is cut short, overlong, a surrogate or beyond U+10FFFF, and for a byte that starts none. A
// continuation byte that belongs to no sequence is a sequence of its own.
juce::juce_wchar nextCharacter (const unsigned char* bytes, size_t numBytes, size_t& i)
{
    const auto lead = bytes[i++];

    if (lead < 0x80)
        return lead;

    int numExtra = 0;
    juce::juce_wchar code = 0, smallest = 0;

    if (lead >= 0xc0 && lead <= 0xdf)
    {
        numExtra = 1;
        code = lead & 0x1fu;
        smallest = 0x80;
    }
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        numExtra = 2;
        code = lead & 0x0fu;
        smallest = 0x800;
    }
    else if (lead >= 0xf0 && lead <= 0xf7)
    {
        numExtra = 3;
        code = lead & 0x07u;
        smallest = 0x10000;
    }
    else
    {
        return replacementCharacter;
    }

    for (int k = 0; k < numExtra; ++k)
    {
        if (i >= numBytes || (bytes[i] & 0xc0) != 0x80)
            return replacementCharacter;

        code = (code << 6) | (bytes[i++] & 0x3fu);
    }

    if (code < smallest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return replacementCharacter;

    return code;
}
} // namespace

namespace Presets
{
juce::String cleanName (const char* utf8, size_t numBytes)
{
    if (utf8 == nullptr)
        return {};

    const auto* bytes = reinterpret_cast<const unsigned char*> (utf8);
    std::vector<juce::juce_wchar> characters;
    characters.reserve (juce::jmin (numBytes, (size_t)maxNameLength) + 1);

    for (size_t i = 0; i < numBytes && characters.size() < (size_t)maxNameLength;)
    {
        const auto c = nextCharacter (bytes, numBytes, i);

        if (c == 0) // where a string would end
            break;

        characters.push_back (isControl (c) ? (juce::juce_wchar)' ' : c);
    }

    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

juce::String cleanName (const juce::String& name)
{
    const auto* bytes = name.toRawUTF8();
    return cleanName (bytes, std::strlen (bytes));
}
} // namespace Presets
