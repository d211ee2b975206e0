#include "QORBProcessorSample.h"

#include <algorithm>
#include <cmath>

void OnePoleLowpass::setCutoff (float hz, float sampleRate)
{
    cutoff = hz;
    // At 44.1 kHz a cutoff of 735.17 Hz gives a pole of about 0.9006 and an input gain of about
    // 0.0994. The two add up to 1, so a constant signal passes at unity gain.
    const auto p = std::exp (-6.2831854820251465 * (double) hz / (double) sampleRate);
    pole = (float) p;
    inputGain = (float) (1.0 - p);
    feedback = (float) -p;
}

namespace
{
// One sample through the split: the one-pole crossovers and the four bands they leave.
inline void split (float x, const OnePoleLowpass& midFilter, const OnePoleLowpass& lowFilter, const OnePoleLowpass& highFilter,
                   float& midState, float& lowState, float& highState, float (&bands)[4])
{
    const auto m = midFilter.step (x, midState);
    const auto l = lowFilter.step (m, lowState);
    const auto h = x - m;
    const auto t = highFilter.step (h, highState);
    bands[0] = l;
    bands[1] = m - l;
    bands[2] = t;
    bands[3] = h - t;
}
} // namespace

QORBProcessorSample::QORBProcessorSample()
{
    updateFilters();
    setRampRate (sampleRate);
}

void QORBProcessorSample::setRampRate (float rate)
{
    for (auto& h : heard)
        h.reset ((double) rate, 0.02);
    for (auto& g : crossoverGlides)
        g.reset ((double) rate, 0.02);
    updateFilters();
    // As many samples as a solo's fade.
    modeFadeLength = (int) std::floor (0.02 * (double) rate);
    for (int b = 0; b < 4; ++b)
        if (modeFading (b) || modeWaiting[b])
            setMode (b, modeOf (b), false);
}

bool QORBProcessorSample::bandHeard (int band) const
{
    // Mute wins over solo, yet a muted band's solo still counts: with only band 1 soloed and also
    // muted, all four bands are silent.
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
        // Retargeting in mid-fade starts from the value reached so far and takes the full ramp
        // length again, so reversing a switch quickly makes no jump.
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
    for (auto& s : outgoing)
        s.clearState();
}

void QORBProcessorSample::setFilters (float l, float m, float h, bool onlyMoved)
{
    const auto r = sampleRate;
    // The clamps keep the split ordered whatever the user asks for.
    const float cutoffs[3] = { std::max (m, std::min (r, h)), std::max (l, std::min (h, std::min (r, m))), std::min (m, std::min (r, l)) };
    OnePoleLowpass* filters[3] = { &highFilter, &midFilter, &lowFilter };
    for (int k = 0; k < 3; ++k)
        if (! onlyMoved || cutoffs[k] != filters[k]->cutoff)
            filters[k]->setCutoff (cutoffs[k], r);
}

void QORBProcessorSample::updateFilters()
{
    const float hz[3] = { lowCrossover, midCrossover, highCrossover };
    for (int k = 0; k < 3; ++k)
        crossoverGlides[k].setCurrentAndTargetValue (hz[k]);
    setFilters (hz[0], hz[1], hz[2], false);
}

void QORBProcessorSample::glideCrossovers()
{
    const float hz[3] = { lowCrossover, midCrossover, highCrossover };
    for (int k = 0; k < 3; ++k)
    {
        auto& glide = crossoverGlides[k];
        // In octaves, so both ends must lie above 0 Hz; anything else is taken at once.
        const auto from = glide.getCurrentValue();
        if (from > 0.0f && hz[k] > 0.0f && std::isfinite (from) && std::isfinite (hz[k]))
            glide.setTargetValue (hz[k]);
        else
            glide.setCurrentAndTargetValue (hz[k]);
    }
    if (! crossoversGliding())
        setFilters (crossoverGlides[0].getCurrentValue(), crossoverGlides[1].getCurrentValue(), crossoverGlides[2].getCurrentValue(), false);
}

bool QORBProcessorSample::crossoversGliding() const
{
    return crossoverGlides[0].isSmoothing() || crossoverGlides[1].isSmoothing() || crossoverGlides[2].isSmoothing();
}

void QORBProcessorSample::stepCrossoverGlide()
{
    // Every sample: a split that moves in steps zips. The last step lands exactly on the
    // targets, so the filters end as `updateFilters` sets them. A filter whose cutoff stays
    // (its crossover does not move, or a clamp holds it) keeps its coefficients.
    const auto l = crossoverGlides[0].getNextValue();
    const auto m = crossoverGlides[1].getNextValue();
    const auto h = crossoverGlides[2].getNextValue();
    setFilters (l, m, h, true);
}

