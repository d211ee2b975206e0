/*
 * Turns a signal into a smoothed level, one sample at a time. Times in milliseconds become
 * per-sample coefficients, recomputed whenever the times or the rate are set. The two-signal
 * metering path copies both followers' state into locals, runs them side by side and writes it
 * back; if either uses another mode, both take the ordinary step.
 */
#include "AnalogEnvelopeFollower.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ModellingDSP::IronvaleDSP
{
// The share of the distance to the level that is left after each sample. With the default time
// constant of -2, 5 ms at 44100 Hz is 220.5 samples, so the result is exp(-2 / 220.5), about
// 0.991.
float AnalogEnvelopeFollower::coefficientFor (float milliseconds) const
{
    return std::exp (timeConstant / (milliseconds * sampleRate * 0.001f));
}

void AnalogEnvelopeFollower::updateCoefficients()
{
    attackCoefficient = coefficientFor (attackMs);
    releaseCoefficient = coefficientFor (releaseMs);
    holdSamples = (int) ((double) holdMs * 0.001 * (double) sampleRate);
    rmsCoefficient = 1.0f - std::exp (-628.31854f / sampleRate);
}

void AnalogEnvelopeFollower::setTimes (float newAttackMs, float newReleaseMs, float newHoldMs)
{
    attackMs = newAttackMs;
    releaseMs = newReleaseMs;
    holdMs = newHoldMs;
    updateCoefficients();
}

void AnalogEnvelopeFollower::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;
    updateCoefficients();
    envelope = 0.0f;
    meanSquare = 0.0f;
    holdCounter = 0;
}

float AnalogEnvelopeFollower::processSingleSample (float input, float power, float modulation, float modulationScale)
{
    auto release = releaseOverride > 0.0f ? releaseOverride : releaseCoefficient;
    // Modulation shifts the coefficient itself, not the time: 0.5 at a scale of 1 adds 0.0005.
    release = (float) ((double) release + (double) modulation * (double) modulationScale * 0.001);
    step (input, release);
    return power == 1.0f ? envelope : std::pow (envelope, power);
}
namespace
{
// b when c is false, a when true, chosen bit by bit rather than by a jump.
inline float select (bool c, float a, float b)
{
    std::uint32_t ua, ub;
    std::memcpy (&ua, &a, sizeof ua);
    std::memcpy (&ub, &b, sizeof ub);
    // True gives 0 - 1, which wraps to all ones and keeps a; false gives zero and keeps b.
    const auto mask = 0u - (std::uint32_t) c;
    const auto r = (ua & mask) | (ub & ~mask);
    float out;
    std::memcpy (&out, &r, sizeof out);
    return out;
}

struct PeakChain
{
    float envelope, attack, release;
    int hold, holdSamples;

    explicit PeakChain (const AnalogEnvelopeFollower& f, float releaseCoefficient)
        : envelope (f.envelope), attack (f.attackCoefficient), release (releaseCoefficient), hold (f.holdCounter),
          holdSamples (f.holdSamples)
    {
    }

    // The plain peak follower's step, the same arithmetic as the branching one.
    void step (float input)
    {
        const auto level = std::abs (input);
        const auto rising = level > envelope;
        const auto moves = rising || hold <= 0;
        const auto next = (envelope - level) * select (rising, attack, release) + level;
        envelope = select (moves, next, envelope);
        // Updated last, because the test above needs the count from before this sample: with
        // holdSamples at 2, the envelope stays for two non-rising samples and may fall on the
        // third.
        hold = rising ? holdSamples : hold - (hold > 0 ? 1 : 0);
    }
};
} // namespace

void AnalogEnvelopeFollower::meterSteps (AnalogEnvelopeFollower& a, const float* inputA, AnalogEnvelopeFollower& b,
                                         const float* inputB, size_t n)
{
    if (! a.isPlainPeakFollower() || ! b.isPlainPeakFollower())
    {
        for (size_t i = 0; i < n; ++i)
        {
            a.meterStep (inputA[i]);
            b.meterStep (inputB[i]);
        }
        return;
    }

    PeakChain chainA (a, a.releaseOverride > 0.0f ? a.releaseOverride : a.releaseCoefficient);
    PeakChain chainB (b, b.releaseOverride > 0.0f ? b.releaseOverride : b.releaseCoefficient);
    for (size_t i = 0; i < n; ++i)
    {
        chainA.step (inputA[i]);
        chainB.step (inputB[i]);
    }
    // A plain peak step changes only the envelope and the hold count, so nothing else is copied
    // back.
    a.envelope = chainA.envelope;
    a.holdCounter = chainA.hold;
    b.envelope = chainB.envelope;
    b.holdCounter = chainB.hold;
}
} // namespace ModellingDSP::IronvaleDSP
