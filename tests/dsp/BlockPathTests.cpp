// The block path (band buffers, vector kernels) against the per-sample path it replaces, which
// stays in the code as the reference: every mode, every drive curve, ramps in flight, random
// block sizes, on every instruction set this processor runs.
#include <gtest/gtest.h>

#include <TestData.h>
#include <functional>

#include "dsp/BrumeProcessor.h"
#include "dsp/SaturationModes.h"
#include "dsp/ShaperKernels.h"
#include "support/BrumeProcessorInspector.h"
#include "support/ModeNames.h"

namespace
{
// The error's level below the reference signal, in dB (positive = below).
struct Difference
{
    double errorSquares = 0.0, signalSquares = 0.0;
    float largest = 0.0f;

    void add (float reference, float candidate)
    {
        const auto e = (double) candidate - (double) reference;
        errorSquares += e * e;
        signalSquares += (double) reference * reference;
        // std::max keeps the old value when e is NaN, so a NaN never shows in largest. It does
        // reach errorSquares, which makes dbBelow() NaN and fails the EXPECT_GT on it.
        largest = std::max (largest, std::abs ((float) e));
    }
    double dbBelow() const
    {
        // An exact match would divide by zero, so it reports 400, far above every limit used here.
        // Otherwise this is an energy ratio: errors totalling 1e-12 of the signal's energy give
        // 120 dB.
        return errorSquares == 0.0 ? 400.0 : 10.0 * std::log10 (signalSquares / errorSquares);
    }
};

// Input that sweeps from -60 dB to past the shapers' clamp (x / 2 limited at |x| = 2), with
// exact zeros and quantiser steps mixed in.
std::vector<float> testSignal (int length, juce::Random& rng)
{
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        // The exponent runs from -3 to just under 0.4, so level grows from 0.001 through about
        // 0.05 halfway to about 2.5. The tone and noise multiplied by it can reach nearly 2 in
        // magnitude.
        const auto level = std::pow (10.0f, -3.0f + 3.4f * (float) i / (float) length);
        const auto tone = std::sin (0.031f * (float) i) + 0.5f * std::sin (0.0027f * (float) i);
        x[(size_t) i] = level * (tone + (rng.nextFloat() - 0.5f));
        if (i % 97 == 0)
            x[(size_t) i] = 0.0f;
        // Runs after the zeros and wins where both apply: sample 0 becomes -32/128 = -0.25, not 0.
        // The values climb by 1/128 from there to 31/128, then start over.
        if (i % 89 == 0)
            x[(size_t) i] = (float) ((i / 89) % 64 - 32) / 128.0f; // whole quantiser steps and halves
    }
    return x;
}

// Splits [0, length) into random blocks of 1 to maxBlock samples, with a cut at every change.
void inRandomBlocks (int length, int maxBlock, const std::vector<int>& cuts, juce::Random& rng,
                     const std::function<void (int start, int n)>& block)
{
    int start = 0;
    while (start < length)
    {
        auto n = 1 + rng.nextInt (maxBlock);
        // Each cut inside the block shortens it, so the nearest one wins whatever the order of the
        // list. With start 2990 and n 40, the cut at 3000 gives n = 10, and the next block starts
        // exactly at 3000. A cut equal to start is passed over, which keeps n at 1 or more.
        for (auto c : cuts)
            if (c > start && c < start + n)
                n = c - start;
        n = std::min (n, length - start);
        block (start, n);
        start += n;
    }
}

