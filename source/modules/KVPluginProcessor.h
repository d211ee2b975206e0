#pragma once

#include <functional>

#include "GearProcessor.h"
#include "ParameterManager.h"

/** The distortion module: owns the parameters and wraps the saturation chain. */
class KVPluginProcessor : public GearProcessor
{
public:
    KVPluginProcessor (juce::AudioProcessor* hostProcessor, juce::String parametersDocument);
    ~KVPluginProcessor() override = default;

    const juce::String getName() const override { return "Morvek Distortion"; }
    juce::String getProductName() override { return "MORVEK DISTORTION"; }
    IronvaleGUI::ParameterManager* getParameterManager() override { return &parameterManager; }

    using GearProcessor::prepareToPlay;
    void prepareToPlay (juce::dsp::ProcessSpec spec) override;
    void process (juce::dsp::ProcessContextReplacing<float> context) override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void doAutomation (int slot, float normalisedValue) override;
    void setOversampling (int) override {}

    std::function<void (float)> latencyCallback;

private:
    IronvaleGUI::ParameterManager parameterManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPluginProcessor)
};
