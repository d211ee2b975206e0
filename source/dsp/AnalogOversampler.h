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

    The chain of 2x stages for the largest choice is designed in `prepare` (off the audio
    thread) and serves every choice by running as many of its stages as the choice needs, so
    switching on the audio thread only changes that count and clears filter state: nothing
    allocates, designs filters or waits there. */
class AnalogOversampler
{
public:
    static constexpr int numChoices = 5;

    /** The rate factor of a choice: 1, 2, 4, 8 or 16. */
    static constexpr int factorOf (int choice) { return 1 << (choice < 0 ? 0 : choice >= numChoices ? numChoices - 1 : choice); }

    AnalogOversampler();

    /** Any thread: the choice to run. Before `prepare` it is taken there; afterwards the audio
        thread takes it at its next block, fading out, switching and fading back in. */
    void requestChoice (int choice);

    /** Not for the audio thread (audio stopped): (re)designs every choice's stage when the rate,
        block size or channel count changed, then puts the requested choice in use at once, its
        state cleared and no fade pending. */
    void prepare (const juce::dsp::ProcessSpec& hostSpec);

    /** Audio thread: the wrapped processor over the block, at the rate of the stage in use. A
        requested choice is applied here: when the fade-out reaches zero the new stage goes into
        use (allocation-free) and `onStageChanged` is called. */
    void process (juce::dsp::ProcessContextReplacing<float> context);

    /** Clears the filter state of the stage in use; allocation-free. */
    void clearSignalState();

    /** Runs the framework's oversampler with the same design instead of ours: the reference our
        stages are measured against. Takes effect at the next `prepare`. */
    void useFrameworkStages (bool shouldUse) { frameworkStagesRequested = shouldUse; }

    /** Latency in samples of a choice's stage at the prepared rate, a whole number (the stages
        delay their output to one); 0 before `prepare`. */
    float latencyOf (int choice) const;
    /** Latency of the stage in use; 0 while none is. */
    float latency() const { return latencyOf (inUse); }
    /** The largest latency any choice has at the prepared rate. */
    float largestLatency() const
    {
        float largest = 0.0f;
        for (int choice = 0; choice < numChoices; ++choice)
            largest = juce::jmax (largest, latencyOf (choice));
        return largest;
    }
    /** The choice in use; -1 before `prepare`. */
    int choiceInUse() const { return inUse; }
    /** The last 2x stage in use, to tell whether a switch changed it (null at 1x). */
    const void* stageInUse() const { return oversampling == nullptr ? nullptr : oversampling->lastStageInUse(); }

    /** Called with the oversampled rate and block size whenever a stage goes into use (from
        `prepare`, or from `process` on the audio thread, where it must not allocate). */
    std::function<void (juce::dsp::ProcessSpec)> onRateChange;
    /** The wrapped processor. */
    std::function<void (juce::dsp::ProcessContextReplacing<float>)> processCallback;
    /** Audio thread: a new stage went into use during `process`; `latency()` is its latency. */
    std::function<void()> onStageChanged;

    /** The design of the k-th 2x stage (k = 0 runs at the host rate): transition widths and
        stopband levels of the up- and downsampling half-band filters. */
    struct StageDesign
    {
        float transitionUp, stopbanddBUp, transitionDown, stopbanddBDown;
    };
    static StageDesign stageDesign (int k)
    {
        // The first stage's transition band is half as wide: it sits just above the host's audio band.
        if (k < 2)
        {
            const auto widthScale = k == 0 ? 0.5f : 1.0f;
            return { 0.1f * widthScale, -99.0f + 11.0f * (float) k, 0.12f * widthScale, -85.0f + 11.0f * (float) k };
        }
        // From the third stage on, the host's band is at most a sixteenth of the stage's rate:
        // everything up to the mirror of that band may be transition, so a few taps reject deeper
        // than narrow bands could. (The closed-form design reaches -87 dB with 27 taps at the
        // third stage, -79 dB with 23 at the fourth; a half-band filter's passband ripple is its
        // stopband level, so the host band stays as flat as the first two stages leave it.)
        return k == 2 ? StageDesign { 0.32f, -120.0f, 0.32f, -120.0f } : StageDesign { 0.35f, -110.0f, 0.35f, -110.0f };
    }

private:
    /** Puts the requested choice's stage in use, its state cleared, and reports the new rate. */
    void switchToRequestedChoice();
    void processOversampled (juce::dsp::ProcessContextReplacing<float> context);
    static std::unique_ptr<FirOversampler> buildChain (const juce::dsp::ProcessSpec& hostSpec);
    static std::unique_ptr<juce::dsp::Oversampling<float>> buildFrameworkStage (int choice, const juce::dsp::ProcessSpec& hostSpec);

    std::atomic<int> requested { 0 }; // written by any thread, read once per block
    int inUse = -1;                   // audio thread (and `prepare`)
    juce::dsp::ProcessSpec spec { 0.0, 0, 0 };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> fade { 1.0f };
    juce::dsp::AudioBlock<float> oversampledBlock;

    std::unique_ptr<FirOversampler> chain;  // every 2x stage the largest choice runs
    FirOversampler* oversampling = nullptr; // the chain while a choice above 1x is in use
    bool frameworkStagesRequested = false, frameworkStagesBuilt = false;
    std::unique_ptr<juce::dsp::Oversampling<float>> frameworkStages[numChoices];
    juce::dsp::Oversampling<float>* frameworkStage = nullptr; // in use instead of `oversampling`
    // Delays the framework's stages to whole host samples, as our chain delays itself.
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> frameworkAlignment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalogOversampler)
};
} // namespace ModellingDSP::IronvaleDSP
