#include "KVPluginProcessor.h"

KVPluginProcessor::KVPluginProcessor (juce::AudioProcessor* hostProcessor, juce::String parametersDocument)
    : parameterManager (*hostProcessor, "QORB", parametersDocument)
{
    parameterManager.addListeners (this);
}

void KVPluginProcessor::prepareToPlay (juce::dsp::ProcessSpec)
{
    // The saturation chain adds no delay yet; report it so the host's compensation is exact.
    if (latencyCallback)
        latencyCallback (0.0f);
}

void KVPluginProcessor::process (juce::dsp::ProcessContextReplacing<float>)
{
    // Audio passes through unchanged until the saturation chain is wired in.
}

void KVPluginProcessor::parameterChanged (const juce::String&, float)
{
}

void KVPluginProcessor::doAutomation (int slot, float normalisedValue)
{
    parameterManager.performAutomation (slot, normalisedValue);
}
