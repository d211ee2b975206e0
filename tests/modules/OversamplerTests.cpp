#include <gtest/gtest.h>

#include <complex>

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

    // Both callbacks capture the fixture, which owns the oversampler, so the logs they write to
    // live as long as it does. The process callback leaves the block untouched, so any change in
    // the output comes from the oversampler itself.
    void SetUp() override
    {
        oversampler.onRateChange = [this] (juce::dsp::ProcessSpec s) { prepared.push_back (s); };
        oversampler.processCallback = [this] (juce::dsp::ProcessContextReplacing<float> c) {
            processedLengths.push_back (c.getOutputBlock().getNumSamples());
        };
    }

    // The choice is requested before preparing so that the first block already runs at it;
    // requested afterwards, it would go through the fade of a running switch.
    void prepare (double rate, int block, int channels, int choice)
    {
        oversampler.requestChoice (choice);
        oversampler.prepare ({ rate, (juce::uint32) block, (juce::uint32) channels });
    }

    // Runs `input` (one channel per vector) in blocks and returns the processed copy.
    std::vector<std::vector<float>> run (std::vector<std::vector<float>> signal, int block,
                                         const std::function<void (int)>& beforeBlock = {})
    {
        // The first channel sets the length for all, so the signal needs at least one channel and
        // the others must be as long.
        const auto length = (int) signal[0].size();
        std::vector<float*> pointers;
        for (auto& ch : signal)
            pointers.push_back (ch.data());
        for (int start = 0, index = 0; start < length; start += block, ++index)
        {
            // The index counts blocks from 0, so a request made at index 20 with blocks of 480
            // takes effect from sample 9600.
            if (beforeBlock)
                beforeBlock (index);
            const auto n = std::min (block, length - start);
            // The block refers to the vectors' own memory at an offset, so processing happens in
            // place. The signal was taken by value, which leaves the caller's input intact for
            // comparison.
            juce::dsp::AudioBlock<float> b (pointers.data(), pointers.size(), (size_t) start, (size_t) n);
            oversampler.process (juce::dsp::ProcessContextReplacing<float> (b));
        }
        return signal;
    }
};

