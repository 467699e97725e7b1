/*
 * Tests the snapshot hook, from its text and environment parsing up to the PNG the editor writes
 * of itself. FakeEnvironment swaps the shared environmentReader for a lookup in its own map and
 * restores the previous reader when destroyed. Each fake must exist before the code under test
 * reads a variable, and it must outlive those reads. For that reason the editor tests close the
 * fixture's editor, install the fake, and only then open the editor.
 */
#include "ShellTestSupport.h"

#include "EditorTestSupport.h"
#include "SnapshotHook.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>

using shell_test::EditorFixture;
using namespace tq::halvane::ui;

namespace
{
// A process environment made up for one test; records which variables were asked for.
class FakeEnvironment
{
public:
    explicit FakeEnvironment (std::initializer_list<std::pair<const std::string, std::string>> values)
        : variables (values)
    {
        // The previous reader is kept so the destructor can put it back, which lets fakes in
        // consecutive scopes unwind in turn.
        saved = environmentReader();
        // The lambda captures this, so a copy of the object would leave it reading the original's
        // map; hence the class is non-copyable.
        environmentReader() = [this] (const char* name) -> std::optional<juce::String>
        {
            // Every name is recorded, found or not and in call order, so tests can check exactly
            // which variables were read.
            asked.add (name);
            if (const auto found = variables.find (name); found != variables.end())
                return juce::String (found->second);
            return std::nullopt;
        };
    }

    ~FakeEnvironment() { environmentReader() = saved; }

    std::map<std::string, std::string> variables;
    juce::StringArray asked;

private:
    EnvironmentReader saved;

    JUCE_DECLARE_NON_COPYABLE (FakeEnvironment)
};

// Returns an invalid image when the file cannot be opened, which callers detect with isValid.
juce::Image readPng (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    juce::PNGImageFormat png;
    return png.decodeImage (in);
}
} // namespace

