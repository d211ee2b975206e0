#include "QORBProcessorSample.h"

#include <algorithm>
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
    setRampRate (sampleRate);
}

void QORBProcessorSample::setRampRate (float rate)
{
    for (auto& h : heard)
        h.reset ((double) rate, 0.02);
}

bool QORBProcessorSample::bandHeard (int band) const
{
    const auto anySolo = solo[0] || solo[1] || solo[2] || solo[3];
    return ! mute[band] && (! anySolo || solo[band]);
}

bool QORBProcessorSample::bandFading() const
{
    return heard[0].isSmoothing() || heard[1].isSmoothing() || heard[2].isSmoothing() || heard[3].isSmoothing();
}

void QORBProcessorSample::followSoloAndMute (bool immediate)
{
    for (int b = 0; b < 4; ++b)
    {
        const auto target = bandHeard (b) ? 1.0f : 0.0f;
        if (immediate || ! heardFollowed)
            heard[b].setCurrentAndTargetValue (target);
        else if (target != heard[b].getTargetValue())
            heard[b].setTargetValue (target);
    }
    heardFollowed = true;
}

void QORBProcessorSample::clearState()
{
    midState = highState = lowState = 0.0f;
    for (auto& s : saturators)
        s.clearState();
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

    followSoloAndMute (false);
    float sum = 0.0f;
    if (bandFading())
    {
        for (int i = 0; i < 4; ++i)
            sum += shaped[i] * heard[i].getNextValue();
        return sum;
    }
    for (int i = 0; i < 4; ++i)
        if (bandHeard (i))
            sum += shaped[i];
    return sum;
}

void QORBProcessorSample::processBlock (float* samples, int n)
{
    QORBProcessorSample* const processors[] = { this };
    for (int done = 0; done < n; done += chunk)
    {
        float* const buffers[] = { samples + done };
        processChunk<1> (processors, buffers, std::min (chunk, n - done));
    }
}

void QORBProcessorSample::processBlocks (QORBProcessorSample& left, float* leftSamples, QORBProcessorSample& right,
                                         float* rightSamples, int n)
{
    QORBProcessorSample* const processors[] = { &left, &right };
    for (int done = 0; done < n; done += chunk)
    {
        float* const buffers[] = { leftSamples + done, rightSamples + done };
        processChunk<2> (processors, buffers, std::min (chunk, n - done));
    }
}

template <int numChannels>
void QORBProcessorSample::processChunk (QORBProcessorSample* const* processors, float* const* samples, int n)
{
    // The split is recursive: sample by sample, the same steps as per sample, the channels'
    // chains side by side (held in locals, so no store to a band buffer can stall them).
    constexpr auto lanes = static_cast<size_t> (numChannels);
    float mid[lanes], low[lanes], high[lanes];
    OnePoleLowpass midFilter[lanes], lowFilter[lanes], highFilter[lanes];
    float* bands[lanes][4];
    for (int c = 0; c < numChannels; ++c)
    {
        const auto& p = *processors[c];
        mid[c] = p.midState;
        low[c] = p.lowState;
        high[c] = p.highState;
        midFilter[c] = p.midFilter;
        lowFilter[c] = p.lowFilter;
        highFilter[c] = p.highFilter;
        for (int b = 0; b < 4; ++b)
            bands[c][b] = processors[c]->bandBuffers[b];
    }
    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            const auto x = samples[c][i];
            const auto m = midFilter[c].step (x, mid[c]);
            const auto l = lowFilter[c].step (m, low[c]);
            const auto h = x - m;
            const auto t = highFilter[c].step (h, high[c]);
            bands[c][0][i] = l;
            bands[c][1][i] = m - l;
            bands[c][2][i] = t;
            bands[c][3][i] = h - t;
        }
    }
    for (int c = 0; c < numChannels; ++c)
    {
        auto& p = *processors[c];
        p.midState = mid[c];
        p.lowState = low[c];
        p.highState = high[c];
    }

    // Muted and unsoloed bands are shaped too, so their ramps and filters stay current. The
    // recursive steps of every shaper of every channel run together, in two batches: those
    // inside the characters, then the DC blockers that end them.
    QORBSaturation::RecursionBatch batch;
    for (int c = 0; c < numChannels; ++c)
    {
        auto& p = *processors[c];
        for (int b = 0; b < 4; ++b)
        {
            p.saturators[b].beginBlock (p.bandBuffers[b], n);
            p.saturators[b].addInnerRecursions (batch);
        }
    }
    batch.run (n);
    for (int c = 0; c < numChannels; ++c)
    {
        auto& p = *processors[c];
        for (int b = 0; b < 4; ++b)
        {
            p.saturators[b].continueBlock (p.bandBuffers[b]);
            p.saturators[b].addWetRecursions (batch);
        }
    }
    batch.run (n);

    for (int c = 0; c < numChannels; ++c)
    {
        auto& p = *processors[c];
        for (int b = 0; b < 4; ++b)
            p.saturators[b].finishBlock (p.bandBuffers[b], p.bandBuffers[b]);
        p.sumBands (samples[c], n);
    }
}

void QORBProcessorSample::sumBands (float* samples, int n)
{
    followSoloAndMute (false);
    if (bandFading())
    {
        // Rare and short: sample by sample, exactly as the per-sample path sums a fade.
        for (int i = 0; i < n; ++i)
        {
            float sum = 0.0f;
            for (int b = 0; b < 4; ++b)
                sum += bandBuffers[b][i] * heard[b].getNextValue();
            samples[i] = sum;
        }
        return;
    }

    const float* heardBands[4];
    int numHeard = 0;
    for (int b = 0; b < 4; ++b)
        if (bandHeard (b))
            heardBands[numHeard++] = bandBuffers[b];

    saturators[0].kernels->sumBands (heardBands, numHeard, samples, (size_t) n);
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
        processors[i].setRampRate (sampleRate);
        // The shapers' DC blockers, limiter envelopes and ramps keep their times in seconds and
        // frequencies in Hz at whatever rate they run: oversampling must not change the tone.
        for (auto& s : processors[i].saturators)
            s.reset (sampleRate);
    }
}
