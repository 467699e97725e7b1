#include "Presets.h"

#include "BinaryData.h"
#include "FileWriting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

namespace
{
const juce::String jsonSuffix (".json");

// The framework's JSON parser recurses once per nesting level, so a hostile file of a
// million brackets would overflow the stack. Our files nest three levels deep.
constexpr int maxJsonDepth = 32;

bool nestsTooDeep (const juce::String& text)
{
    int depth = 0;
    bool inString = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (inString)
        {
            if (c == '\\' && ! p.isEmpty())
                p.getAndAdvance();
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxJsonDepth)
                return true;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }

    return false;
}

// Counts the colons outside strings, one per key however the file is laid out. Strings are
// delimited as the reader does: double or single quotes, a backslash escapes one character.
bool hasTooManyKeys (const juce::String& text)
{
    int numKeys = 0;
    juce::juce_wchar quote = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (quote != 0)
        {
            if (c == '\\' && ! p.isEmpty())
                p.getAndAdvance();
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == ':' && ++numKeys > Presets::maxKeys)
        {
            return true;
        }
    }

    return false;
}

// The framework's JSON reader gathers a number's integer digits in a 64-bit integer and its
// exponent in an int, both without an overflow check, and gives an infinity, which counts as
// no value, above the double range. Numbers it cannot read safely, or whose magnitude no
// parameter value can hold, are rewritten before it sees them: the digits it reads wrongly
// become an equivalent short form, and magnitudes from 1e38 up become 1e38, which clamps
// into range like any other value too large. Every other number reaches it untouched.
constexpr int maxSafeIntegerDigits = 18;
constexpr int maxSafeExponentDigits = 5;
constexpr long long largestMagnitude = 38; // as a power of ten
constexpr long long smallestMagnitude = -60;
constexpr size_t maxKeptDigits = 20;

bool isAsciiDigit (char c) { return c >= '0' && c <= '9'; }
bool isJsonSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads the number at text[start] (a minus sign or a digit) and appends what the parser
// should see to out. Returns the position after the number.
// What the reader is given in place of a number must not run on into the text after it (a
// second exponent, say, in text that is no JSON), or the reader takes both for one number.
void keepApart (const std::string& text, size_t next, std::string& out)
{
    if (next >= text.size())
        return;

    const auto c = text[next];

    if (isAsciiDigit (c) || c == 'e' || c == 'E' || c == '.' || c == '+' || c == '-')
        out.push_back (' ');
}

size_t copyNumber (const std::string& text, size_t start, std::string& out)
{
    auto i = start;
    const bool negative = text[i] == '-';

    if (negative)
    {
        ++i;

        while (i < text.size() && isJsonSpace (text[i]))
            ++i;

        // The reader takes whatever follows the sign as a digit, even the end of the text,
        // and reads on past it. A zero there keeps a syntax error one.
        if (i >= text.size() || ! isAsciiDigit (text[i]))
        {
            out.append ("-0").append (text, start + 1, i - start - 1);
            keepApart (text, i, out);
            return i;
        }
    }

    const auto intStart = i;

    while (i < text.size() && isAsciiDigit (text[i]))
        ++i;

    const auto intEnd = i;
    auto fracStart = i, fracEnd = i;

    if (i < text.size() && text[i] == '.')
    {
        fracStart = fracEnd = ++i;

        while (fracEnd < text.size() && isAsciiDigit (text[fracEnd]))
            ++fracEnd;

        i = fracEnd;
    }

    long long exponent = 0;
    size_t exponentDigits = 0;

    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        auto e = i + 1;
        const bool negativeExponent = e < text.size() && text[e] == '-';

        if (e < text.size() && (text[e] == '-' || text[e] == '+'))
            ++e;

        if (e < text.size() && isAsciiDigit (text[e]))
        {
            for (; e < text.size() && isAsciiDigit (text[e]); ++e)
            {
                if (exponent != 0 || text[e] != '0')
                    ++exponentDigits;

                exponent = std::min (exponent * 10 + (text[e] - '0'), 1000000000LL);
            }

            exponent = negativeExponent ? -exponent : exponent;
            i = e;
        }
    }

    // The significant digits, and the power of ten of the first one.
    std::string digits (text, intStart, intEnd - intStart);
    digits.append (text, fracStart, fracEnd - fracStart);
    const auto firstNonZero = digits.find_first_not_of ('0');
    const bool isZero = firstNonZero == std::string::npos;
    const auto magnitude = isZero ? 0 : (long long)(intEnd - intStart) - 1 - (long long)firstNonZero + exponent;

    const bool unsafe =
        intEnd - intStart > (size_t)maxSafeIntegerDigits || exponentDigits > (size_t)maxSafeExponentDigits;
    const auto sign = negative ? "-" : "";

    if (! isZero && magnitude >= largestMagnitude)
    {
        out.append (sign).append ("1e").append (std::to_string (largestMagnitude));
    }
    else if (! unsafe)
    {
        out.append (text, start, i - start);
    }
    else if (isZero || magnitude < smallestMagnitude)
    {
        out.append ("0");
    }
    else
    {
        const auto significant = digits.substr (firstNonZero, maxKeptDigits);
        out.append (sign).append (1, significant[0]);

        if (significant.size() > 1)
            out.append (".").append (significant, 1, std::string::npos);

        out.append ("e").append (std::to_string (magnitude));
    }

    if ((! isZero && magnitude >= largestMagnitude) || unsafe)
        keepApart (text, i, out);

    return i;
}

