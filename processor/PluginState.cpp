#include "PluginState.h"

#include "StateText.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace PluginState
{
namespace
{
const juce::Identifier presetNameId ("presetName");
const juce::Identifier programId ("program");
const juce::Identifier portsId ("ports");
const juce::Identifier paramType ("PARAM");
const juce::Identifier idId ("id");
const juce::Identifier valueId ("value");

constexpr juce::uint32 xmlBlockMagic = 0x21324356;
constexpr int maxPortsTextLength = numLanes * (maxPortIdLength + 2);

bool valuesFromBlock (const void* data, int sizeInBytes, StateValues& values)
{
    if (data == nullptr || sizeInBytes <= 8 || sizeInBytes > maxBlockBytes)
        return false;

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != xmlBlockMagic)
        return false;

    const auto length = (juce::int32)juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return false;

    // The text ends at its first zero byte, as a string made from it would.
    const auto* textBytes = bytes + 8;
    const auto available = juce::jmin (length, sizeInBytes - 8);
    const auto* zero = static_cast<const char*> (std::memchr (textBytes, 0, (size_t)available));
    const auto numTextBytes = zero != nullptr ? (int)(zero - textBytes) : available;

    // Read as bytes by our own reader; none of it reaches the framework's parser or value tree.
    // That parser recurses without a limit, reads past the end of some malformed references,
    // loops for ever on some processing instructions and copies a value whole for each
    // reference; the tree takes an attribute named "base64:..." as binary data and sizes a
    // buffer from its text.
    return readStateText (textBytes, numTextBytes, values);
}

juce::String fromUtf8 (const std::string& text) { return juce::String::fromUTF8 (text.data(), (int)text.size()); }

juce::StringArray portLines (const juce::String& text)
{
    juce::StringArray lines;

    if (text.isEmpty())
        return lines;

    // Only the first eight lines count; the rest of a long text is not even split.
    lines.addLines (text.substring (0, maxPortsTextLength));
    lines.removeRange (numLanes, lines.size());

    for (auto& line : lines)
        if (line.length() > maxPortIdLength)
            line.clear();

    return lines;
}

// The value a restored PARAM entry gives its parameter: its own, limited to the parameter's
// range as the framework limits a value it is given; the default when it is not a finite number.
// A stored number as a double. The framework reads a number's exponent into an int without an
// overflow check, so text is read here instead: locale-independent, a magnitude beyond the
// double range becomes an infinity (which the callers treat as no value), a tiny one zero, and
// text that is no number gives 0 as the framework's reading would.
double storedNumber (const juce::var& stored)
{
    if (! stored.isString())
        return (double)stored;

    const auto text = stored.toString().trim().toStdString();
    const auto* first = text.data();
    const auto* last = text.data() + text.size();

    if (first != last && *first == '+')
        ++first;

    double value = 0.0;
    const auto result = std::from_chars (first, last, value);

    if (result.ec == std::errc::result_out_of_range)
    {
        const auto exponentAt = text.find_first_of ("eE");
        const bool tiny =
            exponentAt != std::string::npos && exponentAt + 1 < text.size() && text[exponentAt + 1] == '-';
        const bool negative = *first == '-';
        const auto magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -magnitude : magnitude;
    }

    return result.ec == std::errc() ? value : 0.0;
}

float sanitisedValue (const juce::RangedAudioParameter& parameter, const juce::var& stored)
{
    const auto& range = parameter.getNormalisableRange();
    const auto fallback = range.convertFrom0to1 (parameter.getDefaultValue());

    if (! (stored.isDouble() || stored.isInt() || stored.isInt64() || stored.isString() || stored.isBool()))
        return fallback;

    const auto value = storedNumber (stored);

    if (! std::isfinite (value))
        return fallback;

    return (float)juce::jlimit ((double)range.start, (double)range.end, value);
}

// A tree of our own type holding a PARAM entry with a value for every parameter: the restored
// value, sanitised, or the default for a parameter the restored state does not name. Every entry
// carries its value, so the next save writes each parameter with one. A foreign root still gives
// its values, but never replaces our tree's type.
juce::ValueTree parameterTree (juce::AudioProcessorValueTreeState& parameters,
                               const std::vector<StateValues::Entry>& entries)
{
    // One pass over the restored entries, however many there are; the first entry of an id counts.
    std::map<juce::String, juce::var> stored;

    for (const auto& entry : entries)
    {
        const auto id = fromUtf8 (entry.id);

        if (parameters.getParameter (id) != nullptr)
            stored.emplace (id, entry.value.has_value() ? juce::var (fromUtf8 (*entry.value)) : juce::var());
    }

    juce::ValueTree tree (parameters.state.getType());

    for (auto* base : parameters.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base);

        if (parameter == nullptr)
            continue;

        const auto found = stored.find (parameter->paramID);
        const auto value = found != stored.end()
                               ? sanitisedValue (*parameter, found->second)
                               : parameter->getNormalisableRange().convertFrom0to1 (parameter->getDefaultValue());

        juce::ValueTree param (paramType);
        param.setProperty (idId, parameter->paramID, nullptr);
        param.setProperty (valueId, static_cast<double> (value), nullptr);
        tree.appendChild (param, nullptr);
    }

    return tree;
}
} // namespace

