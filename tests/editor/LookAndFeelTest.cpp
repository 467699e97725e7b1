/*
 * Checks LookAndFeelHalvane: each framework colour id against an expected ARGB value, the fonts of
 * buttons, popup menus and combo boxes, and pixels drawn by drawButtonBackground and by the free
 * function drawCard.
 */
#include "EditorTestSupport.h"
#include "LookAndFeelHalvane.h"

#include <gtest/gtest.h>

using namespace tq::halvane::ui;
using halvane_test::coloursClose;

TEST (LookAndFeel, SetsEveryFrameworkColourOfThePalette)
{
    const std::pair<int, juce::uint32> expected[] = {
        {0x1000700, 0xff191c39}, {0x1000600, 0xffece8f7}, {0x1000900, 0x59a79cff}, {0x1000800, 0xffffffff},
        {0x1000601, 0xff9b97b9}, {0x1000100, 0xff191c39}, {0x1000101, 0x4ca79cff}, {0x1000102, 0xffece8f7},
        {0x1000103, 0xffffffff}, {0x1000b00, 0xff191c39}, {0x1000c00, 0xff272b51}, {0x1000a00, 0xffece8f7},
        {0x1000e00, 0xff9b97b9}, {0x1000200, 0xff0a0b16}, {0x1000205, 0xff272b51}, {0x1000206, 0xffa79cff},
        {0x1000201, 0xffece8f7}, {0x1002800, 0x00000000}, {0x1000400, 0xff272b51}, {0x1001b00, 0xff191c39},
        {0x1001c00, 0xffece8f7}, {0x1001c10, 0xff272b51}, {0x1001800, 0xff111329}, {0x1001810, 0xffece8f7},
        {0x1001820, 0xff272b51},
    };

    LookAndFeelHalvane lookAndFeel;

    // Each id is read back through findColour, and a failure prints the id in hex.
    for (const auto& [id, argb] : expected)
        EXPECT_EQ (lookAndFeel.findColour (id).getARGB(), argb) << "colour id 0x" << std::hex << id;

    EXPECT_EQ (laneColours[0].getARGB(), 0xff7fd1c7u);
    EXPECT_EQ (laneColours[7].getARGB(), 0xfff5e27au);
}

TEST (LookAndFeel, ButtonFontsFollowTheButtonHeightUpToTheCap)
{
    LookAndFeelHalvane lookAndFeel;
    juce::TextButton button;
    juce::ComboBox combo;

    // 9.6 is 0.48 of a 20 pixel button. At 40 that ratio would give 19.2, which is held at the 14
    // cap.
    EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, 20).getHeight(), 9.6f);
    EXPECT_TRUE (lookAndFeel.getTextButtonFont (button, 20).isBold());
    EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, 40).getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (lookAndFeel.getPopupMenuFont().getHeight(), 14.0f);
    EXPECT_FALSE (lookAndFeel.getComboBoxFont (combo).isBold());
}

// The pill's body colour, read at the button's centre over an opaque ground.
static juce::Colour bodyColour (bool toggled, bool highlighted, bool down, juce::Colour handedIn)
{
    // Drawn over the opaque background so that a translucent body blends to one comparable colour.
    // It is sampled at (6, 12), vertically centred and 6 in from the left.
    LookAndFeelHalvane lookAndFeel;
    juce::TextButton button;
    button.setSize (80, 24);
    button.setToggleState (toggled, juce::dontSendNotification);

    juce::Image image (juce::Image::ARGB, 80, 24, true);
    juce::Graphics g (image);
    g.fillAll (backgroundColour);
    lookAndFeel.drawButtonBackground (g, button, handedIn, highlighted, down);
    return image.getPixelAt (6, 12);
}

TEST (LookAndFeel, ButtonBodyColours)
{
    // Toggled on: the look's own translucent accent, whatever colour the button hands in.
    EXPECT_TRUE (coloursClose (bodyColour (true, false, false, juce::Colours::red),
                               backgroundColour.overlaidWith (accentColour.withAlpha ((juce::uint8)0x4c))));
    // An untoggled, idle button shows the handed-in colour exactly, with a tolerance of 0.
    EXPECT_TRUE (coloursClose (bodyColour (false, false, false, surfaceColour), surfaceColour, 0));
    // Highlighted and down: brightened first, then darkened.
    EXPECT_TRUE (coloursClose (bodyColour (false, true, false, surfaceColour), juce::Colour (0xff2d304bu), 1));
    EXPECT_TRUE (coloursClose (bodyColour (false, true, true, surfaceColour), juce::Colour (0xff272941u), 1));
}

TEST (LookAndFeel, ToggledButtonsAreOutlinedInTheAccent)
{
    for (const bool toggled : {false, true})
    {
        LookAndFeelHalvane lookAndFeel;
        juce::TextButton button;
        button.setSize (80, 24);
        button.setToggleState (toggled, juce::dontSendNotification);

        juce::Image image (juce::Image::ARGB, 80, 24, true);
        juce::Graphics g (image);
        lookAndFeel.drawButtonBackground (g, button, surfaceColour, false, false);

        // The top edge of the pill, halfway along, is the 1-unit outline centred on y = 0.5.
        const auto edge = image.getPixelAt (40, 0);
        // Alpha is forced to 255 so that an antialiased edge pixel is compared by hue alone.
        EXPECT_TRUE (coloursClose (edge.withAlpha ((juce::uint8)255), toggled ? accentColour : lineColour, 3))
            << "toggled " << toggled;
    }
}

TEST (DrawCard, ReturnsTheContentAreaNeverOfNegativeSize)
{
    struct Case
    {
        juce::Rectangle<int> area;
        const char* title;
        juce::Rectangle<int> content;
    };

    // The content is inset 12 on each side, and a title pushes its top down 26 more. Sizes clamp
    // at zero: a 20 wide card leaves 20 − 24, shown as 0, and a 30 high one leaves 6.
    const Case cases[] = {
        {{10, 20, 300, 200}, "", {22, 32, 276, 176}}, {{10, 20, 300, 200}, "Shape", {22, 58, 276, 156}},
        {{0, 0, 20, 30}, "", {12, 12, 0, 6}},         {{0, 0, 20, 30}, "Narrow", {12, 38, 0, 0}},
        {{5, 5, 0, 0}, "Empty", {17, 43, 0, 0}},
    };

    juce::Image image (juce::Image::ARGB, 400, 300, true);
    juce::Graphics g (image);

    for (const auto& c : cases)
        EXPECT_EQ (drawCard (g, c.area, c.title), c.content) << c.area.toString() << " '" << c.title << "'";
}

TEST (DrawCard, FillsTheCardAndDrawsTheTitleOnlyWhenGiven)
{
    const juce::Rectangle<int> area{0, 0, 200, 100};

    for (const juce::String title : {"", "Shape"})
    {
        juce::Image image (juce::Image::ARGB, 200, 100, true);
        juce::Graphics g (image);
        drawCard (g, area, title);

        // (100, 70) lies below any title, so it shows the plain card fill.
        EXPECT_TRUE (coloursClose (image.getPixelAt (100, 70), cardColour, 0));

        // Anything other than the card colour in the title strip is title text.
        bool titleInk = false;
        // The strip from x 14 to 185 and y 8 to 25 is where title text would be drawn.
        for (int x = 14; x < 186; ++x)
            for (int y = 8; y < 26; ++y)
                titleInk = titleInk || ! coloursClose (image.getPixelAt (x, y), cardColour, 0);

        EXPECT_EQ (titleInk, title.isNotEmpty()) << title;
    }
}