// The code point of a character beyond the basic plane written as a pair of escapes
// ("\ud83c\udfb5"), as the framework's writer writes one; 0 where no such pair starts at i.
// The framework's reader would take the pair for two broken characters.
uint32_t surrogatePairAt (const std::string& text, size_t i)
{
    const auto unit = [&] (size_t at) -> int
    {
        if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
            return -1;

        int value = 0;

        for (size_t k = at + 2; k < at + 6; ++k)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char)text[k]);

            if (digit < 0)
                return -1;

            value = value * 16 + digit;
        }

        return value;
    };

    const auto high = unit (i);
    if (high < 0xd800 || high > 0xdbff)
        return 0;

    const auto low = unit (i + 6);
    if (low < 0xdc00 || low > 0xdfff)
        return 0;

    return 0x10000u + ((uint32_t)(high - 0xd800) << 10) + (uint32_t)(low - 0xdc00);
}

void appendUtf8 (std::string& out, uint32_t codePoint)
{
    out.push_back ((char)(0xf0 | (codePoint >> 18)));
    out.push_back ((char)(0x80 | ((codePoint >> 12) & 0x3f)));
    out.push_back ((char)(0x80 | ((codePoint >> 6) & 0x3f)));
    out.push_back ((char)(0x80 | (codePoint & 0x3f)));
}

// The text up to its first zero character, with every number outside a string made safe for
// the framework's reader. Strings are delimited as the reader does: double or single quotes,
// a backslash escapes one character. A file's text can hold a zero character, where the
// reader's checks stop but the reader itself may go on. A character beyond the basic plane
// that the framework's writer escaped as a pair comes back as itself.
juce::String withSafeNumbers (const juce::String& text)
{
    const auto source = text.toStdString();
    std::string out;
    out.reserve (source.size());
    char quote = 0;

    for (size_t i = 0; i < source.size();)
    {
        const auto c = source[i];

        if (quote != 0)
        {
            if (const auto joined = surrogatePairAt (source, i); joined != 0)
            {
                appendUtf8 (out, joined);
                i += 12;
                continue;
            }

            out.push_back (c);
            ++i;

            if (c == '\\' && i < source.size())
                out.push_back (source[i++]);
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
            out.push_back (c);
            ++i;
        }
        else if (c == '-' || isAsciiDigit (c))
        {
            i = copyNumber (source, i, out);
        }
        else
        {
            out.push_back (c);
            ++i;
        }
    }

    return juce::String::fromUTF8 (out.data(), (int)out.size());
}

juce::var parseJson (const juce::String& text)
{
    const auto safeText = withSafeNumbers (text);

    if (nestsTooDeep (safeText) || hasTooManyKeys (safeText))
        return {};

    return juce::JSON::parse (safeText);
}

// The framework's var counts arrays as objects too; a preset must be a real JSON object.
bool isJsonObject (const juce::var& value) { return value.getDynamicObject() != nullptr; }

// Devices, pipes and sockets named "*.json" must not be opened: reading a pipe would
// block the message thread forever.
bool isRegularFile (const juce::File& file)
{
    std::error_code error;
    const auto status = std::filesystem::status (std::filesystem::u8path (file.getFullPathName().toStdString()), error);
    return ! error && std::filesystem::is_regular_file (status);
}

// The preset object the file holds, or void with the reason in whyNot.
juce::var readJsonObject (const juce::File& file, juce::String& whyNot)
{
    if (! isRegularFile (file))
    {
        whyNot = "it is not a regular file";
        return {};
    }

    if (file.getSize() > Presets::maxFileBytes)
    {
        whyNot = "it is larger than " + juce::String (Presets::maxFileBytes / 1024) + " KiB";
        return {};
    }

    if (! file.hasReadAccess())
    {
        whyNot = "it cannot be read";
        return {};
    }

    auto parsed = parseJson (file.loadFileAsString());

    if (! isJsonObject (parsed))
    {
        whyNot = "it holds no preset";
        return {};
    }

    return parsed;
}

