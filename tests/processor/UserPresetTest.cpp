#include "Presets.h"
#include "TestParameters.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{
class UserPresets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("halvane-presets-" +
                                  juce::Uuid().toString()); // unique: CTest runs cases in parallel processes
        ASSERT_TRUE (root.createDirectory());
        folder = root.getChildFile ("Quillsound/Halvane/Presets");
    }

    void TearDown() override { root.deleteRecursively(); }

    Presets::SaveResult save (const juce::String& name)
    {
        return Presets::saveUserPreset (folder, name, governed,
                                        [this] (const juce::String& id) { return processor.value (id); });
    }

    std::vector<PresetEntry> scan()
    {
        std::vector<PresetEntry> list;
        Presets::loadFactoryPresets (list);
        Presets::scanUserPresets (list, folder);
        return list;
    }

    static std::vector<PresetEntry> userEntries (const std::vector<PresetEntry>& list)
    {
        std::vector<PresetEntry> users;

        for (const auto& entry : list)
            if (! entry.isFactory)
                users.push_back (entry);

        return users;
    }

    void load (testparams::Processor& target, const PresetEntry& entry)
    {
        Presets::applyPreset (entry, governed, [&] (const juce::String& id, float v) { target.set (id, v); });
    }

    juce::File root, folder;
    testparams::Processor processor;
    const std::vector<PresetParameter> governed = testparams::presetParameters();
};

PresetEntry presetFromJson (const juce::String& json)
{
    PresetEntry entry;
    entry.data = juce::JSON::parse (json);
    return entry;
}

// Points HOME, which the user folder follows, into a test's own folder while it lives.
class HomeIn
{
public:
    explicit HomeIn (const juce::File& folder)
    {
        if (const auto* home = std::getenv ("HOME"))
            previous = home;

        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~HomeIn()
    {
        if (previous.has_value())
            setenv ("HOME", previous->c_str(), 1);
        else
            unsetenv ("HOME");
    }

private:
    std::optional<std::string> previous;
    JUCE_DECLARE_NON_COPYABLE (HomeIn)
};

// The bytes as the framework keeps them when it decodes a file name: unchecked, as they came.
juce::String fromBytes (const std::string& bytes)
{
    return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
}

juce::String repeated (juce::juce_wchar c, int times)
{
    return juce::String::repeatedString (juce::String::charToString (c), times);
}

// Every value of the table as the processor holds it.
std::vector<float> valuesOf (HalvaneProcessor& p)
{
    std::vector<float> values;
    for (const auto& row : paramSpecs())
        values.push_back (p.parameterState.getRawParameterValue (row.id)->load());
    return values;
}

void restoreInto (HalvaneProcessor& target, HalvaneProcessor& source)
{
    juce::MemoryBlock state;
    source.getStateInformation (state);
    target.setStateInformation (state.getData(), (int)state.getSize());
}

// Encodes a number as the framework encodes a character, also one that is none: a surrogate
// in three bytes, a number up to 0x1fffff in four.
void appendEncoded (std::string& out, uint32_t c)
{
    const auto continuation = [&out, c] (int shift) { out += (char)(0x80 | ((c >> shift) & 0x3f)); };

    if (c < 0x80)
    {
        out += (char)c;
    }
    else if (c < 0x800)
    {
        out += (char)(0xc0 | (c >> 6));
        continuation (0);
    }
    else if (c < 0x10000)
    {
        out += (char)(0xe0 | (c >> 12));
        continuation (6);
        continuation (0);
    }
    else
    {
        out += (char)(0xf0 | (c >> 18));
        continuation (12);
        continuation (6);
        continuation (0);
    }
}

// Arbitrary text as bytes, and the name that is to be kept of it, told by the generator, which
// knows what each piece it adds is.
struct ArbitraryName
{
    std::string bytes;
    std::u32string kept;

    juce::String text() const { return fromBytes (bytes); }

    juce::String keptName() const
    {
        auto cut = kept.substr (0, (size_t)Presets::maxNameLength);
        return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (cut.c_str())));
    }
};

