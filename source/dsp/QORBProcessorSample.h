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
    /** Sets one crossover and moves the split there at once. */
    void setCrossover (Crossover which, float hz);
    /** Moves the split to lowCrossover, midCrossover and highCrossover at once. */
    void updateFilters();
    /** Moves the split to lowCrossover, midCrossover and highCrossover gliding over 20 ms, evenly
        in octaves (a split that jumps clicks); from where it is when an earlier glide still runs. */
    void glideCrossovers();
    bool crossoversGliding() const;

    /** Sets a band's mode: at once, or (`fade`) crossfading over 20 ms from the old mode's output
        to the new one's (a mode that jumps clicks). A change that comes while the band still fades
        waits for that fade to end and then fades in turn, so a band never plays more than two
        modes. Once a fade has ended, the band plays exactly what a jump where it began would. */
    void setMode (int band, int mode, bool fade);
    /** The mode a band plays or, fading, the last one it was given. */
    int modeOf (int band) const;
    bool modeFading (int band) const { return fadePosition[band] >= 0; }
    /** The shaper that plays the mode a band fades out of. It takes the band's drive, mix and
        on/off too, so both sides of a fade play with the same controls. */
    QORBSaturation& fadingOut (int band) { return outgoing[band]; }

    /** Forgets all signal history (filters, DC blockers, limiter envelopes); fades and glides
        in progress go on from silence. */
    void clearState();

    bool solo[4] = { false, false, false, false };
    bool mute[4] = { false, false, false, false };

    /** Takes up what `solo` and `mute` now say: a band coming in or going out fades over 20 ms
        (a switch that jumps clicks), or at once when `immediate` (a prepare, a measurement).
        The first call after construction is always immediate. */
    void followSoloAndMute (bool immediate);
    /** Sets the length of those fades, of mode fades and of crossover glides for the rate the
        processor runs at; fades and glides in progress end. */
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
    /** How many samples the next chunk may hold: it ends where a fade that another change waits
        for ends, so that change starts at a chunk's first sample, as it does per sample. */
    int chunkLength (int n) const;
    void sumBands (float* samples, int n);
    bool bandFading() const;

    /** The filters for these crossovers; `onlyMoved`: only those whose cutoff changes. */
    void setFilters (float low, float mid, float high, bool onlyMoved);
    void stepCrossoverGlide();
    void beginModeFade (int band, int mode);
    void startWaitingModeFades();
    /** One sample of a band's mode fade: from the outgoing mode's output to the incoming one's. */
    float modeFadeStep (int band, float from, float to);

    // The crossovers on their way to lowCrossover, midCrossover and highCrossover, evenly in octaves.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> crossoverGlides[3];

    // Mode fades: the samples of a band's fade played so far (-1: none), and the change that
    // waits for it to end.
    QORBSaturation outgoing[4];
    int fadePosition[4] = { -1, -1, -1, -1 };
    bool modeWaiting[4] = { false, false, false, false };
    int waitingMode[4] = { 0, 0, 0, 0 };
    int modeFadeLength = 882;
    bool anyModeFading = false, anyModeWaiting = false;

    // How much of each shaped band is heard: 0 or 1 at rest, between them while a solo or a mute
    // fades. Both paths step them once per sample in band order, so they stay equal.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> heard[4];
    bool heardFollowed = false;

    static constexpr int chunk = QORBSaturation::maximumBlock;
    alignas (64) float bandBuffers[4][chunk] {};
    alignas (64) float outgoingBuffers[4][chunk] {};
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
