#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "EngineRecords.h"

#include <array>

namespace tq::halvane::ui
{

// The editor's night-sky palette. Translucent variants are made with withAlpha where they are used.
inline const juce::Colour backgroundColour{0xff0a0b16u};
inline const juce::Colour cardColour{0xff111329u};
inline const juce::Colour surfaceColour{0xff191c39u};
inline const juce::Colour lineColour{0xff272b51u};
inline const juce::Colour textColour{0xffece8f7u};
inline const juce::Colour mutedTextColour{0xff9b97b9u};
inline const juce::Colour dimTextColour{0xff5f5b80u};
inline const juce::Colour accentColour{0xffa79cffu};
inline const juce::Colour goldColour{0xfff2c878u};

// One colour per lane, lanes 1 to 8; index with (lane & 7).
inline const std::array<juce::Colour, numLanes> laneColours{
    juce::Colour{0xff7fd1c7u}, juce::Colour{0xffa99cf0u}, juce::Colour{0xfff09cb7u}, juce::Colour{0xff8cc0f5u},
    juce::Colour{0xffb8e3a0u}, juce::Colour{0xfff2a07bu}, juce::Colour{0xffd8b4f8u}, juce::Colour{0xfff5e27au}};

// The window's look and feel: the palette on every framework control, pill-shaped buttons and
// the default typeface at fixed heights. It must outlive every component it is installed on.
class LookAndFeelHalvane : public juce::LookAndFeel_V4
{
public:
    LookAndFeelHalvane();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
};

// Paints a titled card over area and returns the area left for its content, never of negative size.
juce::Rectangle<int> drawCard (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& title);

} // namespace tq::halvane::ui
