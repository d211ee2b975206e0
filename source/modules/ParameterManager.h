#pragma once

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>

namespace IronvaleGUI
{
/** A parameter bound to a numbered automation slot; slot 0 means none. */
struct AutomationParameter
{
    juce::String parameterID;
    int slot = 0;
};

/** Reports parameter edits to whoever arms it (owner and callback both set). */
class DirtManager : public juce::AudioProcessorValueTreeState::Listener
{
public:
    void parameterChanged (const juce::String&, float) override
    {
        if (owner != nullptr && onDirty)
            onDirty();
    }

    void* owner = nullptr;
    juce::String name;
    std::function<void()> onDirty;
};

/** A whole-number parameter that hosts show as such: a switch, a selector or a position.
    Its range, normalised values and identifier are those of a plain int parameter, so stored
    projects and automation keep their meaning; hosts get its step count (a stepped automation
    lane, a list in the LV2 description) and, when the document names its values, those names. */
class DiscreteParameter : public juce::AudioParameterInt
{
public:
    DiscreteParameter (const juce::ParameterID& id, const juce::String& name, int minimum, int maximum,
                       int defaultValue, juce::StringArray valueNames);

    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return getRange().getStart() == 0 && getRange().getEnd() == 1; }

    /** The names given to the values in order from the minimum; empty when they show as numbers. */
    const juce::StringArray& getValueNames() const noexcept { return valueNames; }

private:
    const juce::StringArray valueNames;
};

/** Builds the host parameters from the parameter document and keeps the automation slots. */
class ParameterManager
{
public:
    ParameterManager (juce::AudioProcessor& hostProcessor, juce::String stateType, juce::String parametersDocument);

    void addListeners (juce::AudioProcessorValueTreeState::Listener* listener);

    int getAutomation (juce::String parameterID) const;
    void setAutomationParameter (AutomationParameter entry);
    void performAutomation (int slot, float normalisedValue);

    DirtManager dirtManager;

private:
    juce::AudioProcessor* hostProcessor = nullptr;

public:
    juce::StringArray parameterTypes;
    juce::StringArray parameterIDs;
    juce::Array<double> defaultValues;
    juce::StringArray parameterLabels;
    /** The "unit" text of each element, document order: what a float's value texts show. */
    juce::StringArray parameterUnits;
    juce::AudioProcessorValueTreeState treeState;
    juce::Array<AutomationParameter> automationParameters;

private:
    juce::AudioProcessorValueTreeState::ParameterLayout createLayout (const juce::String& document);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterManager)
};
} // namespace IronvaleGUI