// The name the list shows for the preset a file holds. A file name is taken as the bytes the
// disk gave, without ".json".
juce::String listedName (const juce::var& data, const juce::File& file)
{
    if (data.hasProperty ("name"))
        return Presets::cleanName (data["name"].toString());

    const auto fileName = file.getFileName();
    const auto numBytes = std::strlen (fileName.toRawUTF8());
    const auto suffixBytes = fileName.endsWithIgnoreCase (jsonSuffix) ? (size_t)jsonSuffix.length() : 0;
    return Presets::cleanName (fileName.toRawUTF8(), numBytes - suffixBytes);
}

// Whether the file holds the preset that the list shows under this name.
bool holdsPresetNamed (const juce::File& file, const juce::String& name)
{
    juce::String whyNot;
    const auto data = readJsonObject (file, whyNot);
    return isJsonObject (data) && listedName (data, file) == name;
}

constexpr int maxFileNumber = 9999;

std::vector<juce::String> factoryResourceNames()
{
    std::vector<juce::String> names;

    for (int i = 0; i < HalvanePresetData::namedResourceListSize; ++i)
    {
        const juce::String name{juce::CharPointer_UTF8 (HalvanePresetData::namedResourceList[i])};

        if (name.endsWith ("_json") && name.startsWith ("p") && name.length() > 2 &&
            juce::CharacterFunctions::isDigit (name[1]) && juce::CharacterFunctions::isDigit (name[2]))
            names.push_back (name);
    }

    std::sort (names.begin(), names.end(),
               [] (const juce::String& a, const juce::String& b)
               { return a.toUpperCase().compare (b.toUpperCase()) < 0; });
    return names;
}
} // namespace

juce::File userPresetFolder()
{
    auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    // Without an application-data folder the presets go into the home folder rather than
    // into whatever the current working directory happens to be.
    if (base == juce::File())
        base = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    return base.getChildFile ("Quillsound").getChildFile ("Halvane").getChildFile ("Presets");
}

const char* findPresetResource (const char* resourceName, int& size)
{
    size = 0;

    if (resourceName == nullptr || *resourceName == 0)
        return nullptr;

    if (auto* data = HalvanePresetData::getNamedResource (resourceName, size))
        return data;

    size = 0;
    return nullptr;
}

namespace Presets
{
void loadFactoryPresets (std::vector<PresetEntry>& list)
{
    for (const auto& resourceName : factoryResourceNames())
    {
        int size = 0;
        const auto* bytes = findPresetResource (resourceName.toRawUTF8(), size);
        const auto text = (bytes != nullptr && size > 0) ? juce::String::fromUTF8 (bytes, size) : juce::String();
        const auto data = parseJson (text);

        PresetEntry entry;
        entry.name = Presets::cleanName (data.hasProperty ("name") ? data["name"].toString() : resourceName);
        entry.category = data.hasProperty ("category") ? data["category"].toString() : juce::String();
        entry.data = data;
        entry.isFactory = true;
        list.push_back (std::move (entry));
    }
}

std::vector<SkippedFile> scanUserPresets (std::vector<PresetEntry>& list, const juce::File& folder)
{
    list.erase (std::remove_if (list.begin(), list.end(), [] (const PresetEntry& e) { return ! e.isFactory; }),
                list.end());

    std::vector<SkippedFile> skipped;

    if (! folder.isDirectory())
        return skipped;

    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.json");
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });

    for (const auto& file : files)
    {
        juce::String whyNot;
        const auto data = readJsonObject (file, whyNot);

        if (! isJsonObject (data))
        {
            skipped.push_back ({file, whyNot});
            continue;
        }

        PresetEntry entry;
        entry.name = listedName (data, file);
        entry.category = "User";
        entry.data = data;
        entry.isFactory = false;
        entry.source = file.getFullPathName();
        list.push_back (std::move (entry));
    }

    return skipped;
}

bool isProgram (const std::vector<PresetEntry>& list, int index) { return index >= 0 && (size_t)index < list.size(); }

int numPrograms (const std::vector<PresetEntry>& list)
{
    return juce::jmax (1, (int)juce::jmin (list.size(), (size_t)std::numeric_limits<int>::max()));
}

juce::String programName (const std::vector<PresetEntry>& list, int index)
{
    return isProgram (list, index) ? list[(size_t)index].name : juce::String ("Init");
}

void applyPreset (const PresetEntry& preset, const std::vector<PresetParameter>& parameters,
                  const SetParameter& setParameterValue)
{
    const auto params = preset.data["params"];
    const auto* values = params.getDynamicObject();

    for (const auto& parameter : parameters)
    {
        auto value = parameter.defaultValue;

        if (values != nullptr && values->hasProperty (parameter.id))
        {
            const auto stored = (float)(double)values->getProperty (parameter.id);

            // Infinities are clamped into range later; a NaN would survive that and reach
            // the audio thread, so anything not finite counts as missing.
            if (std::isfinite (stored))
                value = stored;
        }

        setParameterValue (parameter.id, value);
    }
}

