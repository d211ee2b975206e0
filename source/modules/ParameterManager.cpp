#include "ParameterManager.h"

#include "ValueTexts.h"
#include "XmlCheck.h"

#include <cmath>
#include <limits>

namespace IronvaleGUI
{
ParameterManager::ParameterManager (juce::AudioProcessor& host, juce::String stateType, juce::String parametersDocument)
    : treeState (host, nullptr, juce::Identifier (stateType), createLayout (parametersDocument))
{
    hostProcessor = &host;
}

namespace
{
juce::AudioParameterIntAttributes valueTexts (int minimum, const juce::StringArray& names)
{
    // Numbers stay readable as input, so text typed or stored by a host before the values had
    // names still finds its value.
    return juce::AudioParameterIntAttributes()
        .withStringFromValueFunction ([minimum, names] (int value, int) {
            const auto index = value - minimum;
            return juce::isPositiveAndBelow (index, names.size()) ? names[index] : juce::String (value);
        })
        .withValueFromStringFunction ([minimum, names] (const juce::String& text) {
            const auto index = names.indexOf (text.trim(), true);
            return index >= 0 ? minimum + index : text.getIntValue();
        });
}
juce::AudioParameterFloatAttributes unitTexts (valuetexts::Unit unit)
{
    // A text that does not read as a value of this unit leaves the value where it is.
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction ([unit] (float value, int) { return valuetexts::textFor (unit, value); })
        .withValueFromStringFunction ([unit] (const juce::String& text) {
            return valuetexts::valueFor (unit, text).value_or (std::numeric_limits<float>::quiet_NaN());
        });
}
} // namespace

DiscreteParameter::DiscreteParameter (const juce::ParameterID& id, const juce::String& parameterName, int minimum, int maximum,
                                      int defaultInt, juce::StringArray names)
    : juce::AudioParameterInt (id, parameterName, minimum, maximum, defaultInt, valueTexts (minimum, names)),
      valueNames (std::move (names))
{
}

juce::AudioProcessorValueTreeState::ParameterLayout ParameterManager::createLayout (const juce::String& document)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    juce::StringArray layoutIds;

    // The document is compiled in; if it ever fails to parse, the plug-in simply has no parameters.
    const auto xml = parseWellFormedXml (document);
    if (xml == nullptr)
        return layout;

    for (auto* element : xml->getChildWithTagNameIterator ("parameter"))
    {
        const auto type = element->getStringAttribute ("type", "float");
        const auto id = element->getStringAttribute ("id", "");
        const auto label = element->getStringAttribute ("label", "");
        const auto minimum = readDocumentNumber (element->getStringAttribute ("min", "0"));
        const auto maximum = readDocumentNumber (element->getStringAttribute ("max", "1"));
        auto defaultValue = readDocumentNumber (element->getStringAttribute ("default", "0"));
        auto interval = readDocumentNumber (element->getStringAttribute ("interval", "0.01"));
        const auto centre = element->getStringAttribute ("centre", "");

        // Other types are recorded but make no host parameter.
        const auto makesParameter = type == "float" || type == "int";

        // An entry no host parameter can be built from (no or a repeated id, an empty or
        // non-finite range) is skipped rather than handed to the framework.
        // The range's width must be finite too, or every conversion through it is NaN.
        const auto finite = std::isfinite (minimum) && std::isfinite (maximum) && std::isfinite (defaultValue)
                            && std::isfinite (interval) && std::isfinite (maximum - minimum);
        if (makesParameter
            && (id.isEmpty() || layoutIds.contains (id) || ! finite
                || ! (maximum > minimum) || (type == "int" && (minimum < -1.0e9f || maximum > 1.0e9f))))
            continue;

        if (makesParameter)
        {
            defaultValue = juce::jlimit (minimum, maximum, defaultValue);
            // A step so fine that no float value lies between two of them snaps nothing: the
            // range is continuous then (dividing by it would also overflow).
            if (interval < 0.0f || interval >= maximum - minimum || ! ((maximum - minimum) / interval < 1.0e7f))
                interval = 0.0f;
        }

        if (type == "float")
        {
            juce::NormalisableRange<float> range (minimum, maximum, interval, 1.0f, false);
            if (centre.isNotEmpty())
            {
                // Only a centre strictly inside the range gives a usable skew.
                const auto proportion = (readDocumentNumber (centre) - minimum) / (maximum - minimum);
                if (proportion > 0.0f && proportion < 1.0f)
                    range.skew = std::log (0.5f) / std::log (proportion);
            }
            const auto unit = valuetexts::unitNamed (element->getStringAttribute ("unit"));
            if (unit == valuetexts::Unit::none)
                layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, label, range, defaultValue));
            else
                layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, label, range, defaultValue,
                                                                         unitTexts (unit)));
        }
        else if (type == "int")
        {
            // Names only count when there is one for every value.
            auto names = juce::StringArray::fromTokens (element->getStringAttribute ("labels"), ";", "");
            if (names.size() != (int) maximum - (int) minimum + 1)
                names.clear();
            layout.add (std::make_unique<DiscreteParameter> (juce::ParameterID { id, 1 }, label, (int) minimum,
                                                             (int) maximum, (int) defaultValue, std::move (names)));
        }

        if (makesParameter)
            layoutIds.add (id);
        defaultValues.add ((double) defaultValue);
        parameterIDs.add (id);
        parameterLabels.add (label);
        parameterTypes.add (type);
        parameterUnits.add (element->getStringAttribute ("unit"));
    }

    return layout;
}

void ParameterManager::addListeners (juce::AudioProcessorValueTreeState::Listener* listener)
{
    for (const auto& id : parameterIDs)
    {
        treeState.addParameterListener (id, listener);
        treeState.addParameterListener (id, &dirtManager);
    }
}

int ParameterManager::getAutomation (juce::String parameterID) const
{
    for (const auto& entry : automationParameters)
        if (entry.parameterID == parameterID)
            return entry.slot;

    return 0;
}

void ParameterManager::setAutomationParameter (AutomationParameter entry)
{
    for (auto& existing : automationParameters)
    {
        if (existing.parameterID == entry.parameterID)
        {
            existing = entry;
            return;
        }
    }

    automationParameters.add (entry);
}

void ParameterManager::performAutomation (int slot, float normalisedValue)
{
    for (const auto& entry : automationParameters)
    {
        if (entry.slot != slot)
            continue;

        if (treeState.getParameter (entry.parameterID) != nullptr)
        {
            auto value = treeState.getParameterAsValue (entry.parameterID);
            value = treeState.getParameterRange (entry.parameterID).convertFrom0to1 (normalisedValue);
        }
    }
}
} // namespace IronvaleGUI
