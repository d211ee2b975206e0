#include "PluginProcessor.h"

#include <cmath>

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
    {
        // A name being handed over on the message thread finishes first; a later one finds no owner.
        const std::lock_guard<std::mutex> lock (presetNameHandOver->mutex);
        presetNameHandOver->owner = nullptr;
    }
    gearModule.latencyCallback = nullptr;
}

void TollvikAudioProcessor::handleLatency (float latency)
{
    const auto samples = juce::jmax (0, (int) latency);
    // The line is prepared for every oversampling choice; only a longer latency (never reported
    // while audio runs) needs it prepared again.
    if (samples > bypassLine.longestDelay() && preparedBlockSize > 0)
        bypassLine.prepare (getTotalNumOutputChannels(), samples, preparedBlockSize);
    latencySamples.store (samples);
    setLatencySamples (samples);
}

void TollvikAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    analyser.setUp (sampleRate);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax (1, samplesPerBlock),
                                        (juce::uint32) getTotalNumOutputChannels() };

    preparedBlockSize = (int) spec.maximumBlockSize;
    gearModule.prepareToPlay (spec);
    // Sized for every oversampling choice: a change while audio runs never reallocates it.
    bypassLine.prepare ((int) spec.numChannels, gearModule.getLongestLatency(), preparedBlockSize);
    monoBuffer.setSize (1, preparedBlockSize);
    fadeScratch.setSize (juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels()), preparedBlockSize);
    processedAmount.reset (sampleRate, 0.02);
    playedSincePrepared = false;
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

    if (crossfadeWithBypassLine (buffer, false))
        return;

    // The bypass line hears every block, so a host bypass plays the input of the last latency
    // samples, never audio from the last time it was bypassed.
    bypassLine.remember (outputChannels (buffer));
    processWet (buffer);
}

bool TollvikAudioProcessor::crossfadeWithBypassLine (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    const auto target = bypassed ? 0.0f : 1.0f;
    if (! playedSincePrepared)
    {
        // The first block after preparing starts as it is asked to, unfaded.
        playedSincePrepared = true;
        bypassedLastBlock = bypassed;
        processedAmount.setCurrentAndTargetValue (target);
    }
    if (bypassedLastBlock != bypassed)
    {
        bypassedLastBlock = bypassed;
        processedAmount.setTargetValue (target);
    }

    const auto numSamples = buffer.getNumSamples();
    if (! processedAmount.isSmoothing() || numSamples > fadeScratch.getNumSamples() || buffer.getNumChannels() > fadeScratch.getNumChannels())
    {
        processedAmount.setCurrentAndTargetValue (target);
        return false;
    }

    // Both paths run: the processed one on a copy, the bypass line in place, mixed as the fade goes.
    juce::AudioBuffer<float> processed (fadeScratch.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        processed.copyFrom (ch, 0, buffer, ch, 0, numSamples);
    for (auto channel = getTotalNumInputChannels(); channel < juce::jmin (getTotalNumOutputChannels(), processed.getNumChannels()); ++channel)
        processed.clear (channel, 0, numSamples);
    bypassLine.play (outputChannels (buffer), latencySamples.load());
    processWet (processed);

    const auto channels = juce::jmin (buffer.getNumChannels(), getTotalNumOutputChannels());
    for (int i = 0; i < numSamples; ++i)
    {
        const auto g = processedAmount.getNextValue();
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto dry = buffer.getSample (ch, i);
            buffer.setSample (ch, i, dry + (processed.getSample (ch, i) - dry) * g);
        }
    }
    return true;
}

void TollvikAudioProcessor::processWet (juce::AudioBuffer<float>& buffer)
{
    // Some hosts send more than they announced: work through such a block in prepared-size
    // pieces, which every buffer downstream was sized for.
    const auto numSamples = buffer.getNumSamples();
    const auto chunk = juce::jmax (1, preparedBlockSize);
    for (int start = 0; start < numSamples; start += chunk)
        processChunk (buffer, start, juce::jmin (chunk, numSamples - start));
}

void TollvikAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int length)
{
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) buffer.getNumChannels(),
                                        (size_t) start, (size_t) length);
    gearModule.process (juce::dsp::ProcessContextReplacing<float> (block));

    // The analyser sees the processed output as one channel, while a display shows it.
    if (length > monoBuffer.getNumSamples() || ! analyser.isShown())
        return;
    monoBuffer.copyFrom (0, 0, buffer, 0, start, length);
    if (buffer.getNumChannels() >= 2)
    {
        monoBuffer.addFrom (0, 0, buffer, 1, start, length);
        monoBuffer.applyGain (0, 0, length, 0.5f);
    }
    analyser.addAudioData (monoBuffer, length, 0, 1);
}