int QORBProcessorSample::modeOf (int band) const
{
    return modeWaiting[band] ? waitingMode[band] : saturators[band].mode;
}

void QORBProcessorSample::setMode (int band, int mode, bool fade)
{
    if (! fade || modeFadeLength < 2)
    {
        fadePosition[band] = -1;
        modeWaiting[band] = false;
        anyModeFading = modeFading (0) || modeFading (1) || modeFading (2) || modeFading (3);
        anyModeWaiting = modeWaiting[0] || modeWaiting[1] || modeWaiting[2] || modeWaiting[3];
        if (saturators[band].mode != mode)
            saturators[band].setMode (mode);
        return;
    }
    if (modeFading (band))
    {
        // Back to the mode the band fades to, nothing waits any more.
        modeWaiting[band] = mode != saturators[band].mode;
        waitingMode[band] = mode;
        anyModeWaiting = modeWaiting[0] || modeWaiting[1] || modeWaiting[2] || modeWaiting[3];
        return;
    }
    // A fade that has just ended can leave its waiting change not yet begun: this one replaces it.
    modeWaiting[band] = false;
    anyModeWaiting = modeWaiting[0] || modeWaiting[1] || modeWaiting[2] || modeWaiting[3];
    if (saturators[band].mode != mode)
        beginModeFade (band, mode);
}

void QORBProcessorSample::beginModeFade (int band, int mode)
{
    // The old mode plays on from its own state in a copy; the band's shaper jumps, exactly as it
    // would without a fade, so once the fade is over nothing of it remains.
    outgoing[band] = saturators[band];
    saturators[band].setMode (mode);
    fadePosition[band] = 0;
    anyModeFading = true;
}

void QORBProcessorSample::startWaitingModeFades()
{
    for (int b = 0; b < 4; ++b)
    {
        if (! modeWaiting[b] || modeFading (b))
            continue;
        modeWaiting[b] = false;
        if (waitingMode[b] != saturators[b].mode)
            beginModeFade (b, waitingMode[b]);
    }
    anyModeWaiting = modeWaiting[0] || modeWaiting[1] || modeWaiting[2] || modeWaiting[3];
}

float QORBProcessorSample::modeFadeStep (int band, float from, float to)
{
    auto& position = fadePosition[band];
    if (++position >= modeFadeLength)
    {
        // The last sample is the new mode's own.
        position = -1;
        anyModeFading = modeFading (0) || modeFading (1) || modeFading (2) || modeFading (3);
        return to;
    }
    // An S-curve: the weights leave 0 and reach 1 without a corner, where two very different
    // modes would otherwise bend the sum.
    const auto t = (float) position / (float) modeFadeLength;
    return from + (to - from) * (t * t * (3.0f - 2.0f * t));
}

int QORBProcessorSample::chunkLength (int n) const
{
    if (anyModeWaiting)
        for (int b = 0; b < 4; ++b)
            if (modeWaiting[b] && modeFading (b))
                n = std::min (n, modeFadeLength - fadePosition[b]);
    return n;
}

void QORBProcessorSample::setCrossover (Crossover which, float hz)
{
    (which == Crossover::low ? lowCrossover : which == Crossover::mid ? midCrossover : highCrossover) = hz;
    // Each clamp reads the neighbouring crossovers, so one change can move more than one filter.
    updateFilters();
}

void QORBProcessorSample::setCurve (float v)
{
    // The cast drops the fraction: 1.9 selects curve 1.
    const auto c = (int) v;
    for (auto& s : saturators)
        s.setCurve (c);
}

float QORBProcessorSample::process (float x)
{
    if (crossoversGliding())
        stepCrossoverGlide();
    if (anyModeWaiting)
        startWaitingModeFades();

    float bands[4];
    split (x, midFilter, lowFilter, highFilter, midState, lowState, highState, bands);

    float shaped[4];
    for (int i = 0; i < 4; ++i)
        shaped[i] = saturators[i].process (bands[i]);
    if (anyModeFading)
        for (int i = 0; i < 4; ++i)
            if (modeFading (i))
                shaped[i] = modeFadeStep (i, outgoing[i].process (bands[i]), shaped[i]);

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
    for (int done = 0; done < n;)
    {
        const auto length = chunkLength (std::min (chunk, n - done));
        float* const buffers[] = { samples + done };
        processChunk<1> (processors, buffers, length);
        done += length;
    }
}

