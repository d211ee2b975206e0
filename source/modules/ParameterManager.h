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
    juce::AudioProcessorValueTreeState treeState;
    juce::Array<AutomationParameter> automationParameters;

private:
    juce::AudioProcessorValueTreeState::ParameterLayout createLayout (const juce::String& document);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterManager)
};
} // namespace IronvaleGUI