juce::dsp::AudioBlock<float> TollvikAudioProcessor::outputChannels (juce::AudioBuffer<float>& buffer) const
{
    const auto channels = juce::jmin ((size_t) buffer.getNumChannels(), (size_t) getTotalNumOutputChannels());
    return juce::dsp::AudioBlock<float> (buffer.getArrayOfWritePointers(), channels, 0, (size_t) buffer.getNumSamples());
}

void TollvikAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    if (! crossfadeWithBypassLine (buffer, true))
        bypassLine.play (outputChannels (buffer), latencySamples.load());
}

juce::AudioProcessorEditor* TollvikAudioProcessor::createEditor()
{
    return new TollvikAudioProcessorEditor (*this);
}

void TollvikAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // No exception may reach the host: it would end the host's process. A state that could not
    // be written is left empty, which a restore refuses.
    try
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        // The tree only catches up with parameter changes on a timer; copyState flushes them
        // first, so a save right after an edit or automation stores what the user hears. The
        // names go on that copy: set on the live tree, they would run its listeners on the
        // host's thread, outside the tree's own lock.
        auto saved = gearModule.getParameterManager()->treeState.copyState();
        saved.setProperty ("filename", getPresetNameForState(), nullptr);
        // The release that wrote the state, so a later one can tell what to migrate. States from
        // before this field (1.0.0) carry none and load as they always did.
        saved.setProperty ("version", JucePlugin_VersionString, nullptr);

        juce::MemoryBlock written;
        {
            juce::MemoryOutputStream stream (written, false);
            saved.writeToStream (stream);
        }
        destData.swapWith (written);
    }
    catch (...)
    {
        destData.reset();
    }
}

void TollvikAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A state the plug-in cannot take (damaged, foreign, or more than memory allows) is refused
    // whole: the current settings and sound stay, and no exception reaches the host.
    try
    {
        restoreState (data, sizeInBytes);
    }
    catch (...)
    {
    }
}

void TollvikAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0 || ! isCompleteValueTreeStream (data, (size_t) sizeInBytes))
        return;

    const std::lock_guard<std::mutex> lock (stateMutex);
    auto& treeState = gearModule.getParameterManager()->treeState;
    const auto tree = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);

    if (! tree.isValid() || tree.getType() != treeState.state.getType())
        return;

    // A state that names none of our parameters is damage, not a wish for the defaults (the
    // framework would reset every parameter that a state leaves out).
    const auto namesAParameter = [&treeState] (const juce::ValueTree& state)
    {
        for (const auto& child : state)
            if (treeState.getParameter (child.getProperty ("id").toString()) != nullptr)
                return true;
        return false;
    };
    if (! namesAParameter (tree))
        return;

    // A damaged state may carry NaN or infinite numbers: a NaN parameter value would pass the
    // framework's range clamp and reach the audio, so such entries fall back to the default.
    auto restored = tree.createCopy();
    for (auto child : restored)
    {
        const auto value = child.getProperty ("value");
        if (child.hasProperty ("value") && ! std::isfinite ((double) value))
            if (auto* parameter = treeState.getParameter (child.getProperty ("id").toString()))
                child.setProperty ("value", parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
    }

    treeState.replaceState (restored);
    const auto filename = tree.getProperty ("filename", juce::String());
    setPresetNameFromAnyThread (filename.isString() || std::isfinite ((double) filename) ? filename.toString() : juce::String());
}

juce::String TollvikAudioProcessor::getPresetNameForState()
{
    auto& handOver = *presetNameHandOver;
    const std::lock_guard<std::mutex> lock (handOver.mutex);
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // A name restored on another thread and not yet handed over is the newer one;
        // otherwise the value is current (the editor sets it on this thread).
        if (handOver.pending)
        {
            handOver.pending = false;
            presetName = handOver.name;
        }
        else
        {
            handOver.name = presetName.toString();
        }
    }
    return handOver.name;
}

void TollvikAudioProcessor::setPresetNameFromAnyThread (const juce::String& name)
{
    auto& handOver = *presetNameHandOver;
    const std::lock_guard<std::mutex> lock (handOver.mutex);
    handOver.name = name;
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        handOver.pending = false;
        presetName = name;
        return;
    }
    // One message at a time carries the newest name; it holds the shared part, not the instance.
    if (! handOver.pending)
        juce::MessageManager::callAsync ([shared = presetNameHandOver] {
            const std::lock_guard<std::mutex> held (shared->mutex);
            if (shared->owner == nullptr || ! shared->pending)
                return;
            shared->pending = false;
            shared->owner->presetName = shared->name;
        });
    handOver.pending = true;
}

int audioPathLatencyOf (juce::AudioProcessor& processor)
{
    if (auto* qorb = dynamic_cast<TollvikAudioProcessor*> (&processor))
        return qorb->gearModule.getCurrentLatency();
    return processor.getLatencySamples();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TollvikAudioProcessor();
}
