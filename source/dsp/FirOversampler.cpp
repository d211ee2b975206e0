#include "FirOversampler.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "ShaperKernels.h"

namespace ModellingDSP::IronvaleDSP
{
namespace
{
/** The taps k = 0, 2, 4 ... below the centre, packed: the only ones the convolution reads. */
std::vector<float> evenTapsBelowCentre (const juce::dsp::FIR::Coefficients<float>& c)
{
    const auto centre = (size_t) (c.getFilterOrder() + 1) / 2;
    std::vector<float> taps;
    for (size_t k = 0; k < centre; k += 2)
        taps.push_back (c.getRawCoefficients()[k]);
    return taps;
}
/** A half-band design: the same for every instance and slow to compute, so each is designed
    once per process and copied from then on. Designs are never removed, and only prepared
    stages (never the audio thread) ask for them. */
const juce::dsp::FIR::Coefficients<float>& halfBandDesign (float transitionWidth, float attenuationDecibels)
{
    static std::mutex mutex;
    static std::map<std::pair<float, float>, std::unique_ptr<const juce::dsp::FIR::Coefficients<float>>> designs;
    const std::lock_guard<std::mutex> lock (mutex);
    auto& design = designs[{ transitionWidth, attenuationDecibels }];
    if (design == nullptr)
        design = std::make_unique<const juce::dsp::FIR::Coefficients<float>> (
            *juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, attenuationDecibels));
    return *design;
}
} // namespace

struct FirOversampler::Stage
{
    Stage (size_t channelCount, size_t index, float twUp, float dbUp, float twDown, float dbDown)
        : up (halfBandDesign (twUp, dbUp)),
          down (halfBandDesign (twDown, dbDown)),
          upLength ((size_t) (up.getFilterOrder() + 2) / 2),
          downLength ((size_t) (down.getFilterOrder() + 2) / 2),
          oddDelay ((size_t) down.getFilterOrder() / 4 + 1),
          longestAlignment ((size_t) 1 << index),
          upEven (evenTapsBelowCentre (up)),
          downEven (evenTapsBelowCentre (down)),
          numChannels (channelCount)
    {
        // The half-band designs have 4m + 3 taps: the centre tap sits on an even-phase sample
        // of the upsampler's history and every other odd tap is zero.
        jassert ((up.getFilterOrder() + 1) % 4 == 3 && (down.getFilterOrder() + 1) % 4 == 3);
    }

    double latency() const noexcept { return (double) (up.getFilterOrder() + down.getFilterOrder()) * 0.5; }

    /** Lays out, from `cursor` on, this stage's buffers for up to `inputSamples` samples in
        (upsampling) or out (downsampling) per block, and moves the cursor past them; with a
        null cursor only counts. Each channel's even-phase input is one line: the history, then
        the block, then room for the last vector's reads. */
    size_t place (float* cursor, size_t inputSamples)
    {
        maximumInput = inputSamples;
        const auto padded = qorbkernels::paddedLength (inputSamples);
        size_t used = 0;
        const auto take = [&] (Samples& samples, size_t n) {
            samples = { cursor == nullptr ? nullptr : cursor + used, n };
            used += (n + 15) & ~(size_t) 15; // each piece on a 64-byte boundary
        };
        take (upLine, numChannels * (upLength - 1 + padded));
        take (downLine, numChannels * downStride (padded));
        take (oddLine, numChannels * oddStride (padded));
        take (evenOut, padded);
        take (bufferData, numChannels * 2 * inputSamples);
        if (cursor != nullptr)
        {
            channels.resize (numChannels);
            for (size_t ch = 0; ch < numChannels; ++ch)
                channels[ch] = bufferData.data + ch * 2 * inputSamples;
            buffer = juce::AudioBuffer<float> (channels.data(), (int) numChannels, (int) (2 * inputSamples));
        }
        return used;
    }

    void reset() noexcept
    {
        for (auto* line : { &upLine, &downLine, &oddLine, &evenOut, &bufferData })
            line->clear();
    }

