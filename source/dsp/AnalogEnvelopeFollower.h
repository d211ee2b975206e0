#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace ModellingDSP::IronvaleDSP
{
/** Level follower with attack, hold and release; peak, RMS or signed detection. */
class AnalogEnvelopeFollower
{
public:
    /** Times in milliseconds; recomputes the coefficients for the current rate. */
    void setTimes (float newAttackMs, float newReleaseMs, float newHoldMs);

    /** New rate: coefficients recomputed and the envelope and RMS state cleared. */
    void prepare (float newSampleRate);

    float processSingleSample (float input, float power, float modulation, float modulationScale);

    /** The meters' step: `processSingleSample (input, 1, 0, 1)`. */
    float meterStep (float input)
    {
        // No modulation: the release coefficient is used as it stands.
        step (input, releaseOverride > 0.0f ? releaseOverride : releaseCoefficient);
        return envelope;
    }

    /** `meterStep` over two signals at once, `a` following `inputA` and `b` following `inputB`,
        n samples each. The two chains run side by side, and the peak followers' steps take no
        branches: on program material attack and release alternate at random, and mispredicted
        jumps would cost more than the arithmetic. */
    static void meterSteps (AnalogEnvelopeFollower& a, const float* inputA, AnalogEnvelopeFollower& b,
                            const float* inputB, size_t n);

    bool invert = false;
    float releaseOverride = -1.0f;
    bool linearRelease = false;
    float envelope = 0.0f;
    int detector = 0;
    float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
    float attackMs = 5.0f, holdMs = 0.0f, releaseMs = 200.0f;
    float sampleRate = 44100.0f;
    float timeConstant = -2.0f;
    int holdSamples = 0, holdCounter = 0;
    float meanSquare = 0.0f, rmsCoefficient = 0.0f;

private:
    bool isPlainPeakFollower() const { return ! invert && ! linearRelease && detector <= 1; }

    void step (float input, float release)
    {
        float level;
        if (detector == 0 || detector == 1)
        {
            level = std::abs (input);
        }
        else if (detector == 2)
        {
            meanSquare += (input * input - meanSquare) * rmsCoefficient;
            level = std::sqrt (meanSquare);
        }
        else
        {
            level = input;
        }

        if (! invert)
        {
            if (level > envelope)
            {
                envelope = (envelope - level) * attackCoefficient + level;
                holdCounter = holdSamples;
            }
            else if (holdCounter > 0)
            {
                --holdCounter;
            }
            else if (linearRelease)
            {
                envelope = (float) std::clamp ((double) envelope - std::abs (1.0 - (double) releaseCoefficient), 0.0, 1.0);
            }
            else
            {
                envelope = (envelope - level) * release + level;
            }
        }
        else
        {
            if (envelope > level)
            {
                envelope = (float) ((double) envelope * attackCoefficient + (double) level * (1.0 - attackCoefficient));
                holdCounter = holdSamples;
            }
            else if (holdCounter > 0)
            {
                --holdCounter;
            }
            else
            {
                envelope = (float) ((double) envelope * release + (double) level * (1.0 - release));
            }
        }
    }

    void updateCoefficients();
    float coefficientFor (float milliseconds) const;
};
} // namespace ModellingDSP::IronvaleDSP
