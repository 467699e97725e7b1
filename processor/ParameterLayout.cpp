/*
 * Builds the host-visible parameters from the parameter table, and sets one parameter by id.
 * createLayout turns each row into a choice, float or int parameter whose text conversions call
 * valueToText and textToValue with that row. setParameterValue clamps and rounds a plain value,
 * then hands it to the parameter either quietly or by notifying the host.
 */
#include "HalvaneProcessor.h"

#include <cmath>

juce::AudioProcessorValueTreeState::ParameterLayout HalvaneProcessor::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& row : paramSpecs())
    {
        // Rows live as long as the process, so the text functions may keep a pointer to theirs.
        const ParamSpec* rowPtr = &row;
        const juce::ParameterID id{row.id, 1};

        if (row.choices.isNotEmpty())
        {
            juce::StringArray names;
            names.addTokens (row.choices, "|", "");
            auto attributes = juce::AudioParameterChoiceAttributes().withValueFromStringFunction (
                [rowPtr] (const juce::String& text)
                { return roundParam (textToValue (*rowPtr, text) - rowPtr->minValue); });
            layout.add (std::make_unique<juce::AudioParameterChoice> (
                id, row.name, names, (int)(row.defaultValue - row.minValue), attributes));
        }
        else if (row.steps < 1)
        {
            auto attributes =
                juce::AudioParameterFloatAttributes()
                    .withStringFromValueFunction ([rowPtr] (float v, int) { return valueToText (*rowPtr, v); })
                    .withValueFromStringFunction ([rowPtr] (const juce::String& text)
                                                  { return textToValue (*rowPtr, text); });
            layout.add (std::make_unique<juce::AudioParameterFloat> (
                id, row.name, juce::NormalisableRange<float> (row.minValue, row.maxValue, 0.0f, 1.0f, false),
                row.defaultValue, attributes));
        }
        else
        {
            auto attributes =
                juce::AudioParameterIntAttributes()
                    .withStringFromValueFunction ([rowPtr] (int v, int) { return valueToText (*rowPtr, (float)v); })
                    .withValueFromStringFunction ([rowPtr] (const juce::String& text)
                                                  { return roundParam (textToValue (*rowPtr, text)); });
            // The table's float bounds are cast to int. The stepped rows in the table use whole
            // numbers, such as Channel 1 to 16.
            layout.add (std::make_unique<juce::AudioParameterInt> (id, row.name, (int)row.minValue, (int)row.maxValue,
                                                                   (int)row.defaultValue, attributes));
        }
    }
    return layout;
}

void HalvaneProcessor::setParameterValue (const juce::String& id, float plainValue, bool quietly)
{
    auto* parameter = parameterState.getParameter (id);
    if (parameter == nullptr)
        return;

    // A NaN or infinite plain value falls back to the parameter's default.
    auto normalised = parameter->getDefaultValue();

    if (std::isfinite (plainValue))
    {
        // The framework's snapping rounds halves to even; whole-number parameters round halves
        // away from zero everywhere else in this program, so clamp and round here first.
        const auto& range = parameter->getNormalisableRange();
        plainValue = juce::jlimit (range.start, range.end, plainValue);
        const auto index = indexOfSpec (id);
        // Rounding applies only when the table row has steps: on Octave, 0.5 becomes 1 and -0.5
        // becomes -1.
        if (index >= 0 && paramSpecs()[(size_t)index].steps > 0)
            plainValue = (float)roundParam (plainValue);
        normalised = range.convertTo0to1 (range.snapToLegalValue (plainValue));
    }

    // quietly reaches only the parameter's own listeners. Otherwise setValueNotifyingHost passes
    // the change through the processor's listeners as well.
    if (quietly)
        setParameterQuietly (*parameter, normalised);
    else
        parameter->setValueNotifyingHost (normalised);
}
