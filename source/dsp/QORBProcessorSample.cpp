#include "QORBProcessorSample.h"

#include <cmath>

void OnePoleLowpass::setCutoff (float hz, float sampleRate)
{
    cutoff = hz;
    const auto p = std::exp (-6.2831854820251465 * (double) hz / (double) sampleRate);
    pole = (float) p;
    inputGain = (float) (1.0 - p);
    feedback = (float) -p;
}

QORBProcessorSample::QORBProcessorSample()
{
    updateFilters();
}

void QORBProcessorSample::clearState()
{
    midState = highState = lowState = 0.0f;
    for (auto& s : saturators)
    {
        s.dcBlockerA.previousInput = s.dcBlockerA.previousOutput = 0.0f;
        s.dcBlockerB.previousInput = s.dcBlockerB.previousOutput = 0.0f;
        s.dcBlockerWet.previousInput = s.dcBlockerWet.previousOutput = 0.0f;
        s.limiterEnvelope = 0.0f;
    }
}

void QORBProcessorSample::updateFilters()
{
    const auto l = lowCrossover, m = midCrossover, h = highCrossover, r = sampleRate;
    // The clamps keep the split ordered whatever the user asks for.
    highFilter.setCutoff (std::max (m, std::min (r, h)), r);
    midFilter.setCutoff (std::max (l, std::min (h, std::min (r, m))), r);
    lowFilter.setCutoff (std::min (m, std::min (r, l)), r);
}

void QORBProcessorSample::setCrossover (Crossover which, float hz)
{
    (which == Crossover::low ? lowCrossover : which == Crossover::mid ? midCrossover : highCrossover) = hz;
    updateFilters();
}

void QORBProcessorSample::setCurve (float v)
{
    const auto c = (int) v;
    for (auto& s : saturators)
        s.setCurve (c);
}

float QORBProcessorSample::process (float x)
{
    const auto m = midFilter.step (x, midState);
    const auto l = lowFilter.step (m, lowState);
    const auto h = x - m;
    const auto t = highFilter.step (h, highState);
    const float bands[4] = { l, m - l, t, h - t };

    float shaped[4];
    for (int i = 0; i < 4; ++i)
        shaped[i] = saturators[i].process (bands[i]);

    const auto anySolo = solo[0] || solo[1] || solo[2] || solo[3];
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i)
        if (! mute[i] && (! anySolo || solo[i]))
            sum += shaped[i];
    return sum;
}

QORBProcessorSampleStereo::QORBProcessorSampleStereo()
{
    processors[2].sampleRate = 44100.0f;
    processors[2].updateFilters();
}

void QORBProcessorSampleStereo::reset (float sampleRate)
{
    for (int i = 0; i < 2; ++i)
    {
        processors[i].sampleRate = sampleRate;
        processors[i].updateFilters();
        // The shapers' DC blockers, limiter envelopes and ramps keep their times in seconds and
        // frequencies in Hz at whatever rate they run: oversampling must not change the tone.
        for (auto& s : processors[i].saturators)
            s.reset (sampleRate);
    }
}
