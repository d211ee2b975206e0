#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "gui/Analyser.h"
#include "gui/AnalyserComponent.h"
#include "modules/KVPluginProcessor.h"

/** The object the host talks to: buses, state, latency and host bypass around the module. */
class TollvikAudioProcessor : public juce::AudioProcessor
{
public:
    TollvikAudioProcessor();
    ~TollvikAudioProcessor() override;

    const juce::String getName() const override { return "QORB"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // Hosts list the one program the wrappers publish; a nameless one fails strict validation.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

private:
    /** setStateInformation without its guard: may throw (memory). */
    void restoreState (const void* data, int sizeInBytes);
    void handleLatency (float latency);

    void processChunk (juce::AudioBuffer<float>& buffer, int start, int length);
    /** The processed path over a whole block, in prepared-size pieces; the bypass line untouched. */
    void processWet (juce::AudioBuffer<float>& buffer);
    /** Follows the host's bypass (`bypassed` for this block): while its 20 ms fade runs, plays
        the block as the processed signal and the bypass line mixed, and returns true; otherwise
        returns false and leaves the block to the path asked for. */
    bool crossfadeWithBypassLine (juce::AudioBuffer<float>& buffer, bool bypassed);
    /** The first output channels of the buffer, as many as the bus has. */
    juce::dsp::AudioBlock<float> outputChannels (juce::AudioBuffer<float>& buffer) const;

    // Written by whichever thread reports a new latency, read by the bypass on the audio thread.
    std::atomic<int> latencySamples { 0 };
    std::mutex stateMutex; // hosts may save and restore from different threads

    /** Hands a name restored on a host thread to `presetName` on the message thread. Shared with
        the message that does it: hosts free instances on their own threads, so an instance going
        while that message runs waits for it under `mutex`, and a message that comes later finds
        no owner. */
    struct PresetNameHandOver
    {
        explicit PresetNameHandOver (TollvikAudioProcessor& p) : owner (&p) {}
        std::mutex mutex;
        TollvikAudioProcessor* owner;   // under mutex; null once the instance is going
        juce::String name { "INIT" };   // under mutex: what saves on other threads store
        bool pending = false;           // under mutex: a name waits for the message thread
    };
    void setPresetNameFromAnyThread (const juce::String& name);
    int preparedBlockSize = 0;
    DryLine bypassLine; // what a host bypass plays: the input, delayed by the latency
    // A host bypass fades over 20 ms between the processed signal and the bypass line (a switch
    // that jumps clicks); both keep running until the fade ends. Audio thread only.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> processedAmount { 1.0f };
    bool bypassedLastBlock = false;
    bool playedSincePrepared = false; // the first block after preparing starts as it is, unfaded
    juce::AudioBuffer<float> fadeScratch; // sized when prepared

public:
    KVPluginProcessor gearModule;

private:
    juce::AudioBuffer<float> monoBuffer;

public:
    Analyser<float> analyser;
    AnalyserComponent analyserComponent { analyser };

    std::atomic<bool> firstEditorOpen { true };
    /** The name of the last preset loaded or saved. Read and written on the message thread: a
        state restored on another thread hands its name over (see setStateInformation). */
    juce::Value presetName { juce::var ("INIT") };

    /** Any thread: the name a state saved now stores. */
    juce::String getPresetNameForState();
    /** Any thread: sets the name (on the message thread at once, from elsewhere shortly after). */
    void setPresetName (const juce::String& name) { setPresetNameFromAnyThread (name); }

    int getLatencyInSamples() const { return latencySamples.load(); }

private:
    const std::shared_ptr<PresetNameHandOver> presetNameHandOver = std::make_shared<PresetNameHandOver> (*this);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TollvikAudioProcessor)
};

/** The latency of the audio the processor plays now, in whole samples; a format whose host
    reads latency from the audio thread (an LV2 port) reports this. */
int audioPathLatencyOf (juce::AudioProcessor& processor);