ArbitraryName arbitraryName (juce::Random& random, int numPieces)
{
    // Scripts of both directions, private use, noncharacters, and planes beyond the basic one.
    static const std::vector<std::pair<uint32_t, uint32_t>> characterRanges{
        {0xa0, 0xff},     {0x391, 0x3c9},   {0x410, 0x44f},     {0x5d0, 0x5ea},     {0x627, 0x64a},
        {0x915, 0x939},   {0x3041, 0x3096}, {0x4e00, 0x9fff},   {0xac00, 0xd7a3},   {0xe000, 0xf8ff},
        {0xfdd0, 0xfdef}, {0xfff0, 0xffff}, {0x1f300, 0x1f5ff}, {0x20000, 0x2a6df}, {0x10fff0, 0x10ffff}};

    const auto between = [&random] (uint32_t first, uint32_t last)
    { return first + (uint32_t)random.nextInt ((int)(last - first + 1)); };

    ArbitraryName name;

    for (int i = 0; i < numPieces; ++i)
    {
        switch (random.nextInt (8))
        {
        case 0: // printable ASCII, the characters XML and JSON escape among them
        {
            const auto c = between (0x20, 0x7e);
            appendEncoded (name.bytes, c);
            name.kept += (char32_t)c;
            break;
        }
        case 1: // a control character of C0, DEL or C1
        {
            const auto pick = between (0, 0x3f);
            const auto c = pick == 0 ? 0x7fu : pick <= 0x1f ? pick : 0x80u + pick - 0x20u;
            appendEncoded (name.bytes, c);
            name.kept += U' ';
            break;
        }
        case 2:
        case 3:
        {
            const auto& range = characterRanges[(size_t)random.nextInt ((int)characterRanges.size())];
            const auto c = between (range.first, range.second);
            appendEncoded (name.bytes, c);
            name.kept += (char32_t)c;
            break;
        }
        case 4: // a lone surrogate
            appendEncoded (name.bytes, between (0xd800, 0xdfff));
            name.kept += U'\xfffd';
            break;
        case 5: // beyond U+10FFFF
            appendEncoded (name.bytes, between (0x110000, 0x1fffff));
            name.kept += U'\xfffd';
            break;
        case 6: // a byte that starts nothing, or an overlong form
        {
            const auto kind = random.nextInt (3);
            if (kind == 0)
                name.bytes += (char)between (0x80, 0xbf);
            else if (kind == 1)
                name.bytes += (char)between (0xf8, 0xff);
            else
                name.bytes += std::string (1, (char)between (0xc0, 0xc1)) + (char)between (0x80, 0xbf);
            name.kept += U'\xfffd';
            break;
        }
        default: // a sequence cut short, then a letter
        {
            std::string whole;
            appendEncoded (whole, between (0x800, 0x10ffff));
            name.bytes += whole.substr (0, whole.size() - 1 - (size_t)random.nextInt ((int)whole.size() - 1)) + 'x';
            name.kept += U"\xfffdx";
            break;
        }
        }
    }

    return name;
}
} // namespace

