#include "AnalogEnvelopeFollower.h"

#include <algorithm>
#include <cmath>

namespace ModellingDSP::IronvaleDSP
{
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
    release = (float) ((double) release + (double) modulation * (double) modulationScale * 0.001);
    step (input, release);
    return power == 1.0f ? envelope : std::pow (envelope, power);
}
} // namespace ModellingDSP::IronvaleDSP
