#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <juce_dsp/juce_dsp.h>

#include "FirOversampler.h"

namespace ModellingDSP::IronvaleDSP
{
/** Runs a wrapped processor at 1, 2, 4, 8 or 16 times the host rate. A change of choice
    fades the output out, switches stage and fades back in.

    Every choice's stage is designed in `prepare` (off the audio thread), so switching
    on the audio thread only swaps a pointer and clears filter state: nothing allocates,
    designs filters or waits there. */
class AnalogOversampler
{
public:
    static constexpr int numChoices = 5;

    AnalogOversampler();

    /** Host-rate preparation; (re)designs all stages when the rate, block size or
        channel count changed. Not for the audio thread. */
    void prepare (const juce::dsp::ProcessSpec& hostSpec);

    /** Puts the requested choice's stage in use (clearing its state) and prepares the
        wrapped processor for its rate. Allocation-free once `prepare` has run. */
    void updateOversampling();

    void process (juce::dsp::ProcessContextReplacing<float> context);
    void processOversampled (juce::dsp::ProcessContextReplacing<float> context);

    /** Clears the filter state of the stage in use; allocation-free. */
    void clearSignalState()
    {
        if (oversampling != nullptr)
            oversampling->reset();
        if (frameworkStage != nullptr)
            frameworkStage->reset();
    }

    /** Runs the framework's oversampler with the same design instead of ours: the reference our
        stages are measured against. Takes effect at the next `prepare`. */
    void useFrameworkStages (bool shouldUse) { frameworkStagesRequested = shouldUse; }

    /** Latency in samples of a choice's stage at the prepared rate; 0 before `prepare`. */
    float getLatencyOf (int choice) const;
    /** Latency of the stage in use; 0 while none is. */
    float getCurrentLatency() const { return getLatencyOf (currentIndex); }
    bool isPrepared() const { return lastSampleRate > 0.0f; }

    float lastSampleRate = 0.0f;
    juce::uint32 lastBlockSize = 0;
    juce::uint32 lastNumChannels = 0;
    juce::dsp::AudioBlock<float> oversampledBlock;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> fade { 1.0f };
    int currentIndex = -1;
    /** Written by the owner from any thread; read once per block by the audio thread. */
    std::atomic<int> requestedIndex { 0 };
    int factors[6] = { 1, 2, 4, 8, 16, 32 };
    std::function<void (juce::dsp::ProcessSpec)> prepareCallback;
    std::function<void (juce::dsp::ProcessContextReplacing<float>)> processCallback;
    juce::dsp::ProcessSpec spec { 0.0, 0, 0 };
    /** The stage in use (null for choice 0 and before the first switch). */
    FirOversampler* oversampling = nullptr;

    /** The design of the k-th 2x stage (k = 0 runs at the host rate): transition widths and
        stopband levels of the up- and downsampling half-band filters. */
    struct StageDesign
    {
        float transitionUp, stopbanddBUp, transitionDown, stopbanddBDown;
    };
    static StageDesign stageDesign (int k)
    {
        // The first stage's transition band is half as wide: it sits just above the host's audio band.
        const auto widthScale = k == 0 ? 0.5f : 1.0f;
        return { 0.1f * widthScale, -99.0f + 11.0f * (float) k, 0.12f * widthScale, -85.0f + 11.0f * (float) k };
    }

private:
    static std::unique_ptr<FirOversampler> buildStage (int choice, const juce::dsp::ProcessSpec& hostSpec);
    static std::unique_ptr<juce::dsp::Oversampling<float>> buildFrameworkStage (int choice, const juce::dsp::ProcessSpec& hostSpec);

    std::unique_ptr<FirOversampler> stages[numChoices];
    bool frameworkStagesRequested = false, frameworkStagesBuilt = false;
    std::unique_ptr<juce::dsp::Oversampling<float>> frameworkStages[numChoices];
    juce::dsp::Oversampling<float>* frameworkStage = nullptr; // in use instead of `oversampling`

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalogOversampler)
};
} // namespace ModellingDSP::IronvaleDSP