// Each kind of text no name may keep, as the bytes a file name, a file or pasted text can
// hold, and what is kept of it.
TEST (PresetNames, BytesThatAreNoCharacterBecomeOneReplacementAndControlsASpace)
{
    const std::string replacement = "\xEF\xBF\xBD";

    struct Case
    {
        std::string bytes, kept;
    };

    const std::vector<Case> cases{
        {"Plain name", "Plain name"},
        {"Bad\xF7\xBF\xBF\xBF", "Bad" + replacement},            // beyond U+10FFFF, as a file name may hold it
        {"\xF4\x90\x80\x80", replacement},                       // U+110000
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},                // U+10FFFF itself
        {"a\xED\xA0\x80z", "a" + replacement + "z"},             // a lone high surrogate
        {"\xED\xBF\xBF", replacement},                           // a lone low surrogate
        {"\xED\xA0\xBD\xED\xB8\x80", replacement + replacement}, // a pair encoded one by one
        {"\xC0\xAF\xE0\x80\xAF", replacement + replacement},     // overlong forms
        {"a\x80"
         "b\xBF",
         "a" + replacement + "b" + replacement},                   // continuation bytes of no sequence
        {"\xE2\x82z\xE2\x82", replacement + "z" + replacement},    // sequences cut short
        {"\xF8\xFF\xFE", replacement + replacement + replacement}, // bytes that start nothing
        {"Tab\tLine\nEnd\r\x01\x1F\x7F", "Tab Line End    "},
        {"C1\xC2\x80\xC2\x85\xC2\x9F", "C1   "},
        {"\xC2\xA0\xE2\x80\xA8\xEF\xBF\xBE\xEF\xBF\xBF", "\xC2\xA0\xE2\x80\xA8\xEF\xBF\xBE\xEF\xBF\xBF"},
        {"L\xC3\xA4uten \xE5\xA4\x9C \xF0\x9F\x8E\xB5 \xD9\x84\xD9\x8A\xD9\x84 &<>\"'\\",
         "L\xC3\xA4uten \xE5\xA4\x9C \xF0\x9F\x8E\xB5 \xD9\x84\xD9\x8A\xD9\x84 &<>\"'\\"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.bytes.data(), (int)c.bytes.size()));
        const auto expected = fromBytes (c.kept);
        EXPECT_EQ (Presets::cleanName (c.bytes.data(), c.bytes.size()), expected);
        EXPECT_EQ (Presets::cleanName (fromBytes (c.bytes)), expected);
        EXPECT_EQ (Presets::cleanName (expected), expected) << "a clean name stays as it is";
    }

    // Cut after cleaning, counted in characters whatever their size; a zero ends the bytes.
    const auto emoji = (juce::juce_wchar)0x1f30c;
    EXPECT_EQ (Presets::cleanName (repeated ('a', 300)), repeated ('a', Presets::maxNameLength));
    EXPECT_EQ (Presets::cleanName (repeated (emoji, 10000)), repeated (emoji, Presets::maxNameLength));
    EXPECT_EQ (Presets::cleanName (repeated ('a', 255) + fromBytes ("\xF7\xBF\xBF\xBF"
                                                                    "bc")),
               repeated ('a', 255) + fromBytes (replacement));
    EXPECT_EQ (Presets::cleanName ("ab\0cd", 5), "ab");
    EXPECT_EQ (PluginState::maxNameLength, Presets::maxNameLength) << "one length for every name";
}

TEST_F (UserPresets, FolderLivesInTheApplicationDataFolder)
{
    const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Quillsound/Halvane/Presets");
    EXPECT_EQ (userPresetFolder(), expected);
}

TEST_F (UserPresets, SavedPresetIsListedUnderUserAndLoadsItsValuesBack)
{
    processor.set ("tempo", 72.0f);
    processor.set ("key", 5.0f);
    processor.set ("l3_on", 0.0f);
    processor.set ("l2_drift", 12.5f);
    processor.set ("run", 1.0f); // not a preset value: neither stored nor loaded

    const auto result = save ("Evening");
    ASSERT_TRUE (result.written);
    EXPECT_EQ (result.file, folder.getChildFile ("Evening.json"));

    const auto list = scan();
    ASSERT_EQ (list.size(), 22u);
    EXPECT_EQ (list[21].name, "Evening");
    EXPECT_EQ (list[21].category, "User");
    EXPECT_FALSE (list[21].isFactory);
    EXPECT_EQ (list[21].source, result.file.getFullPathName());
    EXPECT_EQ (Presets::programOfFile (list, result.file), 21);
    EXPECT_FALSE (list[21].data["params"].hasProperty ("run"));

    testparams::Processor fresh;
    fresh.set ("tempo", 100.0f);
    load (fresh, list[21]);

    for (const auto& row : testparams::rows())
    {
        if (! row.notInPresets)
        {
            EXPECT_EQ (fresh.value (row.id), processor.value (row.id)) << row.id;
        }
    }

    EXPECT_EQ (fresh.value ("run"), 0.0f);
}