TEST (SnapshotHook, LeadingIntegerReadsLikeTheCLibrary)
{
    // Leading spaces and one sign are accepted and digits stop at the first other character. "- 5"
    // yields 0 because a space follows the sign, and out-of-range values are held at INT_MAX or
    // INT_MIN.
    const std::pair<const char*, int> cases[]{
        {"abc", 0},
        {"", 0},
        {"  42x", 42},
        {"-2", -2},
        {"+7", 7},
        {"3.9", 3},
        {"- 5", 0},
        {"99999999999999999999", INT_MAX},
        {"-99999999999999999999", INT_MIN},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ (leadingInteger (text), value) << text;
}

TEST (SnapshotHook, ProcessEnvironmentTellsUnsetFromEmpty)
{
    // POSIX setenv with overwrite 1 makes the empty value really present, so the test can tell it
    // from an unset one.
    unsetenv ("HALVANE_TEST_UNSET");
    setenv ("HALVANE_TEST_EMPTY", "", 1);
    setenv ("HALVANE_TEST_TEXT", "Ünïcode 7", 1);

    EXPECT_FALSE (readProcessEnvironment ("HALVANE_TEST_UNSET").has_value());
    ASSERT_TRUE (readProcessEnvironment ("HALVANE_TEST_EMPTY").has_value());
    EXPECT_TRUE (readProcessEnvironment ("HALVANE_TEST_EMPTY")->isEmpty());
    EXPECT_EQ (readProcessEnvironment ("HALVANE_TEST_TEXT").value_or (juce::String()),
               juce::String::fromUTF8 ("Ünïcode 7"));

    // Cleaned up so later tests never see these variables.
    unsetenv ("HALVANE_TEST_EMPTY");
    unsetenv ("HALVANE_TEST_TEXT");
}

TEST (SnapshotHook, ReadsTheVariablesOnlyWhenAskedForAPicture)
{
    {
        // With HALVANE_SNAPSHOT unset, no other variable is read, even one that is present.
        FakeEnvironment env ({{"HALVANE_PRESET", "3"}});
        EXPECT_FALSE (readSnapshotRequest().has_value());
        EXPECT_EQ (env.asked, juce::StringArray ("HALVANE_SNAPSHOT"));
    }
    {
        // An empty path counts as no request.
        FakeEnvironment env ({{"HALVANE_SNAPSHOT", ""}, {"HALVANE_PAGE", "2"}});
        EXPECT_FALSE (readSnapshotRequest().has_value());
        EXPECT_EQ (env.asked, juce::StringArray ("HALVANE_SNAPSHOT"));
    }
    {
        FakeEnvironment env ({{"HALVANE_SNAPSHOT", "/tmp/x.png"}});
        const auto request = readSnapshotRequest();
        ASSERT_TRUE (request.has_value());
        EXPECT_EQ (env.asked, juce::StringArray ({"HALVANE_SNAPSHOT", "HALVANE_PRESET", "HALVANE_PAGE", "HALVANE_RUN",
                                                  "HALVANE_WAIT", "HALVANE_SAVE"}));
        EXPECT_EQ (request->path, "/tmp/x.png");
        EXPECT_EQ (request->preset, -1);
        EXPECT_EQ (request->page, 0);
        EXPECT_FALSE (request->run);
        // The defaults give 4600 ms, 600 ms plus a four-second wait, following the same formula as
        // the cases below.
        EXPECT_EQ (request->snapshotDelayMs(), 4600);
    }

    struct Case
    {
        const char *preset, *run, *wait;
        int expectedPreset;
        bool expectedRun;
        int expectedDelay;
    };
    // Any text whose leading integer is nonzero turns run on, including "-1", while "0" and ""
    // leave it off. The wait "2" gives 2 * 1000 + 600 = 2600 ms.
    const Case cases[]{
        {"abc", "0", "0", 0, false, 600},
        {"-1", "5", "2", -1, true, 2600},
        {"12", "-1", "-30", 12, true, 600}, // a negative wait is no wait
        // A wait too long for the timer's milliseconds is held at the longest that fits.
        {"0", "", "99999999999", 0, false, maxWaitSeconds * 1000 + 600},
        {"0", "", "2147483", 0, false, maxWaitSeconds * 1000 + 600},
    };
    for (const auto& c : cases)
    {
        FakeEnvironment env ({{"HALVANE_SNAPSHOT", "/tmp/x.png"},
                              {"HALVANE_PRESET", c.preset},
                              {"HALVANE_RUN", c.run},
                              {"HALVANE_WAIT", c.wait}});
        const auto request = readSnapshotRequest();
        ASSERT_TRUE (request.has_value());
        EXPECT_EQ (request->preset, c.expectedPreset) << c.preset;
        EXPECT_EQ (request->run, c.expectedRun) << c.run;
        EXPECT_EQ (request->snapshotDelayMs(), c.expectedDelay) << c.wait;
        // No combination of inputs produces a zero or negative delay.
        EXPECT_GT (request->snapshotDelayMs(), 0);
    }
}

TEST (SnapshotHook, WritesTheCanvasAfterApplyingPresetPageAndPlay)
{
    EditorFixture f;
    // Closed first so the editor is rebuilt while the fake is installed, because the request is
    // read when the editor is constructed.
    f.closeEditor();
    f.setPresets ({{"First Light", "Ambient"}, {"Undertow", "Dark Ambient"}});

    const auto file = juce::File::createTempFile (".png");
    // Old contents let the test see when the picture has overwritten the file.
    ASSERT_TRUE (file.replaceWithText ("an older picture"));

    FakeEnvironment env ({{"HALVANE_SNAPSHOT", file.getFullPathName().toStdString()},
                          {"HALVANE_PRESET", "1"},
                          {"HALVANE_PAGE", "7"},
                          {"HALVANE_RUN", "1"},
                          {"HALVANE_WAIT", "0"}});
    f.openEditor();
    f.editor->setSize (660, 410); // the picture does not depend on the window's size

    // Nothing happens at once: the hook waits for its timers, due 600 ms after construction.
    halvane_test::handlePostedMessages();
    EXPECT_EQ (f.editor->currentPage, 0);
    EXPECT_EQ (file.loadFileAsString(), "an older picture");

    // A busy machine may run the timers late.
    EXPECT_TRUE (halvane_test::waitUntil ([&] { return file.loadFileAsString() != "an older picture"; }));
    halvane_test::handlePostedMessages();
    EXPECT_EQ (f.editor->currentPage, 3);
    EXPECT_EQ (f.processor->getStoredProgram(), 1);
    EXPECT_FLOAT_EQ (f.plain ("run"), 1.0f);

    const auto picture = readPng (file);
    ASSERT_TRUE (picture.isValid());
    // The picture is 2640 by 1640 regardless of the window size set above, and page 7 is expected
    // to end on page 3.
    EXPECT_EQ (picture.getWidth(), 2640);
    EXPECT_EQ (picture.getHeight(), 1640);

    // Taken after the page changed: below the header (whose play button follows "run" only at
    // the next tick) the same as a picture of the canvas now.
    const auto now = snapshotImage (*f.editor);
    int differing = 0;
    // One pixel in 16 in each direction is compared, skipping the header rows above y = 128 and
    // the bottom rows.
    for (int y = 128; y < 1580; y += 16)
        for (int x = 0; x < 2640; x += 16)
            if (! halvane_test::coloursClose (picture.getPixelAt (x, y), now.getPixelAt (x, y), 2))
                ++differing;
    EXPECT_EQ (differing, 0);

    file.deleteFile();
}

TEST (SnapshotHook, AnEditorClosedEarlyTakesNoPicture)
{
    EditorFixture f;
    f.closeEditor();
    f.setPresets ({{"First Light", "Ambient"}, {"Undertow", "Dark Ambient"}});

    const auto file = juce::File::createTempFile (".png");
    FakeEnvironment env (
        {{"HALVANE_SNAPSHOT", file.getFullPathName().toStdString()}, {"HALVANE_PRESET", "1"}, {"HALVANE_WAIT", "1"}});
    f.openEditor();
    f.closeEditor();

    // Past the picture's time, 600 ms and the one second's wait after construction.
    halvane_test::handleTimersDueWithin (1800);
    EXPECT_FALSE (file.exists());
    // The preset was never applied, so the stored program is still 0.
    EXPECT_EQ (f.processor->getStoredProgram(), 0);
}

TEST (SnapshotHook, NoVariableNoTimers)
{
    EditorFixture f;
    f.closeEditor();
    FakeEnvironment env ({{"HALVANE_PAGE", "2"}});
    f.openEditor();
    // 700 ms is past the 600 ms at which the first timer would have fired, had it been started.
    halvane_test::handleTimersDueWithin (700); // past the hook's first timer
    EXPECT_EQ (env.asked, juce::StringArray ("HALVANE_SNAPSHOT"));
    EXPECT_EQ (f.editor->currentPage, 0);
}
