#include "FirOversampler.h"

namespace ModellingDSP::IronvaleDSP
{
namespace
{
/** The history of one channel's even-phase input: the last `length` samples, oldest first, as
    one contiguous window. Every sample is stored twice, `length` apart, so the window never wraps. */
struct HistoryRing
{
    float* data = nullptr; // 2 * length floats
    size_t length = 0, position = 0;

    /** Stores the newest sample and returns the window, newest at [length - 1]. */
    const float* push (float x) noexcept
    {
        data[position] = x;
        data[position + length] = x;
        const auto start = position + 1 == length ? 0 : position + 1;
        position = start;
        return data + start;
    }
};

/** The half-band convolution over a window of even-phase samples: taps k = 0, 2, 4 ... below
    the centre, each pair of mirrored samples added first. Eight (then four) running sums instead
    of one let the compiler use vector lanes and keep the adder busy; they are added up in a fixed
    order, so the result differs from a single running sum only by float rounding. */
inline float foldedSum (const float* window, size_t length, const float* evenTaps, size_t pairs) noexcept
{
    float wide[8] = {}, narrow[4] = {};
    size_t j = 0;
    for (; j + 8 <= pairs; j += 8)
        for (size_t l = 0; l < 8; ++l)
            wide[l] += (window[j + l] + window[length - 1 - j - l]) * evenTaps[j + l];
    for (; j + 4 <= pairs; j += 4)
        for (size_t l = 0; l < 4; ++l)
            narrow[l] += (window[j + l] + window[length - 1 - j - l]) * evenTaps[j + l];
    auto out = (((wide[0] + wide[4]) + (wide[1] + wide[5])) + ((wide[2] + wide[6]) + (wide[3] + wide[7])))
               + ((narrow[0] + narrow[2]) + (narrow[1] + narrow[3]));
    for (; j < pairs; ++j)
        out += (window[j] + window[length - 1 - j]) * evenTaps[j];
    return out;
}

/** The taps k = 0, 2, 4 ... below the centre, packed: the only ones the convolution reads. */
std::vector<float> evenTapsBelowCentre (const juce::dsp::FIR::Coefficients<float>& c)
{
    const auto centre = (size_t) (c.getFilterOrder() + 1) / 2;
    std::vector<float> taps;
    for (size_t k = 0; k < centre; k += 2)
        taps.push_back (c.getRawCoefficients()[k]);
    return taps;
}
} // namespace

struct FirOversampler::Stage
{
    Stage (size_t channels, float twUp, float dbUp, float twDown, float dbDown)
        : up (*juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (twUp, dbUp)),
          down (*juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (twDown, dbDown)),
          upTaps (up.getFilterOrder() + 1),
          downTaps (down.getFilterOrder() + 1),
          upRings (channels),
          downRings (channels),
          upStorage (channels * upTaps + channels), // 2 * ((taps + 1) / 2) per channel
          downStorage (channels * downTaps + channels),
          oddDelay (channels * (downTaps / 4 + 1)),
          oddPositions (channels),
          upEven (evenTapsBelowCentre (up)),
          downEven (evenTapsBelowCentre (down))
    {
        // The half-band designs have 4m + 3 taps: the centre tap sits on an even-phase sample
        // of the upsampler's history and every other odd tap is zero.
        jassert (upTaps % 4 == 3 && downTaps % 4 == 3);
        for (size_t ch = 0; ch < channels; ++ch)
        {
            upRings[ch] = { upStorage.data() + ch * (upTaps + 1), (upTaps + 1) / 2, 0 };
            downRings[ch] = { downStorage.data() + ch * (downTaps + 1), (downTaps + 1) / 2, 0 };
        }
    }

    float latency() const noexcept { return (float) (up.getFilterOrder() + down.getFilterOrder()) * 0.5f; }

    void reset() noexcept
    {
        buffer.clear();
        std::fill (upStorage.begin(), upStorage.end(), 0.0f);
        std::fill (downStorage.begin(), downStorage.end(), 0.0f);
        std::fill (oddDelay.begin(), oddDelay.end(), 0.0f);
        std::fill (oddPositions.begin(), oddPositions.end(), (size_t) 0);
        for (auto& ring : upRings)
            ring.position = 0;
        for (auto& ring : downRings)
            ring.position = 0;
    }