TEST_F (UserPresets, FileTextHasCrLfLinesAndOnlyValuesAwayFromTheirDefaults)
{
    const auto text = [this] (const juce::String& name) {
        return Presets::userPresetText (name, governed,
                                        [this] (const juce::String& id) { return processor.value (id); });
    };

    EXPECT_EQ (text ("Plain"),
               "{\r\n  \"name\": \"Plain\",\r\n  \"category\": \"User\",\r\n  \"params\": {\r\n  }\r\n}");

    processor.set ("tempo", 72.0f);
    processor.set ("density", 0.5f + 0.00005f); // within 1e-4 of its default: left out
    processor.set ("motion", 0.5f + 0.0002f);
    processor.set ("space", 0.3f);

    const auto saved = text ("Odd \"name\"");
    EXPECT_FALSE (saved.replace ("\r\n", "").containsAnyOf ("\r\n"));
    EXPECT_FALSE (saved.endsWith ("\n"));

    const auto parsed = juce::JSON::parse (saved);
    EXPECT_EQ (parsed["name"].toString(), "Odd \"name\"");
    auto* params = parsed["params"].getDynamicObject();
    ASSERT_NE (params, nullptr);
    EXPECT_EQ (params->getProperties().size(), 3);
    EXPECT_FALSE (params->hasProperty ("density"));
    EXPECT_EQ ((float)(double)params->getProperty ("motion"), processor.value ("motion"));
    EXPECT_EQ ((float)(double)params->getProperty ("space"), processor.value ("space"));
    EXPECT_EQ (params->getProperties().getName (0).toString(), "tempo") << "written in table order";
}

TEST_F (UserPresets, OddAndHostileNamesStayInsideTheFolder)
{
    const juce::String longAscii = juce::String::repeatedString ("a", 300);
    const juce::String longWide = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 200);

    struct Case
    {
        juce::String name, fileName;
    };

    const std::vector<Case> cases{
        {"My: Preset", "My Preset.json"},
        {"~x", "~x.json"},
        {"~", "~.json"},
        {"..", "...json"},
        {"../../escape", "....escape.json"},
        {"/etc/passwd", "etcpasswd.json"},
        {":::", ".json"},
        {longAscii, juce::String::repeatedString ("a", 128) + ".json"},
        {longWide, juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 125) + ".json"},
        {juce::CharPointer_UTF8 ("L\xc3\xa4uten \xe5\xa4\x9c"),
         juce::CharPointer_UTF8 ("L\xc3\xa4uten \xe5\xa4\x9c.json")},
        // Beyond the basic plane: the framework writes it as a pair of escapes.
        {juce::CharPointer_UTF8 ("Sleep \xf0\x9f\x8e\xb5"), juce::CharPointer_UTF8 ("Sleep \xf0\x9f\x8e\xb5.json")},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.substring (0, 40));
        const auto result = save (c.name);
        EXPECT_TRUE (result.written);
        EXPECT_EQ (result.file.getParentDirectory(), folder);
        EXPECT_EQ (result.file.getFileName(), c.fileName);
        EXPECT_TRUE (result.file.existsAsFile());

        const auto list = scan();
        const auto program = Presets::programOfFile (list, result.file);
        ASSERT_GE (program, 21);
        EXPECT_EQ (list[(size_t)program].name, c.name.substring (0, Presets::maxNameLength));
    }

    // Saved again, each name replaces its own file instead of making a second one.
    for (const auto& c : cases)
        EXPECT_EQ (save (c.name).file.getFileName(), c.fileName);

    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), (int)cases.size());
    EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "nothing written beside the preset folder";
}

