#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

#include "dsp/AnalogEnvelopeFollower.h"
#include "dsp/QORBProcessorSample.h"
#include "dsp/SaturationModes.h"
#include "dsp/ShaperKernels.h"

namespace
{
// Builds a new shaper for each call, so neither the previous mode nor the sample of opposite sign
// leaves filter or envelope state in the result.
float firstSample (int mode, float input)
{
    QORBSaturation s;
    s.setMode (mode);
    return s.process (input);
}

TEST (Saturation, FirstSampleOfEveryMode)
{
    // Fresh shaper (drive 2, mix 1, band on), mode set, first sample of +0.5 and -0.5.
    const float positive[qorbmodes::count] = { 0.439009f, 0.40479f,  0.586154f, 0.41555f,  0.285024f, 0.456249f,
                                               0.398445f, -0.205447f, 0.381951f, 0.493623f, 0.383565f, 0.14674f,
                                               0.291756f, 0.239143f,  0.305143f, 0.285132f, 0.283132f, 0.29251f,
                                               0.421667f, 0.421667f };
    const float negative[12] = { -0.439009f, -0.40479f,  -0.364766f, -0.41555f,  -0.285024f, -0.129122f,
                                 -0.469123f, -0.597736f, -0.345034f, -0.324764f, -0.665116f, -0.276715f };

    for (int mode = 0; mode < qorbmodes::count; ++mode)
    {
        SCOPED_TRACE (mode);
        EXPECT_NEAR (firstSample (mode, 0.5f), positive[mode], 1e-6f);
        EXPECT_NEAR (firstSample (mode, -0.5f), mode < 12 ? negative[mode] : -positive[mode], 1e-6f);
    }
}

// A 100 Hz sine at -6 dBFS with no drive: the asymmetric characters must not push the band
// off zero (thumps at starts and stops, lost headroom, DC into the monitors).
TEST (Saturation, NoModeLeavesADcOffset)
{
    for (int mode = 0; mode < qorbmodes::count; ++mode)
    {
        QORBSaturation s;
        s.setMode (mode);
        s.setDriveAmount (0.0f);
        s.skipRamps();
        double sum = 0.0;
        const int start = 8820, length = 44100; // after 200 ms, a whole number of periods
        for (int i = 0; i < start + length; ++i)
        {
            const auto y = s.process (0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * i / 44100.0));
            if (i >= start)
                sum += y;
        }
        EXPECT_LT (std::abs (sum / length), 0.001) << "mode " << mode;
    }

    // Mix 0 and a band switched off stay exactly dry.
    for (int mode = 0; mode < 12; ++mode)
    {
        QORBSaturation dry, off;
        dry.setMode (mode);
        off.setMode (mode);
        dry.setMix (0.0f);
        off.setBandOn (false);
        dry.skipRamps();
        off.skipRamps();
        for (int i = 0; i < 2000; ++i)
        {
            const auto x = 0.5f * (float) std::sin (0.01 * i);
            ASSERT_EQ (dry.process (x), x) << "mode " << mode;
            ASSERT_EQ (off.process (x), x) << "mode " << mode;
        }
    }
}

TEST (Saturation, SilenceStaysSilentAndUnknownModesPassThrough)
{
    for (int mode = 0; mode < qorbmodes::count; ++mode)
    {
        QORBSaturation s;
        s.setMode (mode);
        for (int i = 0; i < 100; ++i)
            // The rational tube and transistor curves cross zero a few float steps off.
            EXPECT_NEAR (s.process (0.0f), 0.0f, mode >= 8 && mode <= 10 ? 2e-7f : 0.0f) << "mode " << mode;
    }

    QORBSaturation s;
    s.setMix (0.0f);
    s.setMode (20);
    EXPECT_EQ (s.process (0.3f), 0.3f);
    EXPECT_EQ (s.mix.getCurrentValue(), 1.0f) << "an unknown mode does not advance the mix ramp";
    EXPECT_EQ (s.currentDrive, 2.0f);
}

