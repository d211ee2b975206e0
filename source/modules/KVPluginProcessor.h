#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "GearProcessor.h"
#include "ParameterManager.h"
#include "dsp/AnalogEnvelopeFollower.h"
#include "dsp/AnalogOversampler.h"
#include "dsp/BrumeProcessor.h"
#include "dsp/DryLine.h"

/** The distortion module: owns the parameters and wraps the saturation engine with input
    and output gain, meters, oversampling and a latency-matched power switch. */
class KVPluginProcessor : public GearProcessor,
                          private juce::Timer
{
public:
    KVPluginProcessor (juce::AudioProcessor* hostProcessor, juce::String parametersDocument);
    ~KVPluginProcessor() override;

    const juce::String getName() const override { return "Morvek Distortion"; }
    juce::String getProductName() override { return "MORVEK DISTORTION"; }
    IronvaleGUI::ParameterManager* getParameterManager() override { return &parameterManager; }

    using GearProcessor::prepareToPlay;
    void prepareToPlay (juce::dsp::ProcessSpec spec) override;
    void process (juce::dsp::ProcessContextReplacing<float> context) override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    float getVU (int meterNumber) override;
    void doAutomation (int slot, float normalisedValue) override;
    void setOversampling (int) override {}

    /** Runs the per-sample engine and the framework's oversampler, the implementation the
        current one is measured against (benchmarks, tests). Takes effect at the next prepare. */
    void useReferenceImplementation (bool shouldUse)
    {
        engine.usePerSampleReference (shouldUse);
        oversampler.useFrameworkStages (shouldUse);
    }

    /** Latency in whole samples of the oversampling stage the audio is running through. */
    int getCurrentLatency() const { return activeLatency.load(); }
    /** The largest latency, in whole samples, any oversampling choice has at the prepared rate. */
    int getLongestLatency() const { return (int) std::ceil (oversampler.largestLatency()); }

    std::function<void (float)> latencyCallback;
    float vuCurve = 0.75f;

private:
    void timerCallback() override;
    /** Audio thread: forgets all signal history after a non-finite sample got into it. */
    void recoverFromNonFinite (juce::dsp::AudioBlock<float>& block);
    void reportLatency (int samples);
    static float decibelsToGain (float dB) { return dB > -100.0f ? std::pow (10.0f, 0.05f * dB) : 0.0f; }

    juce::AudioProcessor& host;
    DryLine dryLine; // what the power switch plays: the input, delayed by the latency
    juce::dsp::Gain<float> inputGain, outputGain;
    ModellingDSP::IronvaleDSP::AnalogOversampler oversampler;

public:
    BrumeProcessor engine;

private:
    // Parameter threads only store these; the audio thread applies them at the next block,
    // so no smoothed value or delay line is ever written by two threads.
    std::atomic<bool> powerOn { true };
    std::atomic<float> inputTarget { 1.0f }, outputTarget { 1.0f };
    float appliedInputTarget = 1.0f, appliedOutputTarget = 1.0f; // audio thread only
    bool poweredLastBlock = true;                                   // audio thread only
    // How much of the processed signal the power switch lets through: it fades over 20 ms
    // between the processed and the dry line (a switch that jumps clicks).
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetAmount { 1.0f }; // audio thread only
    juce::AudioBuffer<float> dryDuringFade;                          // sized when prepared
    std::vector<float> fadeGains;                                    // one block

    std::atomic<int> activeLatency { 0 };
    // Set by the audio thread when a new stage is in use; the message thread reports it.
    std::atomic<int> pendingLatency { -1 };

public:
    std::atomic<float> inputLevel { 0.0f };
    std::atomic<float> outputLevel { 0.0f };

private:
    ModellingDSP::IronvaleDSP::AnalogEnvelopeFollower inputFollower, outputFollower;
    juce::uint32 preparedBlockSize = 0, preparedChannels = 0;
    std::vector<float> meterInput, meterOutput;      // mono meter feeds, one block each

    IronvaleGUI::ParameterManager parameterManager;

    /** A public parameter and the engine setting it drives, resolved once. */
    struct EngineRoute
    {
        const char* publicId;
        BrumeProcessor::Setting setting;
        int index;
    };
    static std::vector<EngineRoute> makeEngineRoutes();
    const std::vector<EngineRoute> engineRoutes = makeEngineRoutes();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPluginProcessor)
};