TEST_F (UserPresets, SavingNeverSilentlyReplacesAnotherPreset)
{
    processor.set ("tempo", 70.0f);
    ASSERT_TRUE (save ("Calm").written);
    processor.set ("tempo", 80.0f);
    ASSERT_TRUE (save ("Calm").written); // the same name again: an update of that preset

    auto users = userEntries (scan());
    ASSERT_EQ (users.size(), 1u);
    EXPECT_EQ ((double)users[0].data["params"]["tempo"], 80.0);

    // A different name that cleans to the same file name, and a file that is no preset.
    ASSERT_TRUE (save ("My Preset").written);
    const auto clash = save ("My: Preset");
    ASSERT_TRUE (clash.written);
    EXPECT_EQ (clash.file.getFileName(), "My Preset_2.json");

    ASSERT_TRUE (folder.getChildFile ("Notes.json").replaceWithText ("[1, 2, 3]"));
    const auto notes = save ("Notes");
    ASSERT_TRUE (notes.written);
    EXPECT_EQ (notes.file.getFileName(), "Notes_2.json");
    EXPECT_EQ (folder.getChildFile ("Notes.json").loadFileAsString(), "[1, 2, 3]");

    users = userEntries (scan());
    juce::StringArray names;

    for (const auto& entry : users)
        names.add (entry.name);

    EXPECT_EQ (names.joinIntoString ("|"), "Calm|My Preset|My: Preset|Notes");
}

TEST_F (UserPresets, FailedWriteKeepsTheOldFileWholeAndReportsFailure)
{
    processor.set ("tempo", 70.0f);
    ASSERT_TRUE (save ("Keep").written);
    const auto before = folder.getChildFile ("Keep.json").loadFileAsString();

    for (const auto& row : testparams::rows())
        processor.set (row.id, row.maxValue);

    // A file size limit makes the write come up short, as a full disk would.
    auto* previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = 200;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &tight), 0);

    const auto result = save ("Keep");

    setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (result.written);
    EXPECT_EQ (result.failure, juce::String (std::strerror (EFBIG)));
    EXPECT_EQ (folder.getChildFile ("Keep.json").loadFileAsString(), before);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file left behind";
}

TEST_F (UserPresets, ScanSkipsWhatIsNotAReadablePresetObject)
{
    EXPECT_EQ (scan().size(), 21u) << "no folder: the factory presets alone";

    ASSERT_TRUE (folder.createDirectory());
    folder.getChildFile ("b.json").replaceWithText ("{\"name\": \"Bee\"}");
    folder.getChildFile ("A.json").replaceWithText ("{\"name\": \"Ay\", \"category\": \"Focus\"}");
    folder.getChildFile ("Calm.json").replaceWithText ("{\"params\": {\"tempo\": 50}}");
    folder.getChildFile ("broken.json").replaceWithText ("{\"name\": ");
    folder.getChildFile ("list.json").replaceWithText ("[1, 2]");
    folder.getChildFile ("deep.json").replaceWithText (juce::String::repeatedString ("[", 200000));
    folder.getChildFile ("notes.txt").replaceWithText ("{\"name\": \"Text\"}");
    folder.getChildFile ("dir.json").createDirectory();
    folder.getChildFile ("huge.json")
        .replaceWithText ("{\"name\": \"Huge\", \"pad\": \"" +
                          juce::String::repeatedString ("x", (int)Presets::maxFileBytes) + "\"}");
    ASSERT_EQ (mkfifo (folder.getChildFile ("pipe.json").getFullPathName().toRawUTF8(), 0600), 0);

    std::vector<PresetEntry> list;
    const auto skipped = Presets::scanUserPresets (list, folder);
    juce::StringArray reasons;

    for (const auto& file : skipped)
        reasons.add (file.file.getFileName() + ": " + file.reason);

    EXPECT_EQ (reasons.joinIntoString ("|"), "broken.json: it holds no preset|deep.json: it is larger than 64 KiB|"
                                             "huge.json: it is larger than 64 KiB|list.json: it holds no preset|"
                                             "pipe.json: it is not a regular file");

    const auto users = userEntries (scan());
    ASSERT_EQ (users.size(), 3u);
    EXPECT_EQ (users[0].name, "Ay");
    EXPECT_EQ (users[1].name, "Bee");
    EXPECT_EQ (users[2].name, "Calm");

    for (const auto& entry : users)
        EXPECT_EQ (entry.category, "User");

    processor.set ("key", 9.0f);
    load (processor, users[2]);
    EXPECT_EQ (processor.value ("tempo"), 50.0f);
    EXPECT_EQ (processor.value ("key"), 2.0f);
}

