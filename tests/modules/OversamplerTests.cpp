#include <gtest/gtest.h>

#include "dsp/AnalogOversampler.h"

using ModellingDSP::IronvaleDSP::AnalogOversampler;

namespace
{
// An oversampler around an identity processor that records how it was prepared.
struct OversamplerFixture : ::testing::Test
{
    AnalogOversampler oversampler;
    std::vector<juce::dsp::ProcessSpec> prepared;
    std::vector<size_t> processedLengths;

    void SetUp() override
    {
        oversampler.prepareCallback = [this] (juce::dsp::ProcessSpec s) { prepared.push_back (s); };
        oversampler.processCallback = [this] (juce::dsp::ProcessContextReplacing<float> c) {
            processedLengths.push_back (c.getOutputBlock().getNumSamples());
        };
    }

    void prepare (double rate, int block, int channels, int choice)
    {
        oversampler.requestedIndex = choice;
        oversampler.prepare ({ rate, (juce::uint32) block, (juce::uint32) channels });
        oversampler.currentIndex = -1;
        oversampler.updateOversampling();
    }

    // Runs `input` (one channel per vector) in blocks and returns the processed copy.
    std::vector<std::vector<float>> run (std::vector<std::vector<float>> signal, int block,
                                         const std::function<void (int)>& beforeBlock = {})
    {
        const auto length = (int) signal[0].size();
        std::vector<float*> pointers;
        for (auto& ch : signal)
            pointers.push_back (ch.data());
        for (int start = 0, index = 0; start < length; start += block, ++index)
        {
            if (beforeBlock)
                beforeBlock (index);
            const auto n = std::min (block, length - start);
            juce::dsp::AudioBlock<float> b (pointers.data(), pointers.size(), (size_t) start, (size_t) n);
            oversampler.process (juce::dsp::ProcessContextReplacing<float> (b));
        }
        return signal;
    }
};

TEST_F (OversamplerFixture, LatencyIsTheMeasuredImpulseDelayAtEveryChoice)
{
    const float documented[] = { 0.0f, 55.0f, 67.0f, 72.25f, 74.375f };
    for (int choice = 0; choice < AnalogOversampler::numChoices; ++choice)
    {
        SCOPED_TRACE (choice);
        prepare (48000.0, 256, 1, choice);
        EXPECT_FLOAT_EQ (oversampler.getCurrentLatency(), documented[choice]);

        std::vector<float> impulse (1024, 0.0f);
        impulse[10] = 1.0f;
        const auto out = run ({ impulse }, 256)[0];
        const auto peak = std::max_element (out.begin(), out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ (peak - out.begin() - 10, (int) oversampler.getCurrentLatency());
        EXPECT_GT (*peak, 0.5f);
    }
}

TEST_F (OversamplerFixture, WrappedProcessorIsPreparedAtTheOversampledRateAndBlock)
{
    struct Case { double rate; int block, channels, choice; double expectedRate; juce::uint32 expectedBlock; };
    const Case cases[] = {
        { 48000.0, 512, 2, 0, 48000.0, 512 },   { 48000.0, 512, 2, 2, 192000.0, 2048 },
        { 44100.0, 100, 1, 1, 88200.0, 200 },   { 96000.0, 64, 2, 4, 1536000.0, 1024 },
    };
    for (const auto& c : cases)
    {
        prepared.clear();
        prepare (c.rate, c.block, c.channels, c.choice);
        ASSERT_FALSE (prepared.empty());
        EXPECT_DOUBLE_EQ (prepared.back().sampleRate, c.expectedRate);
        EXPECT_EQ (prepared.back().maximumBlockSize, c.expectedBlock);
        EXPECT_EQ (prepared.back().numChannels, (juce::uint32) c.channels);

        // Choice 0 hands the host block itself to the wrapped processor.
        processedLengths.clear();
        run ({ std::vector<float> ((size_t) c.block, 0.1f) }, c.block);
        ASSERT_EQ (processedLengths.size(), 1u);
        EXPECT_EQ (processedLengths[0], (size_t) c.block * (size_t) oversampler.factors[c.choice]);
    }
}

TEST_F (OversamplerFixture, SwitchFadesToExactSilenceRebuildsAndFadesBackIn)
{
    prepare (48000.0, 480, 3, 1);
    prepared.clear();
    const auto length = 48000;
    std::vector<std::vector<float>> dc (3, std::vector<float> (length, 1.0f));

    const auto out = run (dc, 480, [this] (int block) { if (block == 20) oversampler.requestedIndex = 3; });
    const auto& left = out[0];
    const auto switchStart = 20 * 480;

    // The switch happens where the fade-out reaches zero: 0.2 s after the request.
    ASSERT_EQ (prepared.size(), 1u);
    EXPECT_DOUBLE_EQ (prepared[0].sampleRate, 384000.0);
    EXPECT_EQ (prepared[0].maximumBlockSize, 3840u);
    EXPECT_EQ (oversampler.currentIndex, 3);

    const auto firstZero = std::find (left.begin() + switchStart, left.end(), 0.0f) - left.begin();
    EXPECT_NEAR ((double) (firstZero - switchStart), 9600.0, 1.0);
    for (int i = switchStart; i < firstZero; ++i)
        ASSERT_LE (left[(size_t) i], left[(size_t) i - 1] + 1.0e-6f) << i; // monotone fade-out
    EXPECT_NEAR (left[(size_t) switchStart + 4800], 0.5f, 0.01f);

    // Back at full level 0.2 s later (the new stage's filter has settled on DC by then).
    EXPECT_NEAR (left[(size_t) firstZero + 4800], 0.5f, 0.01f);
    for (size_t i = (size_t) firstZero + 9700; i < (size_t) length; ++i)
        ASSERT_NEAR (left[i], 1.0f, 1.0e-3f) << i;

    // Only the first two channels are faded.
    EXPECT_EQ (out[1], out[0]);
    EXPECT_LT (left[(size_t) firstZero - 100], 0.02f);
    EXPECT_NEAR (out[2][(size_t) firstZero - 100], 1.0f, 1.0e-3f);
}

TEST_F (OversamplerFixture, RevertedRequestStillCompletesTheFadeAndKeepsTheStage)
{
    prepare (48000.0, 256, 2, 1);
    auto* stage = oversampler.oversampling;
    prepared.clear();
    std::vector<std::vector<float>> dc (2, std::vector<float> (48000, 1.0f));

    const auto out = run (dc, 256, [this] (int block) {
        if (block == 10) oversampler.requestedIndex = 3;
        if (block == 12) oversampler.requestedIndex = 1;
    });

    EXPECT_NE (std::find (out[0].begin(), out[0].end(), 0.0f), out[0].end());
    ASSERT_EQ (prepared.size(), 1u);
    EXPECT_DOUBLE_EQ (prepared[0].sampleRate, 96000.0);
    EXPECT_EQ (oversampler.oversampling, stage);
    EXPECT_NEAR (out[0].back(), 1.0f, 1.0e-3f);
}

TEST_F (OversamplerFixture, NoCallbackOrNoPreparationPassesAudioUnchanged)
{
    std::vector<float> ramp (300);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i * 0.001f;
    EXPECT_EQ (run ({ ramp }, 100)[0], ramp); // never prepared

    prepare (44100.0, 100, 1, 2);
    oversampler.processCallback = nullptr;
    EXPECT_EQ (run ({ ramp }, 100)[0], ramp);
}
} // namespace
