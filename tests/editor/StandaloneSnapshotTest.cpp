// The whole application end to end: the built standalone program, started headless with a fresh
// home through the same script a user runs, plays a factory preset on the Lanes page and
// photographs itself; the picture is compared with the same window built in this process.

#include "ShellTestSupport.h"

#include "EditorActions.h"
#include "EditorTestSupport.h"
#include "SnapshotHook.h"

#include <gtest/gtest.h>

#if ! defined(HALVANE_STANDALONE_APP) || ! defined(HALVANE_SNAPSHOT_SCRIPT)
#error "the end-to-end test needs the standalone application's path and the snapshot script"
#endif

namespace
{
constexpr int presetIndex = 2;
constexpr int lanesPage = 1;

// The share of sampled pixels of a design-unit area (scaled by 2) that differ between two pictures.
double differingShare (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int differing = 0, total = 0;
    for (int y = area.getY() * 2; y < area.getBottom() * 2; y += 2)
        for (int x = area.getX() * 2; x < area.getRight() * 2; x += 2)
        {
            ++total;
            if (! halvane_test::coloursClose (a.getPixelAt (x, y), b.getPixelAt (x, y), 4))
                ++differing;
        }
    return total > 0 ? (double)differing / total : 0.0;
}
} // namespace

TEST (Standalone, PlaysAPresetOnTheLanesPageAndPhotographsItself)
{
    ASSERT_TRUE (juce::File (HALVANE_STANDALONE_APP).existsAsFile()) << HALVANE_STANDALONE_APP;
    ASSERT_TRUE (juce::File ("/usr/bin/jackd").existsAsFile()) << "the end-to-end run needs jackd";

    const auto home = juce::File::createTempFile ("home");
    ASSERT_TRUE (home.createDirectory());
    const auto picture = home.getChildFile ("window.png");

    juce::ChildProcess app;
    const juce::StringArray command{"/usr/bin/env",
                                    "HOME=" + home.getFullPathName(),
                                    "HALVANE_APP=" HALVANE_STANDALONE_APP,
                                    "HALVANE_SNAPSHOT=" + picture.getFullPathName(),
                                    "HALVANE_PRESET=" + juce::String (presetIndex),
                                    "HALVANE_PAGE=" + juce::String (lanesPage),
                                    "HALVANE_RUN=1",
                                    "HALVANE_WAIT=3",
                                    "SNAPSHOT_TIMEOUT=60",
                                    HALVANE_SNAPSHOT_SCRIPT};
    ASSERT_TRUE (app.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto output = app.readAllProcessOutput();
    ASSERT_TRUE (app.waitForProcessToFinish (90000));
    ASSERT_EQ (app.getExitCode(), 0u) << output;

    juce::FileInputStream in (picture);
    ASSERT_TRUE (in.openedOk()) << output;
    const auto image = juce::PNGImageFormat().decodeImage (in);
    ASSERT_EQ (image.getWidth(), 2640);
    ASSERT_EQ (image.getHeight(), 1640);

    // The same window, built here with the same preset, page and "run".
    shell_test::EditorFixture f;
    auto& e = *f.editor;
    const bool hasPreset = (int)f.processor->presets.size() > presetIndex;
    if (hasPreset)
        f.processor->loadProgram (presetIndex);
    e.setPage (lanesPage);
    tq::halvane::ui::setRunOn (*f.processor);
    e.timerCallback();
    const auto expected = tq::halvane::ui::snapshotImage (e);

    // The preset's name on its button, "Stop" on the play button, and the Lanes tab chosen.
    if (hasPreset)
    {
        EXPECT_NE (e.presetButton.getButtonText(), "Init");
    }
    EXPECT_EQ (e.playButton.getButtonText(), "Stop");
    EXPECT_LT (differingShare (image, expected, e.presetButton.getBounds()), 0.01);
    EXPECT_LT (differingShare (image, expected, e.playButton.getBounds()), 0.01);
    EXPECT_LT (differingShare (image, expected, {14, 74, 416, 30}), 0.01);
    EXPECT_LT (differingShare (image, expected, {0, 108, 1320, 682}), 0.02);

    // Here the engine has never run, so the status line says "Stopped"; there it was playing.
    EXPECT_TRUE (e.statusText().startsWith ("Stopped"));
    EXPECT_GT (differingShare (image, expected, {310, 0, 154, 64}), 0.005);

    home.deleteRecursively();
}
