#include "StateText.h"

#include "PluginState.h"

#include <string_view>

namespace PluginState
{
namespace
{
// The XML parser trusts each lead byte and steps over the continuation bytes it announces,
// past the end of the text when a sequence is cut short. Well-formed sequences only:
// continuation bytes where announced, no overlong forms, nothing above U+10FFFF. Encoded
// surrogates pass, since the framework writes a lone one that way and it parses safely.
bool isWellFormedUtf8 (const unsigned char* text, int numBytes)
{
    for (int i = 0; i < numBytes;)
    {
        const auto lead = text[i++];

        if (lead < 0x80)
            continue;

        int numExtra = 0;
        unsigned char low = 0x80, high = 0xbf; // the range of the first continuation byte

        if (lead >= 0xc2 && lead <= 0xdf)
        {
            numExtra = 1;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            numExtra = 2;
            low = lead == 0xe0 ? 0xa0 : 0x80;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            numExtra = 3;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
        {
            return false;
        }

        if (numExtra > numBytes - i || text[i] < low || text[i] > high)
            return false;

        for (int k = 1; k < numExtra; ++k)
            if ((text[i + k] & 0xc0) != 0x80)
                return false;

        i += numExtra;
    }

    return true;
}

// Reads the text as the writer writes it; every step either takes what it expects or
// refuses. Nothing is ever skipped unread, so a '<' the parser would take for a tag is
// always seen as one here too.
class StateTextReader
{
public:
    StateTextReader (const char* textToRead, int numBytes)
        : text (textToRead, (size_t)numBytes)
    {
    }

    bool readDocument()
    {
        skipSpaces();

        if (! readDeclaration())
            return false;

        skipSpaces();

        if (! readElements())
            return false;

        skipSpaces();
        return pos == text.size() && text.size() - (size_t)(nameCut.to - nameCut.from) <= (size_t)maxStateTextBytes;
    }

    NameCut nameCut;

private:
    static bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // A subset of the parser's name characters, so a name ends here where it ends there.
    static bool isNameChar (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == ':' || c == '.';
    }

    char peek (size_t ahead = 0) const { return pos + ahead < text.size() ? text[pos + ahead] : 0; }

    bool startsWith (std::string_view prefix) const { return text.substr (pos, prefix.size()) == prefix; }

    bool take (std::string_view expected)
    {
        if (! startsWith (expected))
            return false;

        pos += expected.size();
        return true;
    }

    void skipSpaces()
    {
        while (isSpace (peek()))
            ++pos;
    }

    // The parser takes a declaration only at the very start, up to its first "?>".
    bool readDeclaration()
    {
        if (! startsWith ("<?xml") || ! isSpace (peek (5)))
            return true;

        pos += 5;
        const auto end = text.find ("?>", pos);

        if (end == std::string_view::npos ||
            text.substr (pos, end - pos).find_first_of ("<>&") != std::string_view::npos)
            return false;

        pos = end + 2;
        return true;
    }

    std::string_view readName()
    {
        const auto start = pos;

        while (isNameChar (peek()))
            ++pos;

        return text.substr (start, pos - start);
    }

    // The five predefined entities and complete references to a character other than zero.
    // Anything else the parser would look up in a document type, or read past its end.
    bool readReference()
    {
        ++pos; // the '&'

        for (const auto* entity : {"amp;", "lt;", "gt;", "quot;", "apos;"})
            if (take (entity))
                return true;

        if (! take ("#"))
            return false;

        const bool hex = take ("x") || take ("X");
        const int base = hex ? 16 : 10;
        const size_t maxDigits = hex ? 8 : 12; // what the parser reads before it gives up
        const auto firstDigit = pos;
        long long code = 0;

        for (;; ++pos)
        {
            const auto c = peek();
            const int digit = (c >= '0' && c <= '9')          ? c - '0'
                              : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10
                              : (hex && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                              : -1;

            if (digit < 0)
                break;

            if (pos - firstDigit >= maxDigits)
                return false;

            code = code * base + digit;
        }

        return pos > firstDigit && take (";") && code >= 1 && code <= 0x10ffff;
    }

    // A value no longer and with no more references than the writer ever puts in one, and no
    // more references in the whole state than it puts in all of them together.
    bool readAttributeValue()
    {
        const auto quote = peek();

        if (quote != '"' && quote != '\'')
            return false;

        const auto start = ++pos;
        int numReferences = 0;

        for (;;)
        {
            const auto c = peek();

            if (pos >= text.size() || c == '<' || pos - start > (size_t)maxValueBytes)
                return false;

            if (c == quote)
            {
                ++pos;
                return true;
            }

            if (c == '&')
            {
                if (++numReferences > maxValueReferences || ++numStateReferences > maxStateReferences ||
                    ! readReference())
                    return false;
            }
            else
            {
                ++pos;
            }
        }
    }

    // The root's preset name, which earlier versions wrote at any length. Its first
    // maxNameLength characters are held to the bounds of any value; the rest is only checked
    // and marked as the cut, which never reaches the parser.
    bool readPresetNameValue()
    {
        const auto quote = peek();

        if (quote != '"' && quote != '\'')
            return false;

        ++pos;
        int numCharacters = 0, numReferences = 0;

        for (;;)
        {
            const auto c = peek();

            if (pos >= text.size() || c == '<')
                return false;

            if (c == quote)
            {
                if (numCharacters > maxNameLength)
                    nameCut.to = (int)pos;

                ++pos;
                return true;
            }

            if (++numCharacters == maxNameLength + 1)
                nameCut.from = (int)pos;

            const bool kept = numCharacters <= maxNameLength;

            if (c == '&')
            {
                if (kept && (++numReferences > maxValueReferences || ++numStateReferences > maxStateReferences))
                    return false;

                if (! readReference())
                    return false;
            }
            else
            {
                // One character: a byte and the continuation bytes of its sequence (the text is
                // well-formed UTF-8 by now).
                ++pos;

                while (pos < text.size() && ((unsigned char)text[pos] & 0xc0) == 0x80)
                    ++pos;
            }
        }
    }

    // After the '<' and the name: the attributes, then "/>" or ">". Sets opened when the
    // element holds children.
    bool readRestOfStartTag (bool isRoot, bool& opened)
    {
        for (int numAttributes = 0;; ++numAttributes)
        {
            const auto before = pos;
            skipSpaces();

            if (take ("/>"))
            {
                opened = false;
                return true;
            }

            if (take (">"))
            {
                opened = true;
                return true;
            }

            if (pos == before || numAttributes >= maxAttributesPerElement)
                return false;

            const auto name = readName();

            if (name.empty() || ! take ("="))
                return false;

            const bool isFirstRootName = isRoot && name == "presetName" && ! readRootName;
            readRootName = readRootName || isFirstRootName;

            if (! (isFirstRootName ? readPresetNameValue() : readAttributeValue()))
                return false;
        }
    }

    // The root and everything inside it: tags and the blanks between them, nothing else.
    bool readElements()
    {
        std::string_view open[maxStateDepth];
        int depth = 0, numElements = 0;

        do
        {
            if (! take ("<"))
                return false;

            if (take ("/"))
            {
                if (depth == 0 || readName() != open[depth - 1])
                    return false;

                skipSpaces();

                if (! take (">"))
                    return false;

                --depth;
            }
            else
            {
                if (depth == maxStateDepth || ++numElements > maxStateElements)
                    return false;

                const auto name = readName();
                bool opened = false;

                if (name.empty() || ! readRestOfStartTag (numElements == 1, opened))
                    return false;

                if (opened)
                    open[depth++] = name;
            }

            skipSpaces();
        } while (depth > 0);

        return true;
    }

    std::string_view text;
    size_t pos = 0;
    int numStateReferences = 0;
    bool readRootName = false;
};
} // namespace

bool isStateText (const char* text, int numBytes, NameCut& cut)
{
    cut = {};

    if (text == nullptr || numBytes <= 0 || numBytes > maxBlockBytes)
        return false;

    if (! isWellFormedUtf8 (reinterpret_cast<const unsigned char*> (text), numBytes))
        return false;

    StateTextReader reader (text, numBytes);

    if (! reader.readDocument())
        return false;

    cut = reader.nameCut;
    return true;
}
} // namespace PluginState
