#include "StateText.h"

#include "PluginState.h"

#include <string_view>
#include <utility>

namespace PluginState
{
namespace
{
// The text as the writer writes it, and as the reader below steps through a character.
// Well-formed sequences only: continuation bytes where announced, no overlong forms, nothing
// above U+10FFFF. Encoded surrogates pass, since the framework writes a lone one that way.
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

// A character as UTF-8, as the framework's strings hold it: a surrogate takes the three bytes of
// its code, as the framework writes a lone one.
void appendUtf8 (std::string& out, long long code)
{
    const auto byte = [&out] (long long bits) { out.push_back ((char)(unsigned char)bits); };

    if (code < 0x80)
    {
        byte (code);
    }
    else if (code < 0x800)
    {
        byte (0xc0 | (code >> 6));
        byte (0x80 | (code & 0x3f));
    }
    else if (code < 0x10000)
    {
        byte (0xe0 | (code >> 12));
        byte (0x80 | ((code >> 6) & 0x3f));
        byte (0x80 | (code & 0x3f));
    }
    else
    {
        byte (0xf0 | (code >> 18));
        byte (0x80 | ((code >> 12) & 0x3f));
        byte (0x80 | ((code >> 6) & 0x3f));
        byte (0x80 | (code & 0x3f));
    }
}

// What a broken character of a name is read as.
constexpr long long replacementCharacter = 0xfffd;

// Reads the text as the writer writes it; every step either takes what it expects or
// refuses. Nothing is ever skipped unread.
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
        return pos == text.size() && text.size() - numNameBytesCut <= (size_t)maxStateTextBytes;
    }

    StateValues values;

private:
    static bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // The ASCII characters of an XML name; a name of any other character is refused.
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

    // A declaration only at the very start, up to its first "?>".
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

    // The five predefined entities and complete references to a character other than zero,
    // with no more digits than the framework's parser reads, appended to out when there is one.
    // A reference beyond U+10FFFF is refused, except in a name, where it is a broken character
    // like any other: earlier versions wrote a file name's undecodable bytes that way.
    bool readReference (std::string* out, bool inName)
    {
        ++pos; // the '&'

        for (const auto& [entity, character] :
             {std::pair{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}})
        {
            if (take (entity))
            {
                if (out != nullptr)
                    out->push_back (character);

                return true;
            }
        }

        if (! take ("#"))
            return false;

        const bool hex = take ("x") || take ("X");
        const int base = hex ? 16 : 10;
        const size_t maxDigits = hex ? 8 : 12; // what the framework's parser reads before it gives up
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

        if (pos == firstDigit || ! take (";") || code < 1 || (code > 0x10ffff && ! inName))
            return false;

        if (out != nullptr)
            appendUtf8 (*out, code > 0x10ffff ? replacementCharacter : code);

        return true;
    }

    // A value no longer and with no more references than the writer ever puts in one, and no
    // more references in the whole state than it puts in all of them together.
    // Decoded into out when there is one.
    bool readAttributeValue (std::string* out)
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
                    ! readReference (out, false))
                    return false;
            }
            else
            {
                if (out != nullptr)
                    out->push_back (c);

                ++pos;
            }
        }
    }

    // The root's preset name, which earlier versions wrote at any length. Its first
    // maxNameLength characters are held to the bounds of any value and kept in out; the rest is
    // only checked, and counts towards no bound.
    bool readPresetNameValue (std::string& out)
    {
        const auto quote = peek();

        if (quote != '"' && quote != '\'')
            return false;

        ++pos;
        int numCharacters = 0, numReferences = 0;
        size_t cutFrom = 0;

        for (;;)
        {
            const auto c = peek();

            if (pos >= text.size() || c == '<')
                return false;

            if (c == quote)
            {
                if (numCharacters > maxNameLength)
                    numNameBytesCut = pos - cutFrom;

                ++pos;
                return true;
            }

            if (++numCharacters == maxNameLength + 1)
                cutFrom = pos;

            const bool kept = numCharacters <= maxNameLength;

            if (c == '&')
            {
                if (kept && (++numReferences > maxValueReferences || ++numStateReferences > maxStateReferences))
                    return false;

                if (! readReference (kept ? &out : nullptr, true))
                    return false;
            }
            else
            {
                // One character: a byte and the continuation bytes of its sequence (the text is
                // well-formed UTF-8 by now).
                const auto start = pos++;

                while (pos < text.size() && ((unsigned char)text[pos] & 0xc0) == 0x80)
                    ++pos;

                if (kept)
                    out.append (text.substr (start, pos - start));
            }
        }
    }

    // After the '<' and the name: the attributes, then "/>" or ">". Sets opened when the
    // element holds children. The root's extras and an entry's id and value are kept, the
    // first of each name; every other attribute is only checked.
    bool readRestOfStartTag (bool isRoot, StateValues::Entry* entry, bool& hasId, bool& opened)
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

            if (isRoot && name == "presetName" && ! values.presetName.has_value())
            {
                if (! readPresetNameValue (values.presetName.emplace()))
                    return false;

                continue;
            }

            std::string* out = nullptr;

            if (isRoot && name == "program" && ! values.program.has_value())
                out = &values.program.emplace();
            else if (isRoot && name == "ports" && ! values.ports.has_value())
                out = &values.ports.emplace();
            else if (entry != nullptr && name == "id" && ! hasId)
                out = &entry->id, hasId = true;
            else if (entry != nullptr && name == "value" && ! entry->value.has_value())
                out = &entry->value.emplace();

            if (! readAttributeValue (out))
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
                const bool isEntry = depth == 1 && name == "PARAM";
                StateValues::Entry entry;
                bool hasId = false, opened = false;

                if (name.empty() || ! readRestOfStartTag (depth == 0, isEntry ? &entry : nullptr, hasId, opened))
                    return false;

                if (hasId)
                    values.entries.push_back (std::move (entry));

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
    size_t numNameBytesCut = 0;
};
} // namespace

bool readStateText (const char* text, int numBytes, StateValues& values)
{
    if (text == nullptr || numBytes <= 0 || numBytes > maxBlockBytes)
        return false;

    if (! isWellFormedUtf8 (reinterpret_cast<const unsigned char*> (text), numBytes))
        return false;

    StateTextReader reader (text, numBytes);

    if (! reader.readDocument())
        return false;

    values = std::move (reader.values);
    return true;
}
} // namespace PluginState