// A file name is listed as the disk gives its bytes, which need not be UTF-8; a "name" is read
// through the JSON reader, which takes escapes of surrogates and controls. Either way the list
// holds the cleaned name, and a state saved with that preset current restores whole.
TEST_F (UserPresets, NamesAreCleanedWhereTheFolderIsRead)
{
    const std::string replacement = "\xEF\xBF\xBD";
    const std::string tempo50 = "\"params\": {\"tempo\": 50}";

    struct Case
    {
        std::string fileName, text, listed;
    };

    const std::vector<Case> cases{
        {"Bad\xF7\xBF\xBF\xBF.json", "{" + tempo50 + "}", "Bad" + replacement},
        {"Lone\xED\xA0\x80.json", "{" + tempo50 + "}", "Lone" + replacement},
        {"Tab\tStop.json", "{" + tempo50 + "}", "Tab Stop"},
        {"escapes.json", "{\"name\": \"Line\\u0001Two\\nThree\\ud800!\", " + tempo50 + "}",
         "Line Two Three" + replacement + "!"},
        // A file's text that is no UTF-8 is read as Windows-1252.
        {"cp1252.json", "{\"name\": \"Raw\xF7\xBF\x80\x85\", " + tempo50 + "}",
         "Raw\xC3\xB7\xC2\xBF\xE2\x82\xAC\xE2\x80\xA6"},
        {"ff.json", "{\"name\": \"Raw\xFF\", " + tempo50 + "}", "Raw\xC3\xBF"},
        // Valid UTF-8 in a name, with one stray byte elsewhere in the file, is read the same way.
        {"stray.json", "{\"name\": \"Caf\xC3\xA9 \xE5\xA4\x9C\", " + tempo50 + ", \"x\": \"\xFF\"}",
         "Caf\xC3\x83\xC2\xA9 \xC3\xA5\xC2\xA4\xC5\x93"},
        {"long.json", "{\"name\": \"" + std::string (300, 'n') + "\", " + tempo50 + "}", std::string (256, 'n')},
    };

    const HomeIn home (root);
    const auto userFolder = userPresetFolder();
    ASSERT_TRUE (userFolder.createDirectory());

    for (const auto& c : cases)
    {
        const auto path = userFolder.getFullPathName().toStdString() + "/" + c.fileName;
        ASSERT_TRUE (juce::File (fromBytes (path)).replaceWithData (c.text.data(), c.text.size())) << c.fileName;
    }

    HalvaneProcessor plugin;
    ASSERT_EQ (plugin.getNumPrograms(), 21 + (int)cases.size());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto listed = fromBytes (c.listed);
        const auto program = testsupport::programNamed (plugin, listed);
        ASSERT_GE (program, 21);

        plugin.setParameterValue ("tempo", 100.0f);
        plugin.loadProgram (program);
        EXPECT_EQ (plugin.getPresetName(), listed);

        HalvaneProcessor reopened;
        restoreInto (reopened, plugin);
        EXPECT_EQ (testsupport::plainValue (reopened, "tempo"), 50.0f);
        EXPECT_EQ (reopened.getPresetName(), listed);
        EXPECT_EQ (reopened.getCurrentProgram(), program);
    }
}

