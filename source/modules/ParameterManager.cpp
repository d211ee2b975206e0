#include "ParameterManager.h"

#include "XmlCheck.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace IronvaleGUI
{
namespace
{
// Reads the leading number of an attribute as the framework does (0 when there is none), but
// without its integer exponent overflowing on text like "1e7813460140"; a magnitude beyond
// float comes back infinite, which the reader then refuses.
float parseNumber (const juce::String& text)
{
    const auto s = text.trim().toStdString();
    const auto* begin = s.data();
    const auto* end = begin + s.size();
    if (begin != end && *begin == '+')
        ++begin;

    double value = 0.0;
    const auto result = std::from_chars (begin, end, value);
    if (result.ec == std::errc::result_out_of_range)
    {
        // Too small to represent is zero; only too large is refused. Tiny: a negative exponent,
        // or no exponent and nothing but zeros before the decimal point.
        const std::string number (begin, result.ptr);
        const auto e = number.find_first_of ("eE");
        const auto tiny = e != std::string::npos ? number.compare (e + 1, 1, "-") == 0
                                                 : number.find_first_of ("123456789") > number.find ('.');
        return tiny ? 0.0f : std::numeric_limits<float>::infinity();
    }
    if (result.ec != std::errc())
        return 0.0f;
    if (std::abs (value) > (double) std::numeric_limits<float>::max())
        return std::numeric_limits<float>::infinity();
    return (float) value;
}
} // namespace

ParameterManager::ParameterManager (juce::AudioProcessor& host, juce::String stateType, juce::String parametersDocument)
    : treeState (host, nullptr, juce::Identifier (stateType), createLayout (parametersDocument))
{
    hostProcessor = &host;
}

juce::AudioProcessorValueTreeState::ParameterLayout ParameterManager::createLayout (const juce::String& document)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    juce::StringArray layoutIds;

    // The document is compiled in; if it ever fails to parse, the plug-in simply has no parameters.
    if (! isWellFormedXml (document))
        return layout;
    auto xml = juce::parseXML (document);
    if (xml == nullptr)
        return layout;

    for (auto* element : xml->getChildWithTagNameIterator ("parameter"))
    {
        const auto type = element->getStringAttribute ("type", "float");
        const auto id = element->getStringAttribute ("id", "");
        const auto label = element->getStringAttribute ("label", "");
        const auto minimum = parseNumber (element->getStringAttribute ("min", "0"));
        const auto maximum = parseNumber (element->getStringAttribute ("max", "1"));
        auto defaultValue = parseNumber (element->getStringAttribute ("default", "0"));
        auto interval = parseNumber (element->getStringAttribute ("interval", "0.01"));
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
                const auto proportion = (parseNumber (centre) - minimum) / (maximum - minimum);
                if (proportion > 0.0f && proportion < 1.0f)
                    range.skew = std::log (0.5f) / std::log (proportion);
            }
            layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, label, range, defaultValue));
        }
        else if (type == "int")
            layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, 1 }, label,
                                                                   (int) minimum, (int) maximum, (int) defaultValue));

        if (makesParameter)
            layoutIds.add (id);
        defaultValues.add ((double) defaultValue);
        parameterIDs.add (id);
        parameterLabels.add (label);
        parameterTypes.add (type);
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