TEST_F (OversamplerFixture, LatencyIsTheMeasuredImpulseDelayAtEveryChoice)
{
    const float documented[] = { 0.0f, 55.0f, 67.0f, 71.0f, 72.0f };
    for (int choice = 0; choice < AnalogOversampler::numChoices; ++choice)
    {
        SCOPED_TRACE (choice);
        prepare (48000.0, 256, 1, choice);
        EXPECT_FLOAT_EQ (oversampler.latency(), documented[choice]);

        std::vector<float> impulse (1024, 0.0f);
        impulse[10] = 1.0f;
        const auto out = run ({ impulse }, 256)[0];
        const auto peak = std::max_element (out.begin(), out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ (peak - out.begin() - 10, (int) oversampler.latency());
        EXPECT_GT (*peak, 0.5f);
    }
}

TEST_F (OversamplerFixture, WrappedProcessorIsPreparedAtTheOversampledRateAndBlock)
{
    struct Case { double rate; int block, channels, choice; double expectedRate; juce::uint32 expectedBlock; };
    // Rate and block grow by the same factor, two to the power of the choice: choice 1 turns 44100
    // Hz and 100 samples into 88200 and 200, choice 4 turns 96000 Hz and 64 samples into 1536000
    // and 1024.
    const Case cases[] = {
        { 48000.0, 512, 2, 0, 48000.0, 512 },   { 48000.0, 512, 2, 2, 192000.0, 2048 },
        { 44100.0, 100, 1, 1, 88200.0, 200 },   { 96000.0, 64, 2, 4, 1536000.0, 1024 },
    };
    for (const auto& c : cases)
    {
        // The fixture is shared by all cases, so the log is emptied first; otherwise the last
        // entry could belong to the previous case.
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
        EXPECT_EQ (processedLengths[0], (size_t) c.block * (size_t) AnalogOversampler::factorOf (c.choice));
    }
}

TEST_F (OversamplerFixture, SwitchFadesToExactSilenceRebuildsAndFadesBackIn)
{
    prepare (48000.0, 480, 3, 1);
    // Drops the entries of the initial preparation, so that the count checked below is that of the
    // switch alone.
    prepared.clear();
    const auto length = 48000;
    std::vector<std::vector<float>> dc (3, std::vector<float> (length, 1.0f));

    const auto out = run (dc, 480, [this] (int block) { if (block == 20) oversampler.requestChoice (3); });
    const auto& left = out[0];
    const auto switchStart = 20 * 480;

    // The switch happens where the fade-out reaches zero: 0.2 s after the request.
    ASSERT_EQ (prepared.size(), 1u);
    EXPECT_DOUBLE_EQ (prepared[0].sampleRate, 384000.0);
    EXPECT_EQ (prepared[0].maximumBlockSize, 3840u);
    EXPECT_EQ (oversampler.choiceInUse(), 3);

    // The search starts at the request, since the filter's delay at the very start of the signal
    // could also hold zeros. At 48 kHz, 0.2 s is 9600 samples, which puts the zero near sample
    // 19200.
    const auto firstZero = std::find (left.begin() + switchStart, left.end(), 0.0f) - left.begin();
    EXPECT_NEAR ((double) (firstZero - switchStart), 9600.0, 1.0);
    for (int i = switchStart; i < firstZero; ++i)
        ASSERT_LE (left[(size_t) i], left[(size_t) i - 1] + 1.0e-6f) << i; // monotone fade-out
    // Half the level after half of the 9600 samples: the fade is linear in gain.
    EXPECT_NEAR (left[(size_t) switchStart + 4800], 0.5f, 0.01f);

    // Back at full level 0.2 s later (the new stage's filter has settled on DC by then).
    EXPECT_NEAR (left[(size_t) firstZero + 4800], 0.5f, 0.01f);
    // The fade-in takes 9600 samples; the other 100 are a margin for its end.
    for (size_t i = (size_t) firstZero + 9700; i < (size_t) length; ++i)
        ASSERT_NEAR (left[i], 1.0f, 1.0e-3f) << i;

    // Only the first two channels are faded.
    EXPECT_EQ (out[1], out[0]);
    // With 100 of 9600 samples left the linear gain is about 0.01, while the third channel still
    // plays at full level at that moment.
    EXPECT_LT (left[(size_t) firstZero - 100], 0.02f);
    EXPECT_NEAR (out[2][(size_t) firstZero - 100], 1.0f, 1.0e-3f);
}

// Every factor runs the front of one chain of 2x stages: the stages a smaller factor leaves
// idle still hold what the larger one played, until that factor comes back.
TEST_F (OversamplerFixture, StagesLeftIdleByASmallerFactorBringNothingBackWithTheLargerOne)
{
    prepare (48000.0, 256, 2, 4);
    juce::Random rng (7);
    std::vector<std::vector<float>> signal (2, std::vector<float> (3 * 48000, 0.0f));
    for (auto& ch : signal)
        for (size_t i = 0; i < 200 * 256; ++i)
            ch[i] = rng.nextFloat() - 0.5f; // loud until the 16x stages are left, then silence
    const auto out = run (signal, 256, [this] (int block) {
        if (block == 100) oversampler.requestChoice (1); // in use some 38 blocks later
        if (block == 300) oversampler.requestChoice (4);
    });

    // Without this the silence check could pass with the 16x stages still out of use.
    ASSERT_EQ (oversampler.choiceInUse(), 4);
    float loudest = 0.0f;
    // The noise ended at block 200, so by block 300 the stages in use have had 25600 samples of
    // silence to run empty. What is heard from here on can only come from stages that sat idle.
    for (const auto& ch : out)
        for (size_t i = 300 * 256; i < ch.size(); ++i)
            loudest = std::max (loudest, std::abs (ch[i]));
    EXPECT_LT (loudest, 1.0e-6f);
}

TEST_F (OversamplerFixture, RevertedRequestStillCompletesTheFadeAndKeepsTheStage)
{
    prepare (48000.0, 256, 2, 1);
    const auto* stage = oversampler.stageInUse();
    prepared.clear();
    std::vector<std::vector<float>> dc (2, std::vector<float> (48000, 1.0f));

    // The request is taken back after two blocks, 512 samples into a fade of 9600.
    const auto out = run (dc, 256, [this] (int block) {
        if (block == 10) oversampler.requestChoice (3);
        if (block == 12) oversampler.requestChoice (1);
    });

    EXPECT_NE (std::find (out[0].begin(), out[0].end(), 0.0f), out[0].end());
    // The wrapped processor is prepared again even though the choice ends up the same, at 2 x
    // 48000 Hz.
    ASSERT_EQ (prepared.size(), 1u);
    EXPECT_DOUBLE_EQ (prepared[0].sampleRate, 96000.0);
    EXPECT_EQ (oversampler.stageInUse(), stage);
    EXPECT_NEAR (out[0].back(), 1.0f, 1.0e-3f);
}

TEST_F (OversamplerFixture, NoCallbackOrNoPreparationPassesAudioUnchanged)
{
    // A ramp has a different value at each sample, so a shift by even one sample breaks the exact
    // comparison.
    std::vector<float> ramp (300);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i * 0.001f;
    EXPECT_EQ (run ({ ramp }, 100)[0], ramp); // never prepared

    prepare (44100.0, 100, 1, 2);
    // Choice 2 has a latency of 67 samples, so an unchanged ramp shows that the filters are
    // skipped too when there is no callback.
    oversampler.processCallback = nullptr;
    EXPECT_EQ (run ({ ramp }, 100)[0], ramp);
}
} // namespace