juce::String userPresetText (const juce::String& name, const std::vector<PresetParameter>& parameters,
                             const GetParameter& currentValue)
{
    auto* params = new juce::DynamicObject();

    for (const auto& parameter : parameters)
    {
        const auto value = currentValue (parameter.id);

        if (std::isfinite (value) && std::abs (value - parameter.defaultValue) > 1.0e-4f)
            params->setProperty (parameter.id, (double)value);
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("name", name);
    root->setProperty ("category", "User");
    root->setProperty ("params", juce::var (params));

    // The JSON writer ends lines with the platform-neutral CR LF already; normalise anyway
    // so a lone LF can never slip into a file that others diff.
    const auto text = juce::JSON::toString (juce::var (root), false);
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

juce::File userPresetFile (const juce::File& folder, const juce::String& name, int number)
{
    auto stem = juce::File::createLegalFileName (name);
    const auto suffix = (number > 1 ? "_" + juce::String (number) : juce::String()) + jsonSuffix;

    // File systems limit a name to 255 bytes; a long name of multi-byte characters would
    // otherwise fail to save at all.
    while (stem.isNotEmpty() && stem.getNumBytesAsUTF8() + suffix.getNumBytesAsUTF8() > 255)
        stem = stem.dropLastCharacters (1);

    const auto fileName = stem + suffix;

    if (folder == juce::File() || fileName.containsAnyOf ("/\\") || fileName.containsChar (0))
        return {};

    // Built by joining rather than getChildFile, which would take a leading "~" as the
    // home folder and climb out of the folder on "..".
    const juce::File file (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);

    if (file.getParentDirectory() != folder || file.getFileName() != fileName)
        return {};

    return file;
}

juce::Result replaceFileSafely (const juce::File& target, const void* data, size_t numBytes)
{
    if (target == juce::File())
        return juce::Result::fail ("there is no file to write");

    if (target.isDirectory())
        return juce::Result::fail (target.getFullPathName() + " is a folder");

    // A short name of our own: one derived from a long target name could exceed the
    // file system's limit when the target itself just fits.
    const auto temp = target.getParentDirectory().getNonexistentChildFile (".halvane-save", ".tmp", false);
    const juce::ScopeGuard removeTemp{[&temp] { temp.deleteFile(); }};

    const auto written = FileWriting::writeNewFile (temp, data, numBytes);

    if (written.failed())
        return written;

    // A rename: the target is either the old file or the new one, never a mix.
    if (! temp.replaceFileIn (target))
        return juce::Result::fail ("the new file could not take the place of the old one");

    return juce::Result::ok();
}

SaveResult saveUserPreset (const juce::File& folder, const juce::String& name,
                           const std::vector<PresetParameter>& parameters, const GetParameter& currentValue)
{
    SaveResult result;
    result.name = cleanName (name);
    result.file = userPresetFile (folder, result.name);

    // Saving under the same name again updates that preset. Two different names can clean
    // to the same file name ("My: Preset", "My Preset"), and a file there may not be a
    // preset at all: such a file is the user's and stays, the new preset takes a number.
    for (int number = 2; result.file.exists() && ! holdsPresetNamed (result.file, result.name); ++number)
    {
        if (number > maxFileNumber)
        {
            result.file = juce::File();
            result.failure = "every numbered file name for it is taken";
            return result;
        }

        result.file = userPresetFile (folder, result.name, number);
    }

    if (result.file == juce::File())
    {
        result.failure = "it gives no file name in the preset folder";
        return result;
    }

    const FileWriting::NewFolder made (folder);
    auto written = made.status();

    if (written.wasOk())
    {
        const auto text = userPresetText (result.name, parameters, currentValue);
        const auto bytes = text.toUTF8();
        written = replaceFileSafely (result.file, bytes.getAddress(), bytes.sizeInBytes() - 1);
    }

    result.written = written.wasOk();

    if (! result.written)
    {
        result.failure = written.getErrorMessage();
        made.removeIfUnused();
    }

    return result;
}

int programOfFile (const std::vector<PresetEntry>& list, const juce::File& file)
{
    if (file == juce::File())
        return -1;

    const auto path = file.getFullPathName();

    for (auto i = (int)list.size() - 1; i >= 0; --i)
    {
        const auto& entry = list[(size_t)i];

        if (! entry.isFactory && entry.source.equalsIgnoreCase (path))
            return i;
    }

    return -1;
}
} // namespace Presets