TEST (Saturation, ShapeProperties)
{
    QORBSaturation rectify, digiA, digiB;
    rectify.setMode (7);
    digiA.setMode (18);
    digiB.setMode (19);
    juce::Random rng (1);
    for (int i = 0; i < 2000; ++i)
    {
        const auto x = rng.nextFloat() * 4.0f - 2.0f;
        // The rectifying curve itself folds everything below zero; the band's wet signal is then
        // centred again by its DC blocker.
        EXPECT_LE (rectify.classicSaturations (x, 7), 0.0f);
        // The upper end of the range is exclusive, so this draws multiples of 1/128 from -2 to 2.
        // The two digital modes are required to agree on this grid only; nothing is claimed about
        // inputs between its points.
        const auto grid = (float) rng.nextInt ({ -256, 257 }) / 128.0f;
        EXPECT_EQ (digiA.process (grid), digiB.process (grid));
    }

    // The three limiters share one curve and differ only in envelope speed.
    for (auto [mode, rate] : { std::pair { 15, 125.0f }, { 16, 25.0f }, { 17, 1250.0f } })
    {
        QORBSaturation s;
        s.setMode (mode);
        EXPECT_EQ (s.limiterRate, rate);
        // The feedback is stored with a negative sign, hence the minus. Rate 125 gives exp(-125 /
        // 44100) = 0.997169 per sample, and a larger rate gives a smaller factor and so a faster
        // envelope: 1250 gives about 0.97205.
        EXPECT_NEAR (-s.limiterFeedback, std::exp (-rate / 44100.0f), 1e-7f);
    }
    QORBSaturation s;
    // A shaper whose mode was never set already has the feedback of rate 125, the same as mode 15.
    EXPECT_NEAR (-s.limiterFeedback, 0.997169f, 1e-6f);
    EXPECT_NEAR (s.dcBlockerA.coefficient, 0.998333f, 1e-6f);
}

TEST (Saturation, DriveCurvesAndRamps)
{
    const float halfway[3] = { 2.453125f, 5.625f, 16.5f }; // 2 + 29 * 0.5^(6, 3, 1)
    for (int curve = 0; curve < 3; ++curve)
    {
        QORBSaturation s;
        s.setCurve (curve);
        s.setDriveAmount (0.5f);
        // Reads the ramp's target, not its current value, so no samples have to be processed. The
        // curve only bends the path between the ends: amounts 0 and 1 give 2 and 31 for all three.
        EXPECT_NEAR (s.drive.getTargetValue(), halfway[curve], 1e-5f);
        s.setDriveAmount (1.0f);
        EXPECT_FLOAT_EQ (s.drive.getTargetValue(), 31.0f);
        s.setDriveAmount (0.0f);
        EXPECT_FLOAT_EQ (s.drive.getTargetValue(), 2.0f);
    }

    // 882-sample linear ramp at any rate; a change mid-ramp restarts from where it is.
    QORBSaturation s;
    s.setCurve (2);
    s.setDriveAmount (1.0f);
    for (int i = 0; i < 441; ++i)
        s.process (0.1f);
    // Half of the 882 steps covers half the distance: 2 + 14.5 = 16.5.
    EXPECT_NEAR (s.currentDrive, 2.0f + 29.0f * 441.0f / 882.0f, 1e-3f);
    const auto reached = s.currentDrive;
    s.setDriveAmount (0.0f);
    // The new ramp takes a full 882 steps from about 16.5, so one step before its end the drive is
    // still about 2.016. Had it kept the 441 steps left of the first ramp, it would already be at
    // 2 and fail here.
    for (int i = 0; i < 881; ++i)
        s.process (0.1f);
    EXPECT_NEAR (s.currentDrive, reached + (2.0f - reached) * 881.0f / 882.0f, 1e-3f);
    s.process (0.1f);
    // The last step must land on the target itself, without leftover rounding, hence the exact
    // comparison.
    EXPECT_EQ (s.currentDrive, 2.0f);
}