    void processUp (const juce::dsp::AudioBlock<const float>& input) noexcept
    {
        const auto* fir = up.getRawCoefficients();
        const auto centre = upTaps / 2;
        const auto length = (upTaps + 1) / 2;
        const auto centreSample = (centre + 1) / 2;
        for (size_t ch = 0; ch < input.getNumChannels(); ++ch)
        {
            auto* out = buffer.getWritePointer ((int) ch);
            const auto* in = input.getChannelPointer (ch);
            auto& ring = upRings[ch];
            for (size_t i = 0; i < input.getNumSamples(); ++i)
            {
                const auto* window = ring.push (2 * in[i]);
                out[i << 1] = foldedSum (window, length, upEven.data(), upEven.size());
                out[(i << 1) + 1] = window[centreSample] * fir[centre];
            }
        }
    }

    void processDown (juce::dsp::AudioBlock<float>& output) noexcept
    {
        const auto* fir = down.getRawCoefficients();
        const auto centre = downTaps / 2;
        const auto length = (downTaps + 1) / 2;
        const auto quarter = centre / 2;
        for (size_t ch = 0; ch < output.getNumChannels(); ++ch)
        {
            const auto* in = buffer.getReadPointer ((int) ch);
            auto* out = output.getChannelPointer (ch);
            auto& ring = downRings[ch];
            auto* odd = oddDelay.data() + ch * (quarter + 1);
            auto position = oddPositions[ch];
            for (size_t i = 0; i < output.getNumSamples(); ++i)
            {
                const auto* window = ring.push (in[i << 1]);
                auto sum = foldedSum (window, length, downEven.data(), downEven.size());
                sum += odd[position] * fir[centre];
                odd[position] = in[(i << 1) + 1];
                out[i] = sum;
                position = position == 0 ? quarter : position - 1;
            }
            oddPositions[ch] = position;
        }
    }

    juce::dsp::FIR::Coefficients<float> up, down;
    size_t upTaps, downTaps;
    std::vector<HistoryRing> upRings, downRings;
    std::vector<float> upStorage, downStorage, oddDelay;
    std::vector<size_t> oddPositions;
    std::vector<float> upEven, downEven;
    juce::AudioBuffer<float> buffer; // this stage's oversampled signal
};

FirOversampler::FirOversampler (size_t channels) : numChannels (channels) {}

FirOversampler::~FirOversampler() = default;

void FirOversampler::addOversamplingStage (float normalisedTransitionWidthUp, float stopbandAmplitudedBUp,
                                           float normalisedTransitionWidthDown, float stopbandAmplitudedBDown)
{
    stages.push_back (std::make_unique<Stage> (numChannels, normalisedTransitionWidthUp, stopbandAmplitudedBUp,
                                               normalisedTransitionWidthDown, stopbandAmplitudedBDown));
}

void FirOversampler::initProcessing (size_t maximumNumberOfSamplesBeforeOversampling)
{
    auto samples = maximumNumberOfSamplesBeforeOversampling;
    for (auto& stage : stages)
    {
        samples *= 2;
        stage->buffer.setSize ((int) numChannels, (int) samples, false, false, true);
    }
    reset();
}

void FirOversampler::reset() noexcept
{
    for (auto& stage : stages)
        stage->reset();
}

juce::dsp::AudioBlock<float> FirOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& inputBlock) noexcept
{
    if (stages.empty())
        return {};

    juce::dsp::AudioBlock<const float> block = inputBlock;
    juce::dsp::AudioBlock<float> result;
    for (auto& stage : stages)
    {
        stage->processUp (block);
        result = juce::dsp::AudioBlock<float> (stage->buffer).getSubBlock (0, block.getNumSamples() * 2)
                     .getSubsetChannelBlock (0, block.getNumChannels());
        block = result;
    }
    return result;
}

void FirOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& outputBlock) noexcept
{
    if (stages.empty())
        return;

    // Each stage folds its own buffer down into the one before it; the first into the output.
    auto samples = outputBlock.getNumSamples() << (stages.size() - 1);
    for (auto n = stages.size() - 1; n > 0; --n)
    {
        auto target = juce::dsp::AudioBlock<float> (stages[n - 1]->buffer).getSubBlock (0, samples)
                          .getSubsetChannelBlock (0, outputBlock.getNumChannels());
        stages[n]->processDown (target);
        samples /= 2;
    }
    stages.front()->processDown (outputBlock);
}

float FirOversampler::getLatencyInSamples() const noexcept
{
    auto latency = 0.0f;
    size_t order = 1;
    for (const auto& stage : stages)
    {
        order *= 2;
        latency += stage->latency() / (float) order;
    }
    return latency;
}
} // namespace ModellingDSP::IronvaleDSP
