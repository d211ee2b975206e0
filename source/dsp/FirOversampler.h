#pragma once

#include <memory>
#include <vector>

#include <juce_dsp/juce_dsp.h>

namespace ModellingDSP::IronvaleDSP
{
/** Oversampling by 2, 4, 8 or 16 with cascaded equiripple half-band FIR stages: the framework's
    design (the same coefficients and latency as `juce::dsp::Oversampling` with
    `filterHalfBandFIREquiripple` stages and no integer-latency delay, the same output to within
    float rounding). Each channel's even-phase input is kept as one line (history, then the
    block), so the folded half-band sums of a whole block are computed in vector lanes, many
    outputs at once, instead of moving the history along for every sample. */
class FirOversampler
{
public:
    explicit FirOversampler (size_t numChannels);
    ~FirOversampler();

    /** Adds a 2x stage designed as the framework designs it. Not for the audio thread. */
    void addOversamplingStage (float normalisedTransitionWidthUp, float stopbandAmplitudedBUp,
                               float normalisedTransitionWidthDown, float stopbandAmplitudedBDown);

    /** Allocates the stage buffers for blocks of up to `maximumNumberOfSamplesBeforeOversampling`
        and clears the stages in use. */
    void initProcessing (size_t maximumNumberOfSamplesBeforeOversampling);

    /** Clears the history of the stages in use; allocation-free. */
    void reset() noexcept;

    /** Upsamples the block through every stage; the result lives in the last stage's buffer. */
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& inputBlock) noexcept;

    /** Downsamples the last stage's buffer (processed in place) back into `outputBlock`. */
    void processSamplesDown (juce::dsp::AudioBlock<float>& outputBlock) noexcept;

    /** Runs only the first `count` stages from now on (oversampling by 2^count, at most every
        stage added): a chain built for the largest factor serves every smaller one, so one set
        of buffers does for all. Allocation-free; the stages' state is kept, so reset after. */
    void useStages (size_t count) noexcept;

    /** Delays the chain's output by the fraction of a host sample its stages fall short of a
        whole number of samples (the stages beyond the second leave quarters and eighths), so
        that a host aligning the output by the reported latency finds it exactly in time with the
        input. The delay runs at the highest rate, inside the last downsampler. Off by default:
        the framework's latencies. Takes effect at once; reset after. */
    void alignToWholeSamples (bool shouldAlign) noexcept;

    /** Latency at the host rate, in samples, of the stages in use: fractional unless aligned. */
    float getLatencyInSamples() const noexcept { return latencyOfStages (stagesInUse); }
    /** Latency of the first `count` stages. */
    float latencyOfStages (size_t count) const noexcept;

    size_t getOversamplingFactor() const noexcept { return (size_t) 1 << stagesInUse; }

    /** The last stage in use, to tell one factor from another (null with none in use). */
    const void* lastStageInUse() const noexcept { return stagesInUse == 0 ? nullptr : stages[stagesInUse - 1].get(); }

private:
    struct Stage;
    /** The stages' own latency, without the alignment. */
    double unalignedLatency (size_t count) const noexcept;

    const size_t numChannels;
    std::vector<std::unique_ptr<Stage>> stages;
    size_t stagesInUse = 0;
    bool aligning = false;
    juce::HeapBlock<float> storage; // every stage's lines and buffers
};
} // namespace ModellingDSP::IronvaleDSP
