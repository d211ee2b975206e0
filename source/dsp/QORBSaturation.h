#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "SaturationModes.h"
#include "ShaperKernels.h"

/** One band's waveshaper: twenty saturation characters, a drive with three response curves,
    wet/dry mix and an on/off switch. Drive, mix and on/off ramp linearly so edits never click. */
class QORBSaturation
{
public:
    QORBSaturation();

    struct DcBlocker
    {
        float previousInput = 0.0f, previousOutput = 0.0f, coefficient = 0.0f;

        /** One step: y = x - x[-1] + R y[-1]. */
        float step (float in)
        {
            const auto out = in - previousInput + coefficient * previousOutput;
            previousInput = in;
            previousOutput = out;
            return out;
        }
    };

    /** The recursive steps of several shapers' blocks, run together: each is a serial chain
        bound by its latency, so interleaving independent chains keeps the processor busy. */
    class RecursionBatch
    {
    public:
        void addDcBlocker (DcBlocker& state, float* samples);
        /** e = input * level - feedback * e, written for every sample. */
        void addEnvelope (float& state, float input, float feedback, const float* level, float* envelope);
        void run (int n);

    private:
        struct DcJob { DcBlocker* state; float* samples; };
        struct EnvelopeJob { float* state; float input, feedback; const float* level; float* envelope; };
        // Two channels of four bands, each band with a second shaper while it fades.
        DcJob dcJobs[32];
        EnvelopeJob envelopeJobs[16];
        int numDcJobs = 0, numEnvelopeJobs = 0;
    };

    static constexpr int maximumBlock = 128; // a multiple of the widest vector

    void reset (float newSampleRate);
    /** The per-sample shaper: the reference the block path is held to. */
    float process (float x);

    /** The same for n <= maximumBlock samples at once, the arithmetic in vector lanes. `x` and
        `out` may be the same buffer and must hold `qorbkernels::paddedLength (n)` floats. */
    void processBlock (const float* x, float* out, int n);
    float classicSaturations (float x, int type);

    /** `processBlock` in steps, so the owner can run the recursive steps of all its shapers
        together, in two batches: ramps and the arithmetic before any recursive step; the
        recursive steps inside the characters (an asymmetric pair's two DC blockers, a limiter's
        envelope), added to the first batch; the arithmetic after them; the DC blocker every
        character ends with, added to the second batch; the mix. The owner runs each batch once
        all its shapers have added to it. `x` must stay unchanged throughout. */
    void beginBlock (const float* x, int n);
    void addInnerRecursions (RecursionBatch& batch);
    void continueBlock (const float* x);
    void addWetRecursions (RecursionBatch& batch);
    void finishBlock (const float* x, float* out);

    /** The instruction set's kernels; tests and benchmarks may pick another supported one. */
    const qorbkernels::Kernels* kernels = &qorbkernels::kernels();

    void setDriveAmount (float k);
    void setCurve (int c);
    void setMix (float m);
    void setBandOn (bool on);
    void setMode (int m);

    /** Jumps drive, mix and on/off to their targets without a ramp. */
    void skipRamps();

    /** Forgets the signal history: DC blockers and limiter envelope. */
    void clearState();


    /** The envelope limiter's gain ratio for z = level - sqrt(envelope): tanh |z| / (tanh(1) |z|),
        1 / tanh(1) at z = 0, falling smoothly on either side. */
    static double limiterRatio (float z);

    float limiterRate = 125.0f;
    float driveAmount = 0.0f;
    int curve = 0;
    float limiterFeedback = 0.0f; // -a
    float limiterInput = 0.0f;    // 1 - a
    float limiterEnvelope = 0.0f;
    DcBlocker dcBlockerA, dcBlockerB, dcBlockerWet;
    int mode = 0;
    qorbmodes::Family family = qorbmodes::Family::classic; // of `mode`, looked up when it is set
    float currentDrive = 1.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> drive { 2.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mix { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bandOn { 1.0f };
    float sampleRate = 44100.0f;

private:
    void updateLimiterCoefficients();
    float driveTarget() const;
    float asymmetricPair (float x, float d, float g);
    float envelopeLimiter (float x, float d, float g);
    float quantiser (float x, float d);
    /** A ramp's values for the block in progress. A steady value stays written from one block
        to the next, so a ramp at rest costs nothing to fill. */
    struct RampBuffer
    {
        alignas (64) float values[maximumBlock] {};
        float steadyValue = 0.0f;
        int steadyLength = 0; // values[0 .. steadyLength) hold steadyValue
    };
    static void fillRamp (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& ramp, RampBuffer& buffer, int n);
    /** The drive normaliser (qorbmodes::driveNormaliser) of each of the block's drive values
        (the padding too), as the per-sample shaper takes it; a steady drive's stays written. */
    void fillNormaliser (int n);
    static float tube (float x);
    static float transistor (float x);
    static float quotient (const qorbmodes::Quotient& q, float x);
    /** The classic shaper of a mode whose curve is a quotient, from u = d c on. */
    float quotientShape (float u, float g) const;

    // Work space of the block in progress.
    int blockLength = 0;
    bool blockPerSample = false; // a mode outside the table: the per-sample path keeps its meaning
    RampBuffer rampDrive, rampMix, rampOn, normaliser;
    alignas (64) float wetBuffer[maximumBlock] {}, firstBuffer[maximumBlock] {}, secondBuffer[maximumBlock] {};
};
