/*
 * Builds fixtures for the editor page tests: preset entries assembled as var trees, a depth-first
 * collector of parameter widgets, a fake MIDI backend and a harness. The fake backend's device
 * list and log of opened identifiers live in a shared state that the test keeps its own handle to,
 * so it can change devices or inspect openings while a page runs. The harness installs its look
 * and feel as the default for its whole lifetime and reads or writes parameters in plain units.
 */
#include "PagesTestSupport.h"

namespace halvane_test
{

PresetEntry makePreset (const juce::String& name, const juce::String& category,
                        std::initializer_list<std::pair<const char*, double>> params)
{
    auto* values = new juce::DynamicObject();
    for (const auto& [id, value] : params)
        values->setProperty (id, value);

    auto* root = new juce::DynamicObject();
    root->setProperty ("name", name);
    root->setProperty ("category", category);
    // The parameter values sit in a nested "params" object, while name and category are stored
    // both here and on the entry itself.
    root->setProperty ("params", juce::var (values));

    PresetEntry entry;
    entry.name = name;
    entry.category = category;
    entry.data = juce::var (root);
    return entry;
}

std::vector<tq::halvane::ui::Bound*> boundWidgets (juce::Component& root)
{
    std::vector<tq::halvane::ui::Bound*> found;

    for (auto* child : root.getChildren())
    {
        if (auto* bound = dynamic_cast<tq::halvane::ui::Bound*> (child))
            found.push_back (bound);

        // The search recurses even below a matching widget, so a widget is listed before any bound
        // widgets it contains.
        const auto inner = boundWidgets (*child);
        found.insert (found.end(), inner.begin(), inner.end());
    }

    return found;
}

//==============================================================================
namespace
{
class SilentPort : public MidiOutputPort
{
public:
    void sendMessageNow (const juce::MidiMessage&) override {}
};
} // namespace

FakeMidiPorts::FakeMidiPorts (std::shared_ptr<Shared> s)
    : state (std::move (s))
{
}

juce::Array<juce::MidiDeviceInfo> FakeMidiPorts::getAvailableDevices() { return state->devices; }

std::unique_ptr<MidiOutputPort> FakeMidiPorts::openDevice (const juce::String& deviceIdentifier)
{
    // Every request is logged, repeats included, and opening never fails.
    state->opened.add (deviceIdentifier);
    return std::make_unique<SilentPort>();
}

//==============================================================================
PageHarness::PageHarness() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }

// This runs before the lookAndFeel member is destroyed, so the default never outlives it.
PageHarness::~PageHarness() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

void PageHarness::setPlain (const juce::String& id, float plainValue)
{
    auto* parameter = processor.parameterState.getParameter (id);
    // The id must name an existing parameter; the plain value is normalised before it reaches the
    // host.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

float PageHarness::plain (const juce::String& id) { return processor.parameterState.getRawParameterValue (id)->load(); }

} // namespace halvane_test