// The save the list once never showed: a name of 10,000 characters outside the basic plane.
TEST_F (UserPresets, ALongNameIsCutWhereItIsSavedAndThePresetIsListedLoadedAndRestored)
{
    const HomeIn home (root);
    const auto emoji = (juce::juce_wchar)0x1f30c;
    const auto cut = repeated (emoji, Presets::maxNameLength);

    HalvaneProcessor plugin;
    plugin.setParameterValue ("tempo", 72.0f);
    plugin.setParameterValue ("l5_drift", 33.0f);
    const auto saved = plugin.saveUserPreset (repeated (emoji, 10000));
    ASSERT_TRUE (saved.written) << saved.failure;
    EXPECT_EQ (saved.name, cut);
    EXPECT_LT (saved.file.getSize(), Presets::maxFileBytes / 8) << "the file stays small";
    EXPECT_EQ (plugin.getPresetName(), cut);
    EXPECT_EQ (plugin.presets[(size_t)plugin.getStoredProgram()].name, cut);

    HalvaneProcessor another;
    const auto program = testsupport::programNamed (another, cut);
    ASSERT_EQ (program, 21) << "listed by a new instance";
    another.loadProgram (program);
    EXPECT_EQ (valuesOf (another), valuesOf (plugin));

    HalvaneProcessor reopened;
    restoreInto (reopened, another);
    EXPECT_EQ (reopened.getPresetName(), cut);
    EXPECT_EQ (reopened.getStoredProgram(), 21);
    EXPECT_EQ (reopened.getCurrentProgram(), 21) << "a new instance lists it to the host too";
    EXPECT_EQ (valuesOf (reopened), valuesOf (plugin));

    // Saved again, the name replaces its own file rather than adding one each time.
    ASSERT_TRUE (plugin.saveUserPreset (repeated (emoji, 10000)).written);
    EXPECT_EQ (plugin.presets.size(), 22u);
}

// Whatever text becomes the name, by a save or as the current name, the state written then
// reads back in a new instance with every value, the program and the name as kept.
TEST_F (UserPresets, AnyNameGivenGivesAStateThatANewInstanceRestoresWhole)
{
    const HomeIn home (root);
    juce::Random random (20261213);
    HalvaneProcessor source;

    for (int round = 0; round < 120; ++round)
    {
        const auto name = arbitraryName (random, round % 30 == 29 ? 10000 : random.nextInt (48));
        const auto kept = name.keptName();
        SCOPED_TRACE (round);

        for (const auto& row : paramSpecs())
            source.setParameterValue (row.id, row.minValue + random.nextFloat() * (row.maxValue - row.minValue));

        if (round % 4 == 0)
        {
            const auto saved = source.saveUserPreset (name.text());
            ASSERT_TRUE (saved.written) << saved.failure;
            EXPECT_EQ (source.presets[(size_t)source.getStoredProgram()].name, kept) << "listed as kept";
        }
        else
        {
            source.setPresetName (name.text());
        }

        EXPECT_EQ (source.getPresetName(), kept);

        HalvaneProcessor target;
        restoreInto (target, source);
        EXPECT_EQ (target.getPresetName(), kept);
        EXPECT_EQ (target.getStoredProgram(), source.getStoredProgram());
        EXPECT_EQ (valuesOf (target), valuesOf (source));
    }
}

TEST_F (UserPresets, LoadingTakesOddValuesTheWayTheyConvertAndNeverANonNumber)
{
    processor.set ("level", 0.3f);
    load (
        processor,
        presetFromJson (
            R"({"params": {"tempo": 1e999, "key": "7", "density": true, "motion": null, "space": -4, "chord_beats": 2.6}})"));

    EXPECT_EQ (processor.value ("tempo"), 60.0f) << "an infinite value counts as missing";
    EXPECT_EQ (processor.value ("key"), 7.0f);
    EXPECT_EQ (processor.value ("density"), 1.0f);
    EXPECT_EQ (processor.value ("motion"), 0.0f);
    EXPECT_EQ (processor.value ("space"), 0.0f);
    EXPECT_EQ (processor.value ("chord_beats"), 3.0f);
    EXPECT_FLOAT_EQ (processor.value ("level"), 0.3f);

    load (processor, presetFromJson ("[1, 2]"));
    EXPECT_EQ (processor.value ("key"), 2.0f);
    EXPECT_EQ (processor.value ("tempo"), 60.0f);
}