    void processUp (const juce::dsp::AudioBlock<const float>& input) noexcept
    {
        const auto& k = qorbkernels::kernels();
        const auto* fir = up.getRawCoefficients();
        const auto centre = (size_t) up.getFilterOrder() / 2;
        const auto centreSample = (centre + 1) / 2;
        const auto history = upLength - 1;
        const auto n = std::min (input.getNumSamples(), maximumInput);
        for (size_t ch = 0; ch < input.getNumChannels() && ch < numChannels; ++ch)
        {
            auto* out = buffer.getWritePointer ((int) ch);
            const auto* in = input.getChannelPointer (ch);
            auto* line = upLine.data + ch * (history + qorbkernels::paddedLength (maximumInput));
            for (size_t i = 0; i < n; ++i)
                line[history + i] = 2 * in[i];
            k.foldedFir (line, upLength, upEven.data(), upEven.size(), evenOut.data, n);
            for (size_t i = 0; i < n; ++i)
            {
                out[i << 1] = evenOut.data[i];
                out[(i << 1) + 1] = line[i + centreSample] * fir[centre];
            }
            std::copy (line + n, line + n + history, line);
        }
    }

    void processDown (juce::dsp::AudioBlock<float>& output) noexcept
    {
        const auto& k = qorbkernels::kernels();
        const auto* fir = down.getRawCoefficients();
        const auto centre = (size_t) down.getFilterOrder() / 2;
        // The alignment delays both phases alike: the lines just hold that many samples more.
        const auto history = downLength - 1 + alignment;
        const auto delay = oddDelay + alignment;
        const auto n = std::min (output.getNumSamples(), maximumInput);
        const auto padded = qorbkernels::paddedLength (maximumInput);
        for (size_t ch = 0; ch < output.getNumChannels() && ch < numChannels; ++ch)
        {
            const auto* in = buffer.getReadPointer ((int) ch);
            auto* out = output.getChannelPointer (ch);
            auto* line = downLine.data + ch * downStride (padded);
            // The odd phase only passes the centre tap, a plain delay.
            auto* odd = oddLine.data + ch * oddStride (padded);
            for (size_t i = 0; i < n; ++i)
            {
                line[history + i] = in[i << 1];
                odd[delay + i] = in[(i << 1) + 1];
            }
            k.foldedFir (line, downLength, downEven.data(), downEven.size(), evenOut.data, n);
            for (size_t i = 0; i < n; ++i)
                out[i] = evenOut.data[i] + odd[i] * fir[centre];
            std::copy (line + n, line + n + history, line);
            std::copy (odd + n, odd + n + delay, odd);
        }
    }

    // Room per channel for the longest alignment: the window (or the odd phase's delay), the
    // alignment, the block and the last vector's reads.
    size_t downStride (size_t padded) const noexcept { return downLength - 1 + longestAlignment + padded; }
    size_t oddStride (size_t padded) const noexcept { return oddDelay + longestAlignment + padded; }

    juce::dsp::FIR::Coefficients<float> up, down;
    size_t upLength, downLength; // even-phase windows: (taps + 1) / 2 samples
    size_t oddDelay;             // the odd phase's delay in samples
    /** A delay of the downsampler's input by 2 x `alignment` samples (`alignment` at its output
        rate), at most `longestAlignment`: what makes the chain's latency whole host samples. */
    size_t alignment = 0, longestAlignment;
    std::vector<float> upEven, downEven;
    size_t numChannels, maximumInput = 0;
    /** A piece of the chain's storage. */
    struct Samples
    {
        float* data = nullptr;
        size_t size = 0;

        void clear() noexcept { std::fill (data, data + size, 0.0f); }
    };
    Samples upLine, downLine, oddLine, evenOut, bufferData;
    std::vector<float*> channels;
    juce::AudioBuffer<float> buffer; // this stage's oversampled signal, in `bufferData`
};

FirOversampler::FirOversampler (size_t channels) : numChannels (channels) {}

FirOversampler::~FirOversampler() = default;

void FirOversampler::addOversamplingStage (float normalisedTransitionWidthUp, float stopbandAmplitudedBUp,
                                           float normalisedTransitionWidthDown, float stopbandAmplitudedBDown)
{
    stages.push_back (std::make_unique<Stage> (numChannels, stages.size(), normalisedTransitionWidthUp, stopbandAmplitudedBUp,
                                               normalisedTransitionWidthDown, stopbandAmplitudedBDown));
    useStages (stages.size());
}