TEST (BlockPath, ShaperMatchesThePerSampleShaperOnEveryInstructionSet)
{
    constexpr int length = 24000;
    // Changes land while earlier ramps are still running.
    const std::vector<int> cuts { 3000, 3400, 8000, 8300, 12000, 12500, 16000 };
    const auto change = [] (QORBSaturation& s, int at) {
        switch (at)
        {
            case 3000: s.setDriveAmount (0.95f); break;
            case 3400: s.setDriveAmount (0.25f); break;
            case 8000: s.setMix (0.3f); break;
            case 8300: s.setBandOn (false); break;
            case 12000: s.setBandOn (true); break;
            case 12500: s.setMix (1.0f); break;
            case 16000: s.setDriveAmount (1.0f); break;
            default: break;
        }
    };

    ASSERT_GE (qorbkernels::numSupported(), 1);
    std::ostringstream table;
    for (int set = 0; set < qorbkernels::numSupported(); ++set)
    {
        const auto& kernels = qorbkernels::supported (set);
        table << kernels.name << ": dB below the signal, hardness 0/1/2\n";
        for (int mode = 0; mode < qorbmodes::count; ++mode)
        {
            table << "  " << juce::String (expectedModeNames[mode]).paddedRight (' ', 11);
            for (int curve = 0; curve < 3; ++curve)
            {
                juce::Random rng (1000 + mode * 3 + curve);
                const auto x = testSignal (length, rng);
                QORBSaturation reference, candidate;
                candidate.kernels = &kernels;
                for (auto* s : { &reference, &candidate })
                {
                    s->setCurve (curve);
                    s->setMode (mode);
                    s->setDriveAmount (0.6f);
                    s->setMix (0.85f);
                }

                Difference diff;
                alignas (64) float buffer[QORBSaturation::maximumBlock];
                inRandomBlocks (length, QORBSaturation::maximumBlock, cuts, rng, [&] (int start, int n) {
                    change (reference, start);
                    change (candidate, start);
                    std::copy_n (x.data() + start, n, buffer);
                    candidate.processBlock (buffer, buffer, n);
                    for (int i = 0; i < n; ++i)
                        diff.add (reference.process (x[(size_t) (start + i)]), buffer[i]);
                });

                EXPECT_GT (diff.dbBelow(), 120.0) << kernels.name << " " << expectedModeNames[mode] << " hardness " << curve;
                EXPECT_LT (diff.largest, 2.0e-5f) << kernels.name << " " << expectedModeNames[mode] << " hardness " << curve;
                EXPECT_EQ (candidate.currentDrive, reference.currentDrive);
                EXPECT_EQ (candidate.limiterEnvelope, reference.limiterEnvelope);
                table << juce::String (diff.dbBelow(), 1).paddedLeft (' ', 7);
            }
            table << "\n";
        }
    }
    std::cout << table.str();
}

juce::AudioBuffer<float> pinkStereo (int length)
{
    juce::AudioBuffer<float> all;
    readMemoryWavToBuffer (TestData::pink_recording_wav, (size_t) TestData::pink_recording_wavSize, all);
    juce::AudioBuffer<float> out (2, length);
    // The channels read the recording 100000 samples apart, so left and right differ and a mix-up
    // between them would show. The modulo repeats the stretch after 600000 samples.
    for (int i = 0; i < length; ++i)
    {
        // Louder than the recording, so every band reaches its shaper's knee.
        out.setSample (0, i, 3.0f * all.getSample (0, 30000 + i % 600000));
        out.setSample (1, i, 3.0f * all.getSample (0, 130000 + i % 600000));
    }
    return out;
}

TEST (BlockPath, EngineMatchesThePerSampleEngineInEveryModeOnEveryInstructionSet)
{
    constexpr double rate = 4 * 44100.0; // a 4x oversampled session
    constexpr int length = 60000;
    const auto input = pinkStereo (length);
    // Mode fades (one changing course, two waiting for the one before), crossover glides (one
    // turning half-way) and solo fades overlap; at 4x a fade lasts 3528 samples.
    const std::vector<int> cuts { 10000, 14000, 20000, 21000, 26000, 32000, 40000, 41000, 42000, 46000, 50000 };

    for (int set = 0; set < qorbkernels::numSupported(); ++set)
    for (int mode = 0; mode < qorbmodes::count; ++mode)
    {
        BrumeProcessor engines[2];
        engines[0].usePerSampleReference (true);
        const auto& kernels = qorbkernels::supported (set);
        for (int p = 0; p < 2; ++p)
            for (auto& s : BrumeProcessorInspector (engines[1]).processor (p).saturators)
                s.kernels = &kernels;
        const auto apply = [&] (const char* id, float value) {
            for (auto& e : engines)
                e.parameterChanged (id, value);
        };
        apply ("agc", 0.0f); // the gain's timing depends on when passes finish
        apply ("curve", (float) (mode % 3));
        const char* const models[] = { "b1model", "b2model", "b3model", "b4model" };
        const char* const drives[] = { "b1drive", "b2drive", "b3drive", "b4drive" };
        for (int b = 0; b < 4; ++b)
        {
            apply (models[b], (float) mode);
            apply (drives[b], 30.0f + 20.0f * (float) b);
        }
        for (auto& e : engines)
        {
            BrumeProcessorInspector (e).waitForCalibration();
            e.prepare ({ rate, 4096, 2 });
        }

        juce::AudioBuffer<float> outputs[2] = { input, input };
        juce::Random rng (77 + mode);
        Difference diff;
        inRandomBlocks (length, 2048, cuts, rng, [&] (int start, int n) {
            switch (start)
            {
                case 10000: apply ("b1drive", 100.0f); break;
                case 14000: apply ("b3mix", 40.0f); break;
                case 20000: apply ("crossover2", 0.3f); apply ("crossover1", 1.0f); break;
                case 21000: apply ("crossover1", 0.1f); break;
                case 26000: apply ("b2power", 0.0f); break;
                case 32000: apply ("b4solo", 1.0f); apply ("b1solo", 1.0f); break;
                case 40000: apply ("b4solo", 0.0f); apply ("b1solo", 0.0f); apply ("b2model", 12.0f); break;
                case 41000: apply ("b2model", 16.0f); apply ("b3model", (float) ((mode + 7) % qorbmodes::count)); break;
                case 42000: apply ("b3model", 18.0f); break;
                case 46000: apply ("b2power", 1.0f); break;
                case 50000: apply ("crossover3", 0.0f); apply ("b1model", (float) ((mode + 15) % qorbmodes::count)); break;
                default: break;
            }
            for (auto k : { 0, 1 })
            {
                juce::dsp::AudioBlock<float> block (outputs[k].getArrayOfWritePointers(), 2, (size_t) start, (size_t) n);
                engines[k].process (juce::dsp::ProcessContextReplacing<float> (block));
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = start; i < start + n; ++i)
                    diff.add (outputs[0].getSample (ch, i), outputs[1].getSample (ch, i));
        });

        // Four bands' rounding adds up here, and most of it is the per-sample path's own: with the
        // vector transcendentals evaluated in double (correctly rounded) this figure stayed at
        // 120.0 to 120.3 dB for the tanh modes. Per shaper the table above holds 120 dB.
        EXPECT_GT (diff.dbBelow(), 117.0) << kernels.name << " " << expectedModeNames[mode];
        std::cout << kernels.name << " " << juce::String (expectedModeNames[mode]).paddedRight (' ', 11) << juce::String (diff.dbBelow(), 1)
                  << " dB below, largest " << diff.largest << "\n";
    }
}