namespace
{
// The product's stages built into the framework's oversampler: the reference for our own.
std::unique_ptr<juce::dsp::Oversampling<float>> frameworkStages (int choice, int channels, int maxBlock)
{
    using Framework = juce::dsp::Oversampling<float>;
    // A factor of 0 makes the constructor add a placeholder stage, which is cleared before the
    // real ones go in. The last argument turns integer latency off, so that no fractional delay is
    // added and the latencies can be compared exactly.
    auto reference = std::make_unique<Framework> ((size_t) channels, 0, Framework::filterHalfBandFIREquiripple, true, false);
    reference->clearOversamplingStages();
    for (int k = 0; k < choice; ++k)
    {
        const auto d = AnalogOversampler::stageDesign (k);
        reference->addOversamplingStage (Framework::filterHalfBandFIREquiripple, d.transitionUp, d.stopbanddBUp,
                                         d.transitionDown, d.stopbanddBDown);
    }
    // Must follow the adding of stages, as it sizes the buffers of those present.
    reference->initProcessing ((size_t) maxBlock);
    return reference;
}

// Same design, the sums taken in a different order: the output must stay within 1e-6 of the
// framework's per sample, up and down, with a nonlinearity in between (what the engine does
// there), in blocks of any length, after a reset, for noise and for an impulse.
TEST (FirOversampler, MatchesTheFrameworkAtEveryChoice)
{
    constexpr int maxBlock = 512;
    // Starts at 1 because choice 0 has no stages to compare.
    for (int choice = 1; choice < AnalogOversampler::numChoices; ++choice)
        for (int channels : { 1, 2 })
            for (bool impulse : { false, true })
            {
                SCOPED_TRACE (testing::Message() << "choice " << choice << ", " << channels << " channels"
                                                 << (impulse ? ", impulse" : ", noise"));
                auto reference = frameworkStages (choice, channels, maxBlock);
                ModellingDSP::IronvaleDSP::FirOversampler ours ((size_t) channels);
                for (int k = 0; k < choice; ++k)
                {
                    const auto d = AnalogOversampler::stageDesign (k);
                    ours.addOversamplingStage (d.transitionUp, d.stopbanddBUp, d.transitionDown, d.stopbanddBDown);
                }
                ours.initProcessing (maxBlock);
                EXPECT_EQ (ours.getOversamplingFactor(), reference->getOversamplingFactor());
                EXPECT_EQ (ours.getLatencyInSamples(), reference->getLatencyInSamples());

                // A fixed seed per choice and channel count makes a failing run repeatable. It
                // draws the block lengths as well as the noise.
                juce::Random rng (choice * 10 + channels);
                float worstUp = 0.0f, worstDown = 0.0f;
                const auto compare = [] (const float* a, const float* b, size_t n, float& worst) {
                    for (size_t i = 0; i < n; ++i)
                        worst = std::max (worst, std::abs (a[i] - b[i]));
                };
                for (int pass = 0; pass < 2; ++pass) // the second after a reset of both
                {
                    // Restarts with each pass, so the impulse is played again after the reset.
                    int position = 0;
                    for (int b = 0; b < 40; ++b)
                    {
                        // Every seventh block, the first included, has the full prepared length;
                        // the others have 1 to 512 samples.
                        const auto n = b % 7 == 0 ? maxBlock : 1 + rng.nextInt (maxBlock);
                        juce::AudioBuffer<float> theirs (channels, n), mine (channels, n);
                        // The impulse sits one sample later in the second channel, so mixed-up
                        // channels would show.
                        for (int ch = 0; ch < channels; ++ch)
                            for (int i = 0; i < n; ++i)
                                theirs.setSample (ch, i, impulse ? (position + i == 100 + ch ? 1.0f : 0.0f)
                                                                 : rng.nextFloat() * 2.0f - 1.0f);
                        mine.makeCopyOf (theirs);
                        position += n;

                        juce::dsp::AudioBlock<float> theirBlock (theirs), myBlock (mine);
                        auto theirUp = reference->processSamplesUp (theirBlock);
                        auto myUp = ours.processSamplesUp (myBlock);
                        ASSERT_EQ (myUp.getNumSamples(), theirUp.getNumSamples());
                        for (int ch = 0; ch < channels; ++ch)
                        {
                            compare (myUp.getChannelPointer ((size_t) ch), theirUp.getChannelPointer ((size_t) ch),
                                     myUp.getNumSamples(), worstUp);
                            // The shaping comes after the upward comparison, so that one measures
                            // the filters alone. Each side shapes its own samples, and as the
                            // slope of tanh (3x) reaches 3, a difference from the way up can
                            // arrive at the way down up to three times larger.
                            for (size_t i = 0; i < myUp.getNumSamples(); ++i)
                            {
                                theirUp.getChannelPointer ((size_t) ch)[i] = std::tanh (3.0f * theirUp.getSample (ch, (int) i));
                                myUp.getChannelPointer ((size_t) ch)[i] = std::tanh (3.0f * myUp.getSample (ch, (int) i));
                            }
                        }
                        // Both write their result back into the host-rate buffers, overwriting the
                        // input, which is why those buffers are compared next.
                        reference->processSamplesDown (theirBlock);
                        ours.processSamplesDown (myBlock);
                        for (int ch = 0; ch < channels; ++ch)
                            compare (mine.getReadPointer (ch), theirs.getReadPointer (ch), (size_t) n, worstDown);
                    }
                    reference->reset();
                    ours.reset();
                }
                // The worst values are kept across all blocks and both passes, so the limit also
                // covers what follows the reset.
                EXPECT_LE (worstUp, 1.0e-6f);
                EXPECT_LE (worstDown, 1.0e-6f);
                std::cout << "choice " << choice << ", " << channels << " channel(s), " << (impulse ? "impulse" : "noise")
                          << ": largest difference up " << worstUp
                          << ", down " << worstDown << "\n";
            }
}
} // namespace