TEST (Saturation, MixZeroOrBandOffIsExactlyDryAfterTheRamp)
{
    for (int mode = 0; mode < qorbmodes::count; ++mode)
        for (bool useMix : { true, false })
        {
            QORBSaturation s;
            s.setMode (mode);
            s.setDriveAmount (0.8f);
            if (useMix)
                s.setMix (0.0f);
            else
                s.setBandOn (false);
            juce::Random rng (mode);
            for (int i = 0; i < 882; ++i)
                s.process (rng.nextFloat() - 0.5f);
            for (int i = 0; i < 200; ++i)
            {
                const auto x = rng.nextFloat() * 2.0f - 1.0f;
                ASSERT_EQ (s.process (x), x) << "mode " << mode << (useMix ? " mix 0" : " band off");
            }
        }
}

// Four bands that always add up to the input.
TEST (BandSplit, BandsSumToTheInputAcrossRatesAndCrossoverOrders)
{
    struct Case
    {
        float rate, low, mid, high;
    };
    // Besides ordinary settings, the cases include crossovers in descending order (2000, 300, 40),
    // equal ones, and one above the sample rate (30000 at 22050). The bands must still add up to
    // the input.
    const Case cases[] = { { 44100, 121.25732f, 735.16687f, 5119.998f }, { 48000, 100, 1000, 8000 },
                           { 96000, 2000, 300, 40 }, { 192000, 20, 20480, 20480 },
                           { 22050, 5000, 5000, 30000 }, { 705600, 113.1f, 640, 3620.4f } };

    for (const auto& c : cases)
    {
        for (bool bandsOff : { false, true })
        {
            QORBProcessorSample p;
            p.sampleRate = c.rate;
            p.lowCrossover = c.low;
            p.midCrossover = c.mid;
            p.highCrossover = c.high;
            // The rate and crossovers above are written straight into the fields, so the filters
            // keep their earlier coefficients until this call.
            p.updateFilters();
            for (auto& s : p.saturators)
            {
                // A mode that bends the signal makes the test sensitive: if any wet signal leaked
                // into the sum, it would no longer match the input.
                s.setMode (9);
                if (bandsOff)
                    s.setBandOn (false);
                else
                    s.setMix (0.0f);
                s.skipRamps();
            }

            juce::Random rng (3);
            for (int i = 0; i < 4000; ++i)
            {
                const auto x = rng.nextFloat() * 2.0f - 1.0f;
                // The bands are split and added again in float, so the sum may be off by rounding;
                // exact equality is not expected.
                ASSERT_NEAR (p.process (x), x, 2e-6f) << c.rate << " Hz, " << c.low << "/" << c.mid << "/" << c.high;
            }
        }
    }
}

TEST (BandSplit, ClampsAndInitialCoefficients)
{
    QORBProcessorSample p;
    // The three poles are exp(-2 pi f / 44100) for the initial crossovers of 5119.998, 735.16687
    // and 121.25732 Hz.
    EXPECT_NEAR (p.highFilter.pole, 0.48216152f, 1e-7f);
    EXPECT_NEAR (p.midFilter.pole, 0.90055543f, 1e-7f);
    EXPECT_NEAR (p.lowFilter.pole, 0.98287213f, 1e-7f);

    p.setCrossover (QORBProcessorSample::Crossover::low, 2000.0f); // above the mid crossover
    // When the low crossover is set above the mid one, the filters take the two in ascending
    // order: the low filter runs at the mid crossover and the mid filter at 2000 Hz.
    EXPECT_EQ (p.lowFilter.cutoff, p.midCrossover);
    EXPECT_EQ (p.midFilter.cutoff, 2000.0f);
    p.setCrossover (QORBProcessorSample::Crossover::high, 90000.0f); // above the rate itself
    // The ceiling is the sample rate itself, not half of it.
    EXPECT_EQ (p.highFilter.cutoff, 44100.0f);

    QORBProcessorSampleStereo stereo;
    // Moves only the first two processors to the new rate. The third stays at 44.1 kHz, as the
    // last two checks require. Doubling the rate halves the exponent, so the mid pole rises from
    // 0.90056 to about 0.94898.
    stereo.reset (88200.0f);
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR (stereo.processors[i].midFilter.pole, (float) std::exp (-6.2831854820251465 * 735.16687 / 88200.0), 1e-7f);
    EXPECT_NEAR (stereo.processors[2].midFilter.pole, 0.90055543f, 1e-7f);
    EXPECT_EQ (stereo.processors[2].sampleRate, 44100.0f);
}