TEST (BlockPath, CalibrationMeasuresWhatThePerSamplePathMeasures)
{
    const std::pair<int, float> settings[] = { { 0, 0.0f }, { 1, 70.0f }, { 7, 100.0f }, { 11, 40.0f },
                                               { 13, 90.0f }, { 16, 60.0f }, { 19, 100.0f } };
    for (const auto& [mode, drive] : settings)
    {
        BrumeProcessor engines[2];
        engines[0].usePerSampleReference (true);
        for (auto& e : engines)
        {
            e.parameterChanged ("b2model", (float) mode);
            e.parameterChanged ("b2drive", drive);
            e.parameterChanged ("b3model", (float) mode);
            e.parameterChanged ("b3drive", drive);
            e.settleCalibration();
        }
        EXPECT_NEAR (engines[1].getCompensationTarget() / engines[0].getCompensationTarget(), 1.0f, 1.0e-5f)
            << expectedModeNames[mode] << " drive " << drive;
    }
}
} // namespace

// A kernel asked for a mode that is not of its family (outside the table, or another family's)
// passes its input through, as the per-sample shaper does for a mode it does not know: it never
// leaves what its output held before, plays another mode's sound or reads past the table.
TEST (BlockPath, KernelsPassTheInputThroughForModesNotOfTheirFamily)
{
    using qorbmodes::Family;
    constexpr size_t n = 64;
    juce::Random rng (5);
    std::vector<float> x (n), drive (n, 4.0f);
    for (auto& v : x)
        v = rng.nextFloat() - 0.5f;

    std::vector<int> modes { -1, -1000, qorbmodes::count, qorbmodes::count + 7, 1 << 20 };
    for (int m = 0; m < qorbmodes::count; ++m)
        modes.push_back (m);

    for (int set = 0; set < qorbkernels::numSupported(); ++set)
    {
        const auto& kernels = qorbkernels::supported (set);
        SCOPED_TRACE (kernels.name);
        struct Kernel
        {
            const char* name;
            Family family;
            std::function<void (std::vector<float>& out, int mode)> run;
        };
        const Kernel table[] = {
            { "classic", Family::classic, [&] (auto& out, int mode) { kernels.classic (x.data(), drive.data(), drive.data(), out.data(), n, mode); } },
            { "quantiser", Family::quantiser, [&] (auto& out, int mode) { kernels.quantiser (x.data(), drive.data(), out.data(), n, mode); } },
            { "asymmetric branches", Family::asymmetricPair, [&] (auto& out, int mode) {
                 std::vector<float> other (n, std::nanf (""));
                 kernels.asymmetricBranches (x.data(), drive.data(), out.data(), other.data(), n, mode);
                 if (qorbmodes::familyOf (mode) != Family::asymmetricPair)
                 {
                     EXPECT_EQ (other, x) << "the second branch, mode " << mode;
                 }
             } },
            { "asymmetric output", Family::asymmetricPair, [&] (auto& out, int mode) {
                 const std::vector<float> b (n, 0.25f);
                 kernels.asymmetricOutput (x.data(), b.data(), drive.data(), out.data(), n, mode);
             } },
        };
        for (const auto& kernel : table)
            for (const auto mode : modes)
            {
                if (qorbmodes::familyOf (mode) == kernel.family)
                    continue;
                std::vector<float> out (n, std::nanf ("")); // what a stale buffer would leave
                kernel.run (out, mode);
                EXPECT_EQ (out, x) << kernel.name << ", mode " << mode;
            }
    }
}