namespace
{
// The magnitude, in dB, of an impulse response taken at `rate` at frequency `hz`.
double responseDb (const std::vector<double>& h, double hz, double rate)
{
    std::complex<double> sum, turn (1.0, 0.0);
    const auto step = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz / rate);
    for (const auto tap : h)
    {
        sum += tap * turn;
        turn *= step;
    }
    return 20.0 * std::log10 (std::abs (sum) + 1.0e-30);
}

// What the chain's stages let through where they must not, at 48 kHz: the largest image of
// content in the audio band (up to 20 kHz) that reaches the engine, and the largest alias that
// the way down folds into the audio band, each read off the chain's impulse responses at the
// highest rate. The stages the higher choices add keep both where the first two leave them.
TEST (FirOversampler, ImagesAndAliasesOfTheAudioBandStayFarDownAtEveryChoice)
{
    constexpr double rate = 48000.0, audioBand = 20000.0;
    constexpr int block = 256;
    for (int choice = 1; choice < AnalogOversampler::numChoices; ++choice)
    {
        SCOPED_TRACE (choice);
        ModellingDSP::IronvaleDSP::FirOversampler chain (1);
        for (int k = 0; k < choice; ++k)
        {
            const auto d = AnalogOversampler::stageDesign (k);
            chain.addOversamplingStage (d.transitionUp, d.stopbanddBUp, d.transitionDown, d.stopbanddBDown);
        }
        chain.alignToWholeSamples (true);
        chain.initProcessing (block);
        const auto factor = (int) chain.getOversamplingFactor();
        const auto top = rate * factor;

        // Up: a host-rate impulse, interpolated.
        juce::AudioBuffer<float> host (1, block);
        host.clear();
        host.setSample (0, 0, 1.0f);
        juce::dsp::AudioBlock<float> hostBlock (host);
        const auto up = chain.processSamplesUp (hostBlock);
        std::vector<double> upResponse (up.getChannelPointer (0), up.getChannelPointer (0) + up.getNumSamples());

        // Down: an impulse at each of the factor's phases at the highest rate gives every
        // factor-th sample of the decimator's response; together, all of it.
        std::vector<double> downResponse ((size_t) (block * factor), 0.0);
        constexpr int offset = 8;
        for (int phase = 0; phase < factor; ++phase)
        {
            chain.reset();
            host.clear();
            auto oversampled = chain.processSamplesUp (hostBlock);
            oversampled.clear();
            oversampled.setSample (0, offset * factor - phase, 1.0f);
            chain.processSamplesDown (hostBlock);
            for (int n = offset; n < block; ++n)
                downResponse[(size_t) ((n - offset) * factor + phase)] = host.getSample (0, n);
        }

        for (auto* response : { &upResponse, &downResponse })
            while (! response->empty() && response->back() == 0.0)
                response->pop_back();

        double worstImage = -400.0, worstAlias = -400.0;
        for (double hz = rate / 2; hz <= top / 2; hz += 20.0)
        {
            // Where the frequency lands at the host rate.
            auto folded = std::fmod (hz, rate);
            folded = folded > rate / 2 ? rate - folded : folded;
            if (folded > audioBand)
                continue;
            // The interpolator's passband gain is the factor (each 2x stage doubles its input).
            worstImage = std::max (worstImage, responseDb (upResponse, hz, top) - 20.0 * std::log10 ((double) factor));
            worstAlias = std::max (worstAlias, responseDb (downResponse, hz, top));
        }
        EXPECT_LT (worstImage, -90.0);
        EXPECT_LT (worstAlias, -77.0);
        std::cout << factor << "x: largest image " << worstImage << " dB, largest alias " << worstAlias << " dB\n";
    }
}
} // namespace