TEST (BandSplit, SoloAndMuteChooseWhichShapedBandsAreSummed)
{
    struct Case
    {
        std::array<bool, 4> solo, mute, heard;
    };
    // A band is heard if it is not muted and either no band is soloed or it is soloed itself. In
    // the third row bands 0 and 2 are soloed but 2 is muted, leaving band 0. In the fifth the only
    // soloed band is muted, so nothing is heard: its solo still shuts out the others.
    const Case cases[] = {
        { { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 1, 1, 1, 1 } }, { { 1, 0, 1, 0 }, { 0, 0, 0, 0 }, { 1, 0, 1, 0 } },
        { { 1, 0, 1, 0 }, { 0, 0, 1, 0 }, { 1, 0, 0, 0 } }, { { 0, 0, 0, 0 }, { 1, 1, 1, 1 }, { 0, 0, 0, 0 } },
        { { 0, 1, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 0, 0 } }, { { 0, 0, 0, 0 }, { 0, 1, 0, 1 }, { 1, 0, 1, 0 } },
    };

    for (const auto& c : cases)
    {
        QORBProcessorSample selected;
        QORBProcessorSample single[4];
        for (int b = 0; b < 4; ++b)
        {
            selected.solo[b] = c.solo[(size_t) b];
            selected.mute[b] = c.mute[(size_t) b];
            for (int k = 0; k < 4; ++k)
                single[b].mute[k] = k != b; // each reference passes one shaped band alone
            for (auto* p : { &selected, &single[b] })
            {
                // The bands get modes 0, 5, 10 and 15, so a mix-up between bands changes the sum.
                // The reference needs settings for its own band only, since its other three are
                // muted.
                p->saturators[b].setMode (b * 5);
                p->saturators[b].setDriveAmount (0.7f);
            }
        }

        juce::Random rng (9);
        for (int i = 0; i < 2000; ++i)
        {
            const auto x = rng.nextFloat() * 2.0f - 1.0f;
            float expected = 0.0f;
            for (int b = 0; b < 4; ++b)
            {
                const auto band = single[b].process (x);
                if (c.heard[(size_t) b])
                    expected += band;
            }
            ASSERT_NEAR (selected.process (x), expected, 1e-6f);
        }
    }
}

