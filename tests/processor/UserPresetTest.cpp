#include "Presets.h"
#include "TestParameters.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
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
} // namespace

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
    // The user folder follows HOME: point it into the test's own folder for this test.
    const auto* home = std::getenv ("HOME");
    const std::string previousHome (home != nullptr ? home : "");
    ASSERT_EQ (setenv ("HOME", root.getFullPathName().toRawUTF8(), 1), 0);
    const juce::ScopeGuard restoreHome{[&]
                                       {
                                           if (home != nullptr)
                                               setenv ("HOME", previousHome.c_str(), 1);
                                           else
                                               unsetenv ("HOME");
                                       }};
    const auto userFolder = root.getChildFile (".config/Quillsound/Halvane/Presets");
    ASSERT_EQ (userPresetFolder(), userFolder);

    HalvaneProcessor plugin;
    ASSERT_EQ (plugin.getNumPrograms(), 21);

    plugin.setParameterValue ("tempo", 72.0f);
    EXPECT_TRUE (plugin.writeUserPreset ("My: Preset"));
    EXPECT_TRUE (userFolder.getChildFile ("My Preset.json").existsAsFile());
    EXPECT_EQ (plugin.getNumPrograms(), 22);
    EXPECT_EQ (plugin.getCurrentProgram(), 21);
    EXPECT_EQ (plugin.getProgramName (21), "My: Preset");
    EXPECT_EQ (plugin.getPresetName(), "My: Preset");

    plugin.setParameterValue ("tempo", 100.0f);
    plugin.loadProgram (21);
    EXPECT_EQ (testsupport::plainValue (plugin, "tempo"), 72.0f);

    HalvaneProcessor another;
    EXPECT_EQ (another.getProgramName (21), "My: Preset") << "a new instance lists it too";
}
