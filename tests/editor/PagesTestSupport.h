#pragma once

#include "HalvaneProcessor.h"
#include "LookAndFeelHalvane.h"
#include "ParamWidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace halvane_test
{

// A preset entry as the preset list holds it, with the given parameter values.
PresetEntry makePreset (const juce::String& name, const juce::String& category,
                        std::initializer_list<std::pair<const char*, double>> params = {});

// Every parameter widget inside a component, in child order, depth first.
std::vector<tq::halvane::ui::Bound*> boundWidgets (juce::Component& root);

// MIDI output devices made up by the test: the list can change while a page is open, and every
// device opens (into a port that swallows what it is sent).
class FakeMidiPorts : public MidiPortBackend
{
public:
    struct Shared
    {
        juce::Array<juce::MidiDeviceInfo> devices;
        juce::StringArray opened; // identifiers, in the order they were opened
    };

    explicit FakeMidiPorts (std::shared_ptr<Shared> state);

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override;
    std::unique_ptr<MidiOutputPort> openDevice (const juce::String& deviceIdentifier) override;

private:
    std::shared_ptr<Shared> state;
};

// A real processor and the window's look and feel, as the editor has them.
struct PageHarness
{
    PageHarness();
    ~PageHarness();

    void setPlain (const juce::String& id, float plainValue);
    float plain (const juce::String& id);

    HalvaneProcessor processor;
    tq::halvane::ui::LookAndFeelHalvane lookAndFeel;
};

} // namespace halvane_test