TEST (EnvelopeFollower, StepResponseAt48k)
{
    ModellingDSP::IronvaleDSP::AnalogEnvelopeFollower follower;
    follower.setTimes (5.0f, 200.0f, 0.0f);
    follower.prepare (48000.0f);

    float level = 0.0f;
    for (int i = 0; i < 240; ++i)
        level = follower.processSingleSample (1.0f, 1.0f, 0.0f, 1.0f);
    // 240 samples are the 5 ms attack time at 48 kHz. The level is then 1 - exp(-2), about 0.865,
    // so a time setting spans two time constants rather than one.
    EXPECT_NEAR (level, 1.0f - std::exp (-2.0f), 0.005f);

    // One second at full level brings the envelope up to 1, so the release below starts from there
    // and reaches exp(-2), about 0.135, after its 200 ms (9600 samples).
    for (int i = 0; i < 48000; ++i)
        follower.processSingleSample (1.0f, 1.0f, 0.0f, 1.0f);
    for (int i = 0; i < 9600; ++i)
        level = follower.processSingleSample (0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_NEAR (level, std::exp (-2.0f), 0.005f);

    // Hold keeps the level, RMS detection of a unit sine settles at 1/sqrt(2), power shapes the output.
    follower.holdMs = 10.0f;
    follower.detector = 2;
    follower.prepare (48000.0f);
    for (int i = 0; i < 48000; ++i)
        level = follower.processSingleSample (std::sin ((float) i * 0.2f), 1.0f, 0.0f, 1.0f);
    EXPECT_NEAR (level, std::sqrt (0.5f), 0.05f);
    // The second argument is the exponent applied to the returned value; the stored envelope stays
    // unshaped, so the result is its square.
    EXPECT_NEAR (follower.processSingleSample (0.0f, 2.0f, 0.0f, 1.0f), follower.envelope * follower.envelope, 1e-6f);
}

// The meters' steps (two followers side by side, without branches where they can) are the
// follower's single-sample step, bit for bit, whatever the configuration.
TEST (EnvelopeFollower, MeterStepsAreTheSingleSampleStep)
{
    using Follower = ModellingDSP::IronvaleDSP::AnalogEnvelopeFollower;
    struct Case
    {
        const char* what;
        float holdMs;
        int detector;
        bool invert, linearRelease;
        float releaseOverride;
    };
    const Case cases[] = {
        { "peak, the meters' setting", 0.0f, 0, false, false, -1.0f },
        { "peak with hold", 3.0f, 1, false, false, -1.0f },
        { "release override", 0.0f, 0, false, false, 0.999f },
        { "RMS", 2.0f, 2, false, false, -1.0f },
        { "signed", 0.0f, 3, false, false, -1.0f },
        { "inverted", 1.0f, 0, true, false, -1.0f },
        { "linear release", 0.5f, 0, false, true, -1.0f },
    };
    for (const auto& c : cases)
    {
        Follower meters[2], reference[2];
        for (auto* f : { &meters[0], &meters[1], &reference[0], &reference[1] })
        {
            f->detector = c.detector;
            f->invert = c.invert;
            f->linearRelease = c.linearRelease;
            f->releaseOverride = c.releaseOverride;
            f->setTimes (5.0f, 200.0f, c.holdMs);
            f->prepare (48000.0f);
        }
        // Bursts and gaps, so attack, hold and release all take turns; the second signal is
        // quieter and starts later.
        juce::Random rng (11);
        std::vector<float> x[2] = { std::vector<float> (20000), std::vector<float> (20000) };
        for (int i = 0; i < 20000; ++i)
        {
            // Silent in every third stretch of 700 samples, with a gain that steps from 1 to 4
            // every 1500. Sample 4500 is in an audible stretch at gain 4, so its noise spans -2 to
            // 2.
            x[0][(size_t) i] = (i / 700) % 3 == 2 ? 0.0f : (rng.nextFloat() - 0.5f) * (float) (1 + (i / 1500) % 4);
            x[1][(size_t) i] = i < 3000 || (i / 500) % 4 == 1 ? 0.0f : 0.3f * (rng.nextFloat() - 0.5f);
        }
        for (size_t start = 0; start < 20000;)
        {
            // Random block lengths from 1 to 700, cut at the end of the data, so blocks break off
            // in the middle of attacks, holds and releases and the state must carry over between
            // calls.
            const auto n = std::min ((size_t) 1 + (size_t) rng.nextInt (700), 20000 - start);
            Follower::meterSteps (meters[0], x[0].data() + start, meters[1], x[1].data() + start, n);
            for (size_t i = start; i < start + n; ++i)
                for (int k = 0; k < 2; ++k)
                    reference[k].processSingleSample (x[k][i], 1.0f, 0.0f, 1.0f);
            start += n;
            for (int k = 0; k < 2; ++k)
            {
                // Compares the internal state, not just the level, because a difference in the
                // hold counter or mean square might show in the envelope only later. The position
                // reported is the end of the block, as start has already moved on.
                ASSERT_EQ (meters[k].envelope, reference[k].envelope) << c.what << " follower " << k << " at " << start;
                ASSERT_EQ (meters[k].holdCounter, reference[k].holdCounter) << c.what << " follower " << k << " at " << start;
                ASSERT_EQ (meters[k].meanSquare, reference[k].meanSquare) << c.what << " follower " << k << " at " << start;
            }
        }
    }
}
} // namespace

