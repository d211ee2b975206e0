#pragma once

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
    void updateCoefficients();
    float coefficientFor (float milliseconds) const;
};
} // namespace ModellingDSP::IronvaleDSP