// The framework's stages, the reference our chain is measured against, are delayed to the same
// whole latency: both give the same output around a nonlinearity, at every choice.
TEST (AnalogOversamplerReference, FrameworkStagesAreAlignedLikeOurs)
{
    constexpr int block = 300;
    for (int choice = 0; choice < AnalogOversampler::numChoices; ++choice)
    {
        SCOPED_TRACE (choice);
        AnalogOversampler ours, framework;
        framework.useFrameworkStages (true);
        std::vector<std::vector<float>> outputs;
        for (auto* o : { &ours, &framework })
        {
            o->processCallback = [] (juce::dsp::ProcessContextReplacing<float> c) {
                auto& b = c.getOutputBlock();
                for (size_t ch = 0; ch < b.getNumChannels(); ++ch)
                    for (size_t i = 0; i < b.getNumSamples(); ++i)
                        b.getChannelPointer (ch)[i] = std::tanh (3.0f * b.getChannelPointer (ch)[i]);
            };
            o->requestChoice (choice);
            o->prepare ({ 44100.0, (juce::uint32) block, 1 });
            juce::Random rng (11);
            std::vector<float> signal (20 * block);
            for (auto& v : signal)
                v = rng.nextFloat() - 0.5f;
            for (size_t start = 0; start < signal.size(); start += block)
            {
                float* channels[] = { signal.data() + start };
                juce::dsp::AudioBlock<float> b (channels, 1, (size_t) block);
                o->process (juce::dsp::ProcessContextReplacing<float> (b));
            }
            outputs.push_back (signal);
        }
        EXPECT_EQ (framework.latency(), ours.latency());
        EXPECT_EQ (ours.latency(), std::round (ours.latency()));
        float worst = 0.0f;
        for (size_t i = 0; i < outputs[0].size(); ++i)
            worst = std::max (worst, std::abs (outputs[0][i] - outputs[1][i]));
        EXPECT_LE (worst, 1.0e-6f);
    }
}