namespace
{
// The limiter's ratio tanh |z| / (tanh(1) |z|) in double throughout, 1 / tanh(1) at z = 0.
double smoothLimiterRatio (float z)
{
    const auto magnitude = std::abs ((double) z);
    return magnitude == 0.0 ? 1.0 / qorbmodes::tanhOfOne : std::tanh (magnitude) / (qorbmodes::tanhOfOne * magnitude);
}

// The ratio follows the smooth quotient everywhere to within the float tanh's rounding: no pole,
// no floor that pulls it towards 1 as z nears zero, and no step where the series near zero hands
// over to the quotient. Even in z, at most 1 / tanh(1).
TEST (Saturation, LimiterRatioIsTheSmoothQuotientThroughZero)
{
    constexpr double tolerance = 4.0e-7; // relative: a float tanh's rounding
    for (float z : { 0.0f, 1.0e-30f, 1.0e-7f, 1.0e-5f, 1.1e-5f, 0.9e-5f, 2.0e-5f, 1.0e-4f, 0.003f, 0.02f, 0.1f, 0.25f, 1.0f, 2.5f, 5.0f, 40.0f })
        for (auto signedZ : { z, -z })
        {
            SCOPED_TRACE (signedZ);
            const auto ratio = QORBSaturation::limiterRatio (signedZ);
            EXPECT_NEAR (ratio, smoothLimiterRatio (signedZ), tolerance * smoothLimiterRatio (signedZ));
            EXPECT_LE (ratio, 1.0 / qorbmodes::tanhOfOne);
            EXPECT_EQ (ratio, QORBSaturation::limiterRatio (z)); // bit for bit
        }
    EXPECT_EQ (QORBSaturation::limiterRatio (0.0f), 1.0 / qorbmodes::tanhOfOne);

    // Densely across |z| < 0.1, where the series hands over.
    double worst = 0.0;
    for (int k = -100000; k <= 100000; ++k)
    {
        const auto z = 1.0e-6f * (float) k;
        worst = std::max (worst, std::abs (QORBSaturation::limiterRatio (z) / smoothLimiterRatio (z) - 1.0));
    }
    EXPECT_LT (worst, tolerance);
}

// A 220 Hz sine through each limiter: the curve has a knee where the level crosses its envelope,
// but no sample may jump away from its neighbours the way the pole made it (up to 0.22 before).
// The grid is dense because the pole is hit only where a level lands within about 1e-5 of its
// envelope.
TEST (Saturation, LimitersLeaveNoSingleSampleSpikesOnSines)
{
    for (int mode : { 15, 16, 17 })
    {
        float worst = 0.0f, worstAmplitude = 0.0f, worstDrive = 0.0f;
        for (int a = 2; a <= 20; ++a)
            for (int k = 4; k <= 20; ++k)
            {
                const auto amplitude = 0.05f * (float) a, drive = 0.05f * (float) k;
                QORBSaturation s;
                s.reset (44100.0f);
                s.setMode (mode);
                s.setDriveAmount (drive);
                s.skipRamps();
                std::vector<float> y (44100);
                for (size_t i = 0; i < y.size(); ++i)
                    y[i] = s.process (amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double) i / 44100.0));
                for (size_t i = 4410; i + 1 < y.size(); ++i)
                {
                    const auto jump = std::abs (y[i] - 0.5f * (y[i - 1] + y[i + 1]));
                    if (jump > worst)
                        std::tie (worst, worstAmplitude, worstDrive) = std::tuple (jump, amplitude, drive);
                }
            }
        EXPECT_LT (worst, 0.05f) << "mode " << mode << " amplitude " << worstAmplitude << " drive " << worstDrive;
    }
}

