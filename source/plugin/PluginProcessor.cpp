#include "PluginProcessor.h"

#include "EmbeddedDocuments.h"
#include "PluginEditor.h"
#include "StateBlob.h"

TollvikAudioProcessor::TollvikAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      gearModule (this, juce::String (pluginParameterXML))
{
    gearModule.latencyCallback = [this] (float latency) { handleLatency (latency); };
}

TollvikAudioProcessor::~TollvikAudioProcessor()
{
    gearModule.latencyCallback = nullptr;
}

void TollvikAudioProcessor::handleLatency (float latency)
{
    latencySamples = (int) latency;
    setLatencySamples (latencySamples);
    bypassDelay.setMaximumDelayInSamples (2 * latencySamples);
    bypassDelay.setDelay ((float) latencySamples);
}

void TollvikAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax (1, samplesPerBlock),
                                        (juce::uint32) getTotalNumOutputChannels() };

    bypassDelay.prepare (spec);
    gearModule.prepareToPlay (spec);
    monoBuffer.setSize (1, juce::jmax (1, samplesPerBlock));
}

bool TollvikAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void TollvikAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    juce::dsp::AudioBlock<float> block (buffer);
    gearModule.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void TollvikAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (latencySamples <= 0)
        return;

    juce::dsp::AudioBlock<float> block (buffer);
    bypassDelay.process (juce::dsp::ProcessContextReplacing<float> (block));
}

juce::AudioProcessorEditor* TollvikAudioProcessor::createEditor()
{
    return new TollvikAudioProcessorEditor (*this);
}

void TollvikAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto& treeState = gearModule.getParameterManager()->treeState;
    treeState.state.setProperty ("filename", presetName.getValue(), nullptr);

    // The tree only catches up with parameter changes on a timer; copyState flushes them
    // first, so a save right after an edit or automation stores what the user hears.
    juce::MemoryOutputStream stream (destData, false);
    treeState.copyState().writeToStream (stream);
}

void TollvikAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0 || ! isCompleteValueTreeStream (data, (size_t) sizeInBytes))
        return;

    auto& treeState = gearModule.getParameterManager()->treeState;
    const auto tree = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);

    if (! tree.isValid() || tree.getType() != treeState.state.getType())
        return;

    treeState.replaceState (tree);
    presetName = tree.getProperty ("filename", juce::String()).toString();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TollvikAudioProcessor();
}
