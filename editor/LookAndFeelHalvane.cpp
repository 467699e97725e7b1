/*
 * Gives the framework controls the editor's palette and draws its pill-shaped buttons and cards.
 * The constructor stores palette colours under the controls' colour ids, and drawButtonBackground
 * reads buttonOnColourId back, so changing that entry changes every toggled button. The font
 * overrides fix text heights. drawCard is shared by the pages: it paints a card and returns the
 * content area, whose top inset depends on whether a title was given.
 */
#include "LookAndFeelHalvane.h"

namespace tq::halvane::ui
{

LookAndFeelHalvane::LookAndFeelHalvane()
{
    setColour (juce::PopupMenu::backgroundColourId, surfaceColour);
    setColour (juce::PopupMenu::textColourId, textColour);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accentColour.withAlpha (0.35f));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    setColour (juce::PopupMenu::headerTextColourId, mutedTextColour);
    setColour (juce::TextButton::buttonColourId, surfaceColour);
    setColour (juce::TextButton::buttonOnColourId, accentColour.withAlpha (0.3f));
    setColour (juce::TextButton::textColourOffId, textColour);
    setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    setColour (juce::ComboBox::backgroundColourId, surfaceColour);
    setColour (juce::ComboBox::outlineColourId, lineColour);
    setColour (juce::ComboBox::textColourId, textColour);
    setColour (juce::ComboBox::arrowColourId, mutedTextColour);
    setColour (juce::TextEditor::backgroundColourId, backgroundColour);
    setColour (juce::TextEditor::outlineColourId, lineColour);
    setColour (juce::TextEditor::focusedOutlineColourId, accentColour);
    setColour (juce::TextEditor::textColourId, textColour);
    // Fully transparent, so whatever is behind a list box shows through.
    setColour (juce::ListBox::backgroundColourId, juce::Colour{0x00000000u});
    setColour (juce::ScrollBar::thumbColourId, lineColour);
    setColour (juce::TooltipWindow::backgroundColourId, surfaceColour);
    setColour (juce::TooltipWindow::textColourId, textColour);
    setColour (juce::TooltipWindow::outlineColourId, lineColour);
    setColour (juce::AlertWindow::backgroundColourId, cardColour);
    setColour (juce::AlertWindow::textColourId, textColour);
    setColour (juce::AlertWindow::outlineColourId, lineColour);
}

void LookAndFeelHalvane::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto width = (float)button.getWidth();
    const auto height = (float)button.getHeight();
    // Inset by half a pixel so the 1-pixel outline falls on pixel centres, and clamped so a tiny
    // button never gets a negative size.
    const juce::Rectangle<float> bounds{0.5f, 0.5f, juce::jmax (width - 1.0f, 0.0f), juce::jmax (height - 1.0f, 0.0f)};
    const bool toggled = button.getToggleState();

    // A toggled button always shows this look's own "on" colour, so every page's toggles agree.
    auto colour = toggled ? findColour (juce::TextButton::buttonOnColourId) : background;

    // Hover brightens first and pressing then darkens, so a pressed button under the mouse gets
    // both.
    if (shouldDrawButtonAsHighlighted)
        colour = colour.brighter (0.1f);

    if (shouldDrawButtonAsDown)
        colour = colour.darker (0.15f);

    // A corner radius of half the height turns the rectangle into a pill.
    const auto corner = bounds.getHeight() * 0.5f;
    g.setColour (colour);
    g.fillRoundedRectangle (bounds, corner);
    // The accent outline marks a toggled button alongside its fill.
    g.setColour (toggled ? accentColour : lineColour);
    g.drawRoundedRectangle (bounds, corner, 1.0f);
}

juce::Font LookAndFeelHalvane::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Text is 48 % of the button height, capped at 14: a 24-pixel button gets 11.52, a 30-pixel
    // one 14.
    return juce::Font (juce::jmin ((float)buttonHeight * 0.48f, 14.0f), juce::Font::bold);
}

juce::Font LookAndFeelHalvane::getPopupMenuFont() { return juce::Font (14.0f, juce::Font::plain); }

juce::Font LookAndFeelHalvane::getComboBoxFont (juce::ComboBox&) { return juce::Font (14.0f, juce::Font::plain); }

juce::Rectangle<int> drawCard (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& title)
{
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();

    g.setColour (cardColour);
    g.fillRoundedRectangle (area.toFloat(), 10.0f);

    const juce::Rectangle<float> outline{(float)x + 0.5f, (float)y + 0.5f, juce::jmax ((float)w - 1.0f, 0.0f),
                                         juce::jmax ((float)h - 1.0f, 0.0f)};
    g.setColour (lineColour);
    g.drawRoundedRectangle (outline, 10.0f, 1.0f);

    // An untitled card's content is inset 12 pixels on every side.
    if (title.isEmpty())
        return {x + 12, y + 12, juce::jmax (w - 24, 0), juce::jmax (h - 24, 0)};

    // A card too narrow for its title's margins shows no title rather than a mirrored rectangle.
    if (w - 28 > 0)
    {
        g.setColour (mutedTextColour);
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText (title, juce::Rectangle<int>{x + 14, y + 8, w - 28, 18}, juce::Justification::centredLeft, true);
    }

    // Content starts 38 pixels down, below the title band, and ends 6 pixels above the bottom,
    // even when the title was skipped; a 400 by 200 card yields 376 by 156.
    return {x + 12, y + 38, juce::jmax (w - 24, 0), juce::jmax (h - 44, 0)};
}

} // namespace tq::halvane::ui
