#pragma once

#include <atomic>
#include <mutex>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "QORBProcessorSample.h"

/** Decodes a WAV file held in memory into channel 0 of `buffer`; returns its sample rate. */
int readMemoryWavToBuffer (const void* data, size_t size, juce::AudioBuffer<float>& buffer);

/** The four-band saturation engine with its automatic gain compensation. */
class BrumeProcessor
{
public:
    BrumeProcessor();
    ~BrumeProcessor();

    /** Any thread: applies one setting under its internal identifier and schedules one
        gain-compensation pass. Never blocks the audio thread. */
    void parameterChanged (const juce::String& id, float value);

    void prepare (const juce::dsp::ProcessSpec& spec);
    void process (const juce::dsp::ProcessContextReplacing<float>& context);

    /** One calibration pass: the band chain measured on the pink-noise snippet. */
    void calcACG();

    /** The compensation gain the audio thread is ramping towards. */
    float getCompensationTarget() const { return acgTarget.load(); }

    std::atomic<float> bandMixCopy[4] { 1.0f, 1.0f, 1.0f, 1.0f };
    /** The drive factor each band of the left channel used last, for the display. */
    std::atomic<float> bandDriveCopy[4] { 2.0f, 2.0f, 2.0f, 2.0f };

private:
    // Settings as the parameter threads leave them; the audio thread and the calibration
    // pass each copy them into their own processors, so no shaper is shared between threads.
    struct Band
    {
        std::atomic<float> drive { 0.0f }, mix { 1.0f };
        std::atomic<bool> on { true }, solo { false }, mute { false };
        std::atomic<int> mode { 0 };
    };

    struct Settings
    {
        Band bands[4];
        std::atomic<int> curve { 0 };
        std::atomic<float> crossovers[3] { 121.25732f, 735.16687f, 5119.998f };
        std::atomic<juce::uint32> version { 0 };
    };

    void applySettings (QORBProcessorSample& target, bool immediate);

    Settings settings;
    juce::ThreadPool pool;
    std::atomic<bool> acgEnabled { true };
    juce::dsp::Gain<float> acgGain;
    QORBProcessorSampleStereo processors;
    juce::AudioBuffer<float> pinkNoise { 1, 256 };
    juce::AudioBuffer<float> calibrationBuffer { 1, 256 };

    std::mutex calibrationMutex;       // passes never overlap
    float measuredGain = 1.0f;         // last finite measurement, under calibrationMutex
    std::atomic<float> acgTarget { 1.0f };
    std::atomic<int> completedPasses { 0 };

    juce::uint32 appliedVersion = 0;   // audio thread only
    float appliedAcgTarget = 1.0f;     // audio thread only

    friend class BrumeProcessorInspector;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrumeProcessor)
};