TEST_F (UserPresets, ProcessorSavesIntoItsUserFolderAndSelectsTheNewPreset)
{
    const HomeIn home (root);
    const auto userFolder = root.getChildFile (".config/Quillsound/Halvane/Presets");
    ASSERT_EQ (userPresetFolder(), userFolder);

    HalvaneProcessor plugin;
    ASSERT_EQ (plugin.getNumPrograms(), 21);

    plugin.setParameterValue ("tempo", 72.0f);
    EXPECT_TRUE (plugin.writeUserPreset ("My: Preset"));
    EXPECT_TRUE (userFolder.getChildFile ("My Preset.json").existsAsFile());
    ASSERT_EQ (plugin.presets.size(), 22u);
    EXPECT_EQ (plugin.getStoredProgram(), 21);
    EXPECT_EQ (plugin.presets[21].name, "My: Preset");
    EXPECT_EQ (plugin.getPresetName(), "My: Preset");
    // The host's list stays as the host read it when the instance was made.
    EXPECT_EQ (plugin.getNumPrograms(), 21);
    EXPECT_EQ (plugin.getCurrentProgram(), 0);

    plugin.setParameterValue ("tempo", 100.0f);
    plugin.loadProgram (21);
    EXPECT_EQ (testsupport::plainValue (plugin, "tempo"), 72.0f);

    HalvaneProcessor another;
    EXPECT_EQ (another.getProgramName (21), "My: Preset") << "a new instance lists it too";
}

// The host's list is the one it read when the instance was made: a number from it loads the
// preset it listed under that name after the window's list moved on, also when the file has
// gone since; a preset the host does not list never moves the host's program.
TEST_F (UserPresets, HostNumbersKeepNamingWhatTheHostListed)
{
    const HomeIn home (root);
    HalvaneProcessor maker;
    maker.setParameterValue ("tempo", 81.0f);
    ASSERT_TRUE (maker.saveUserPreset ("Mine B").written);
    maker.setParameterValue ("tempo", 83.0f);
    ASSERT_TRUE (maker.saveUserPreset ("Mine C").written);

    HalvaneProcessor plugin;
    ASSERT_EQ (plugin.getNumPrograms(), 23);
    plugin.setParameterValue ("tempo", 97.0f);
    ASSERT_TRUE (plugin.saveUserPreset ("Mine A").written); // sorts first: the window's list shifts
    EXPECT_EQ (plugin.getCurrentProgram(), 0);
    EXPECT_EQ (plugin.getPresetName(), "Mine A");
    ASSERT_TRUE (plugin.presets[21].source.endsWith ("Mine A.json"));

    struct Case
    {
        int hostProgram;
        const char* name;
        float tempo;
    };
    for (const auto& c : {Case{21, "Mine B", 81.0f}, Case{22, "Mine C", 83.0f}, Case{3, "Undertow", 52.0f}})
    {
        plugin.setCurrentProgram (c.hostProgram);
        EXPECT_EQ (plugin.getPresetName(), c.name);
        EXPECT_EQ (testsupport::plainValue (plugin, "tempo"), c.tempo) << c.name;
        EXPECT_EQ (plugin.getCurrentProgram(), c.hostProgram);
    }

    ASSERT_TRUE (userPresetFolder().getChildFile ("Mine C.json").deleteFile());
    plugin.scanUserPresets();
    plugin.setCurrentProgram (22);
    EXPECT_EQ (plugin.getPresetName(), "Mine C") << "as the host listed it";
    EXPECT_EQ (testsupport::plainValue (plugin, "tempo"), 83.0f);
    EXPECT_EQ (plugin.getCurrentProgram(), 22);

    plugin.loadProgram (21); // Mine A, from the window
    EXPECT_EQ (plugin.getCurrentProgram(), 22) << "the host's program stays";
    EXPECT_EQ (testsupport::plainValue (plugin, "tempo"), 97.0f);
}