// Samples of `y` that leave the midpoint of their neighbours by more than four times as much as
// any sample two or three away does: a single sample bent out of an otherwise smooth line.
int singleSampleDips (const std::vector<float>& y, float& largest)
{
    const auto offMidpoint = [&y] (size_t i) { return std::abs (y[i] - 0.5f * (y[i - 1] + y[i + 1])); };
    int dips = 0;
    for (size_t i = 4; i + 4 < y.size(); ++i)
    {
        const auto around = std::max ({ offMidpoint (i - 3), offMidpoint (i - 2), offMidpoint (i + 2), offMidpoint (i + 3) });
        const auto off = offMidpoint (i);
        if (off > 4.0f * around + 1.0e-6f)
        {
            ++dips;
            largest = std::max (largest, off);
        }
    }
    return dips;
}

// Sines through each limiter at drive 60 and every hardness: one whose amplitude sweeps slowly
// through the knee, so the level meets its envelope's square root at ever other sample
// positions, and steady ones at -6 dBFS whose periods fall on the same samples (100 Hz) or on
// ever other ones (100.3 Hz). Where the level crosses the envelope the ratio passes its limit
// at z = 0 without a step, per sample and in blocks on every instruction set.
TEST (Saturation, LimitersBendNoSingleSampleWhereTheLevelMeetsItsEnvelope)
{
    constexpr double rate = 48000.0;
    const struct
    {
        const char* name;
        double hz, seconds;
        bool sweeping; // from 0.02 to 1 exponentially, else 0.5 throughout
    } signals[] = { { "sweep", 100.0, 8.0, true }, { "100 Hz", 100.0, 2.0, false }, { "100.3 Hz", 100.3, 2.0, false } };

    std::ostringstream table;
    table << "single-sample dips (per sample, then each instruction set's blocks)\n";
    int total = 0;
    for (const auto& signal : signals)
    {
        std::vector<float> x ((size_t) (signal.seconds * rate));
        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = (double) i / rate;
            const auto amplitude = signal.sweeping ? 0.02 * std::pow (50.0, t / signal.seconds) : 0.5;
            x[i] = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * signal.hz * t));
        }
        for (int mode : { 15, 16, 17 })
            for (int curve = 0; curve < 3; ++curve)
            {
                table << "  " << signal.name << ", mode " << mode + 1 << ", hardness " << curve << ":";
                for (int path = -1; path < qorbkernels::numSupported(); ++path)
                {
                    QORBSaturation s;
                    if (path >= 0)
                        s.kernels = &qorbkernels::supported (path);
                    s.reset ((float) rate);
                    s.setCurve (curve);
                    s.setMode (mode);
                    s.setDriveAmount (0.6f);
                    s.skipRamps();
                    std::vector<float> y (x.size());
                    alignas (64) float buffer[QORBSaturation::maximumBlock];
                    for (size_t start = 0; start < x.size(); start += QORBSaturation::maximumBlock)
                    {
                        const auto n = (int) std::min ((size_t) QORBSaturation::maximumBlock, x.size() - start);
                        if (path < 0)
                            for (int i = 0; i < n; ++i)
                                y[start + (size_t) i] = s.process (x[start + (size_t) i]);
                        else
                        {
                            std::copy_n (x.data() + start, n, buffer);
                            s.processBlock (buffer, buffer, n);
                            std::copy_n (buffer, n, y.data() + start);
                        }
                    }
                    float largest = 0.0f;
                    const auto dips = singleSampleDips (y, largest);
                    total += dips;
                    table << " " << dips;
                    if (dips > 0)
                        table << " (largest " << largest << ")";
                    EXPECT_EQ (dips, 0) << signal.name << ", mode " << mode + 1 << ", hardness " << curve
                                        << (path < 0 ? juce::String (", per sample") : ", " + juce::String (qorbkernels::supported (path).name));
                }
                table << "\n";
            }
    }
    std::cout << table.str() << "in all: " << total << "\n";
}
} // namespace
