#pragma once

#include "QORBSaturation.h"

/** First-order low-pass: y = (1 - p) x + p y[-1]. */
struct OnePoleLowpass
{
    float cutoff = 0.0f;
    float pole = 0.0f;
    float inputGain = 1.0f; // b = 1 - p
    float feedback = 0.0f;  // a = -p

    void setCutoff (float hz, float sampleRate);
    float step (float x, float& state) const { return state = inputGain * x - feedback * state; }
};

/** One channel split into four bands that sum back to the input, each band saturated. */
class QORBProcessorSample
{
public:
    enum class Crossover
    {
        low,
        mid,
        high
    };

    QORBProcessorSample();

    /** The per-sample path: the reference the block path is held to. */
    float process (float x);
    /** Any number of samples in place: split into band buffers, each band shaped in vector
        lanes, summed. Equal to `process` per sample up to the vector library's rounding. */
    void processBlock (float* samples, int n);

    /** `processBlock` for the two channels of a stereo stream at once: their recursive steps
        interleave. */
    static void processBlocks (QORBProcessorSample& left, float* leftSamples, QORBProcessorSample& right,
                               float* rightSamples, int n);
    void setCurve (float v);
    void setCrossover (Crossover which, float hz);
    void updateFilters();
    /** Forgets all signal history (filters, DC blockers, limiter envelopes). */
    void clearState();

    bool solo[4] = { false, false, false, false };
    bool mute[4] = { false, false, false, false };

    /** Takes up what `solo` and `mute` now say: a band coming in or going out fades over 20 ms
        (a switch that jumps clicks), or at once when `immediate` (a prepare, a measurement).
        The first call after construction is always immediate. */
    void followSoloAndMute (bool immediate);
    /** Sets the length of those fades for the rate the processor runs at. */
    void setRampRate (float rate);
    /** Whether `solo` and `mute` let band `band` be heard. */
    bool bandHeard (int band) const;
    float sampleRate = 44100.0f;
    float midState = 0.0f, highState = 0.0f, lowState = 0.0f;
    OnePoleLowpass highFilter, midFilter, lowFilter;
    float lowCrossover = 121.25732f;
    float midCrossover = 735.16687f;
    float highCrossover = 5119.998f;
    QORBSaturation saturators[4];

private:
    template <int numChannels>
    static void processChunk (QORBProcessorSample* const* processors, float* const* samples, int n);
    void sumBands (float* samples, int n);
    bool bandFading() const;

    // How much of each shaped band is heard: 0 or 1 at rest, between them while a solo or a mute
    // fades. Both paths step them once per sample in band order, so they stay equal.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> heard[4];
    bool heardFollowed = false;

    static constexpr int chunk = QORBSaturation::maximumBlock;
    alignas (64) float bandBuffers[4][chunk] {};
};

/** Left, right and the calibration processor that only the gain compensation runs. */
class QORBProcessorSampleStereo
{
public:
    QORBProcessorSampleStereo();

    /** New filter coefficients for the left and right processors; the calibration
        processor stays at 44.1 kHz and no shaper is touched. */
    void reset (float sampleRate);

    QORBProcessorSample processors[3];
};