void QORBProcessorSample::processBlocks (QORBProcessorSample& left, float* leftSamples, QORBProcessorSample& right,
                                         float* rightSamples, int n)
{
    QORBProcessorSample* const processors[] = { &left, &right };
    for (int done = 0; done < n;)
    {
        const auto length = right.chunkLength (left.chunkLength (std::min (chunk, n - done)));
        float* const buffers[] = { leftSamples + done, rightSamples + done };
        processChunk<2> (processors, buffers, length);
        done += length;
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
    bool gliding = false;
    for (int c = 0; c < numChannels; ++c)
    {
        auto& p = *processors[c];
        if (p.anyModeWaiting)
            p.startWaitingModeFades();
        gliding = gliding || p.crossoversGliding();
        mid[c] = p.midState;
        low[c] = p.lowState;
        high[c] = p.highState;
        midFilter[c] = p.midFilter;
        lowFilter[c] = p.lowFilter;
        highFilter[c] = p.highFilter;
        for (int b = 0; b < 4; ++b)
            bands[c][b] = processors[c]->bandBuffers[b];
    }
    const auto splitSample = [&] (int c, int i) {
        float out[4];
        split (samples[c][i], midFilter[c], lowFilter[c], highFilter[c], mid[c], low[c], high[c], out);
        for (int b = 0; b < 4; ++b)
            bands[c][b][i] = out[b];
    };
    if (! gliding)
    {
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < numChannels; ++c)
                splitSample (c, i);
    }
    else
    {
        // A crossover glides: new coefficients every sample, as per sample (rare and short).
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < numChannels; ++c)
            {
                if (auto& p = *processors[c]; p.crossoversGliding())
                {
                    p.stepCrossoverGlide();
                    midFilter[c] = p.midFilter;
                    lowFilter[c] = p.lowFilter;
                    highFilter[c] = p.highFilter;
                }
                splitSample (c, i);
            }
    }
    for (int c = 0; c < numChannels; ++c)
    {
        auto& p = *processors[c];
        p.midState = mid[c];
        p.lowState = low[c];
        p.highState = high[c];
    }

    // Muted and unsoloed bands are shaped too, so their ramps and filters stay current. A band
    // that fades from one mode to another shapes its band with both. The recursive steps of every
    // shaper of every channel run together, in two batches: those inside the characters, then
    // the DC blockers that end them.
    QORBSaturation::RecursionBatch batch;
    for (int c = 0; c < numChannels; ++c)
    {
        auto& p = *processors[c];
        for (int b = 0; b < 4; ++b)
        {
            p.saturators[b].beginBlock (p.bandBuffers[b], n);
            p.saturators[b].addInnerRecursions (batch);
            if (p.modeFading (b))
            {
                p.outgoing[b].beginBlock (p.bandBuffers[b], n);
                p.outgoing[b].addInnerRecursions (batch);
            }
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
            if (p.modeFading (b))
            {
                p.outgoing[b].continueBlock (p.bandBuffers[b]);
                p.outgoing[b].addWetRecursions (batch);
            }
        }
    }
    batch.run (n);

    for (int c = 0; c < numChannels; ++c)
    {
        auto& p = *processors[c];
        for (int b = 0; b < 4; ++b)
        {
            auto* band = p.bandBuffers[b];
            if (! p.modeFading (b))
            {
                p.saturators[b].finishBlock (band, band);
                continue;
            }
            // The band's input stays in place until both shapers are done with it.
            auto* from = p.outgoingBuffers[b];
            p.outgoing[b].finishBlock (band, from);
            p.saturators[b].finishBlock (band, band);
            for (int i = 0; i < n && p.modeFading (b); ++i)
                band[i] = p.modeFadeStep (b, from[i], band[i]);
        }
        p.sumBands (samples[c], n);
    }
}

void QORBProcessorSample::sumBands (float* samples, int n)
{
    // The switches are read once per chunk here, but once per sample in `process`.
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

    // Silent bands are left out of the list: with bands 0 and 2 heard it holds those two buffers
    // and `numHeard` is 2.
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
        processors[i].setRampRate (sampleRate);
        // The shapers' DC blockers, limiter envelopes and ramps keep their times in seconds and
        // frequencies in Hz at whatever rate they run: oversampling must not change the tone.
        for (auto& s : processors[i].saturators)
            s.reset (sampleRate);
    }
}