void FirOversampler::alignToWholeSamples (bool shouldAlign) noexcept
{
    aligning = shouldAlign;
    useStages (stagesInUse);
}

void FirOversampler::useStages (size_t count) noexcept
{
    stagesInUse = std::min (count, stages.size());
    for (auto& stage : stages)
        stage->alignment = 0;
    if (stagesInUse == 0 || ! aligning)
        return;

    // Every stage's latency is an even number of samples at its own rate, so the fraction of a
    // host sample the chain falls short of a whole one is an even number of samples at the
    // highest rate: half of that, at the rate below, delays both phases of the last
    // downsampler alike. Free: its lines only grow by that much.
    const auto shortfall = std::ceil (unalignedLatency (stagesInUse)) - unalignedLatency (stagesInUse);
    const auto samplesAtTheTop = (size_t) std::lround (shortfall * (double) ((size_t) 1 << stagesInUse));
    auto& last = *stages[stagesInUse - 1];
    jassert (samplesAtTheTop % 2 == 0 && samplesAtTheTop / 2 <= last.longestAlignment);
    last.alignment = std::min (samplesAtTheTop / 2, last.longestAlignment);
}

void FirOversampler::initProcessing (size_t maximumNumberOfSamplesBeforeOversampling)
{
    // One allocation for the whole chain, left unwritten: `reset` clears a stage before it is
    // first used, so the stages a smaller factor leaves out cost address space but no memory.
    size_t total = 0;
    auto samples = maximumNumberOfSamplesBeforeOversampling;
    for (auto& stage : stages)
    {
        total += stage->place (nullptr, samples);
        samples *= 2;
    }
    storage.allocate (total + 16, false);
    auto* cursor = juce::snapPointerToAlignment (storage.get(), (size_t) 64);
    samples = maximumNumberOfSamplesBeforeOversampling;
    for (auto& stage : stages)
    {
        cursor += stage->place (cursor, samples);
        samples *= 2;
    }
    reset();
}

void FirOversampler::reset() noexcept
{
    for (size_t k = 0; k < stagesInUse; ++k)
        stages[k]->reset();
}

juce::dsp::AudioBlock<float> FirOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& inputBlock) noexcept
{
    if (stagesInUse == 0)
        return {};

    juce::dsp::AudioBlock<const float> block = inputBlock;
    juce::dsp::AudioBlock<float> result;
    for (size_t k = 0; k < stagesInUse; ++k)
    {
        auto& stage = stages[k];
        stage->processUp (block);
        result = juce::dsp::AudioBlock<float> (stage->buffer).getSubBlock (0, block.getNumSamples() * 2)
                     .getSubsetChannelBlock (0, block.getNumChannels());
        block = result;
    }
    return result;
}

void FirOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& outputBlock) noexcept
{
    if (stagesInUse == 0)
        return;

    // Each stage folds its own buffer down into the one before it; the first into the output.
    auto samples = outputBlock.getNumSamples() << (stagesInUse - 1);
    for (auto n = stagesInUse - 1; n > 0; --n)
    {
        auto target = juce::dsp::AudioBlock<float> (stages[n - 1]->buffer).getSubBlock (0, samples)
                          .getSubsetChannelBlock (0, outputBlock.getNumChannels());
        stages[n]->processDown (target);
        samples /= 2;
    }
    stages.front()->processDown (outputBlock);
}

double FirOversampler::unalignedLatency (size_t count) const noexcept
{
    // A sum of halves, quarters, eighths ...: exact in double.
    auto latency = 0.0;
    size_t order = 1;
    for (size_t k = 0; k < std::min (count, stages.size()); ++k)
    {
        order *= 2;
        latency += stages[k]->latency() / (double) order;
    }
    return latency;
}

float FirOversampler::latencyOfStages (size_t count) const noexcept
{
    const auto latency = unalignedLatency (count);
    return (float) (aligning ? std::ceil (latency) : latency);
}
} // namespace ModellingDSP::IronvaleDSP
