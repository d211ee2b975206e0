/*
 * Turns text typed for a parameter into checked values and keeps those values in a state tree that
 * can be written as a preset blob and read back. Lookups go through the parameter set the manager
 * builds from the embedded XML, so ranges, names and units come from there. A tool starts from the
 * default state, parses each text and stores the result under the parameter's id, in the
 * parameter's own units rather than normalised. Reading and writing blobs are static and need no
 * parameter set. Failures come back as an empty result with a reason in the caller's string.
 */
#include "Settings.h"

#include "modules/ValueTexts.h"

#include <cmath>
#include <cstdlib>

#include "plugin/EmbeddedDocuments.h"
#include "plugin/StateBlob.h"

// The manager is constructed on `owner`, so `owner` must stay declared before it in the class:
// members are built in declaration order, whatever this list says.
Settings::Settings() : manager (owner, "QORB", juce::String (pluginParameterXML))
{
}

// An unknown id gives an empty list too, since the cast of a null pointer is null.
juce::StringArray Settings::valueNames (const juce::String& id) const
{
    if (auto* discrete = dynamic_cast<IronvaleGUI::DiscreteParameter*> (find (id)))
        return discrete->getValueNames();
    return {};
}

juce::RangedAudioParameter* Settings::find (const juce::String& id) const
{
    return manager.treeState.getParameter (id);
}

std::optional<float> Settings::parse (const juce::String& id, const juce::String& text, juce::String& error) const
{
    auto* parameter = find (id);
    if (parameter == nullptr)
    {
        error = "unknown parameter '" + id + "' (qorb-render --list-params shows them)";
        return {};
    }

    const auto range = parameter->getNormalisableRange();
    const auto isInteger = dynamic_cast<juce::AudioParameterInt*> (parameter) != nullptr;
    const auto trimmed = text.trim();

    const auto names = valueNames (id);
    // Names are tried before numbers and without regard to case. The index counts from the bottom
    // of the range: with Soft, Medium, Hard on 0 .. 2, "medium" has index 1 and gives 0 + 1 = 1.
    if (const auto index = names.indexOf (trimmed, true); index >= 0)
        return range.start + (float) index;

    // A number, or the text hosts show for a value ("-6 dB", "50 %", "200Hz", "3.6 kHz").
    const auto unit = valuetexts::unitNamed (manager.parameterUnits[manager.parameterIDs.indexOf (id)]);
    const auto parsed = valuetexts::valueFor (unit, trimmed);
    const auto value = parsed ? (double) *parsed : std::nan ("");
    // NaN has to be refused here, because both comparisons of the range check below would be false
    // for it and let it through.
    if (! parsed || ! std::isfinite (value))
    {
        error = "'" + text + "' is not a number" + (names.isEmpty() ? juce::String() : (id.startsWith ("mode") ? " or a mode name" : " or a value name"))
                + (unit == valuetexts::Unit::none ? juce::String() : " or a value in " + valuetexts::textFor (unit, range.start).fromFirstOccurrenceOf (" ", false, false))
                + " for " + id + " (" + (names.isEmpty() ? "it takes " : "") + validValues (id) + ")";
        return {};
    }

    // Both ends of the range are valid values.
    if (value < range.start || value > range.end)
    {
        error = "value " + trimmed + " for " + id + " is outside "
                + (names.isEmpty() ? validValues (id) : juce::String (range.start) + " .. " + juce::String (range.end) + " (" + validValues (id) + ")");
        return {};
    }

    if (isInteger && value != std::floor (value))
    {
        error = id + " takes whole numbers, not " + trimmed;
        return {};
    }

    return (float) value;
}

juce::String Settings::validValues (const juce::String& id) const
{
    auto* parameter = find (id);
    if (parameter == nullptr)
        return {};
    const auto range = parameter->getNormalisableRange();
    auto numbers = juce::String (range.start) + " .. " + juce::String (range.end);
    if (const auto names = valueNames (id); ! names.isEmpty())
        return "one of " + names.joinIntoString (", ") + ", or " + numbers;
    // With the unit hosts show, or the texts themselves where they are not the numbers (a
    // crossover's position shown as its frequency).
    const auto low = parameter->getText (0.0f, 32), high = parameter->getText (1.0f, 32);
    // Only the low end decides the form. "-64 dB" starts with the range's own -64, so its unit is
    // appended to the numbers; "20 Hz" on a range starting at 0 does not match, so both texts
    // follow in brackets.
    if (low == juce::String (range.start) || low.upToFirstOccurrenceOf (" ", false, false).getFloatValue() == range.start)
        return numbers + (low.containsChar (' ') ? " " + low.fromFirstOccurrenceOf (" ", false, false) : juce::String());
    return numbers + " (" + low + " .. " + high + ")";
}

juce::ValueTree Settings::defaultState() const
{
    auto state = manager.treeState.copyState();
    // The copy carries the manager's current values, so each is overwritten. Defaults are held
    // normalised and converted to the units the tree stores.
    for (auto* p : owner.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            store (state, ranged->getParameterID(), ranged->convertFrom0to1 (ranged->getDefaultValue()));
    state.setProperty ("filename", "INIT", nullptr);
    state.setProperty ("version", JucePlugin_VersionString, nullptr); // as the plug-in saves it
    return state;
}

void Settings::store (juce::ValueTree& state, const juce::String& id, float value)
{
    auto child = state.getChildWithProperty ("id", id);
    if (! child.isValid())
    {
        child = juce::ValueTree ("PARAM");
        child.setProperty ("id", id, nullptr);
        state.appendChild (child, nullptr);
    }
    // A ValueTree is a handle to a shared node, so this reaches `state` for a found entry and an
    // appended one alike.
    child.setProperty ("value", value, nullptr);
}

float Settings::valueIn (const juce::ValueTree& state, const juce::String& id) const
{
    const auto child = state.getChildWithProperty ("id", id);
    if (child.isValid() && child.hasProperty ("value"))
        return (float) child.getProperty ("value");
    auto* parameter = find (id);
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getDefaultValue()) : 0.0f;
}

juce::String Settings::describe (const juce::String& id, float value) const
{
    // The text a host shows: value names for selectors and switches, units for the rest.
    if (auto* parameter = find (id))
        return parameter->getText (parameter->convertTo0to1 (value), 32);
    return juce::String (value, 2);
}

juce::ValueTree Settings::readState (const juce::MemoryBlock& data, juce::String& error)
{
    if (data.isEmpty() || ! isCompleteValueTreeStream (data.getData(), data.getSize()))
    {
        error = "not a QORB preset (unreadable state data)";
        return {};
    }

    auto tree = juce::ValueTree::readFromData (data.getData(), data.getSize());
    if (! tree.isValid() || tree.getType().toString() != "QORB")
    {
        error = "not a QORB preset (it holds a '" + tree.getType().toString() + "' state)";
        return {};
    }
    return tree;
}

juce::MemoryBlock Settings::writeState (const juce::ValueTree& state)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    state.writeToStream (stream);
    // The stream may grow the block beyond what was written; flushing trims it to the real size
    // before it is returned.
    stream.flush();
    return block;
}