namespace
{
// The live tree lists a fresh instance's parameters by id and a restored one's in the order
// of the restored state. Hosts compare state blocks byte for byte, so a save always lists
// them in the processor's own parameter order; anything else keeps its place after them.
class ParameterOrder
{
public:
    explicit ParameterOrder (const juce::AudioProcessor& processor)
    {
        for (auto* parameter : processor.getParameters())
            if (auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter))
                positions.emplace (withId->paramID, (int)positions.size());
    }

    int compareElements (const juce::ValueTree& first, const juce::ValueTree& second) const
    {
        return position (first) - position (second);
    }

private:
    int position (const juce::ValueTree& child) const
    {
        const auto found = child.hasType (paramType) ? positions.find (child[idId].toString()) : positions.end();
        return found != positions.end() ? found->second : (int)positions.size();
    }

    std::map<juce::String, int> positions;
};
} // namespace

void write (juce::AudioProcessorValueTreeState& parameters, const Extras& extras, juce::MemoryBlock& destData)
{
    auto tree = parameters.copyState();
    const ParameterOrder order (parameters.processor);
    tree.sort (order, nullptr, true);
    // No more of the name than a restore keeps, and no device a restore would drop: what the
    // reader gives back is the same, and the state stays within the reader's bounds.
    tree.setProperty (presetNameId, Presets::cleanName (extras.presetName), nullptr);
    tree.setProperty (programId, extras.program, nullptr);

    juce::StringArray ports (extras.ports);
    ports.removeRange (numLanes, ports.size());

    while (ports.size() < numLanes)
        ports.add ({});

    for (auto& port : ports)
        if (port.length() > maxPortIdLength)
            port.clear();

    tree.setProperty (portsId, ports.joinIntoString ("\n"), nullptr);

    if (auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

bool read (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes, Extras& restored)
{
    StateValues values;

    if (! valuesFromBlock (data, sizeInBytes, values))
        return false;

    restored.presetName = values.presetName.has_value()
                              ? Presets::cleanName (values.presetName->data(), values.presetName->size())
                              : juce::String ("Init");

    // Any whole number is kept, also one beyond the preset list: it then names no preset.
    const auto program = values.program.has_value() ? storedNumber (fromUtf8 (*values.program)) : 0.0;
    restored.program = std::isfinite (program) ? (int)juce::jlimit ((double)std::numeric_limits<int>::min(),
                                                                    (double)std::numeric_limits<int>::max(), program)
                                               : 0;

    restored.ports = portLines (values.ports.has_value() ? fromUtf8 (*values.ports) : juce::String());

    parameters.replaceState (parameterTree (parameters, values.entries));
    return true;
}

//==============================================================================
PortRestore::PortRestore (SetPortName setter)
    : setPortName (std::move (setter))
{
    // Make the weak-reference block now, on the thread that creates us, rather than lazily
    // on whichever host thread restores a state first.
    juce::WeakReference<PortRestore>{this};
}

PortRestore::~PortRestore() { masterReference.clear(); }

void PortRestore::schedule (const juce::StringArray& lines)
{
    if (lines.isEmpty())
        return;

    auto copy = std::make_shared<const juce::StringArray> (lines);
    std::atomic_store (&pending, Lines (copy));

    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<PortRestore> (this), copy]
        {
            if (auto* self = weak.get())
                self->reopen (copy);
        });
}

void PortRestore::reopen (const Lines& lines)
{
    for (int lane = 0; lane < juce::jmin (numLanes, lines->size()); ++lane)
        if (setPortName)
            setPortName (lane, (*lines)[lane]);

    // Only forget the lines that were just opened: a newer restore may have arrived meanwhile.
    auto expected = lines;
    std::atomic_compare_exchange_strong (&pending, &expected, Lines());
}

juce::StringArray PortRestore::portsToSave (const juce::StringArray& currentDevices) const
{
    juce::StringArray ports;
    const auto waiting = std::atomic_load (&pending);

    for (int lane = 0; lane < numLanes; ++lane)
        ports.add (waiting != nullptr && lane < waiting->size() ? (*waiting)[lane] : currentDevices[lane]);

    return ports;
}
} // namespace PluginState
