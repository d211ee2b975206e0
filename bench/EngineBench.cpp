// Engine cost at 48 kHz stereo in 512-sample blocks, no oversampling, for every saturation mode,
// through the per-sample shapers (the reference) and the block path side by side. Reports ns per
// stereo sample and the real-time factor.
#include <benchmark/benchmark.h>

#include <TestData.h>

#include "dsp/AnalogOversampler.h"
#include "dsp/BrumeProcessor.h"

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

// change 0: steady; 1: every band's mode changes every other block, so the bands always fade
// (a change waits for the fade before it); 2: the mid crossover moves every other block, so the
// split always glides.
void engineBlock (benchmark::State& state)
{
    const auto mode = (int) state.range (0);
    const auto change = state.range (2);
    BrumeProcessor engine;
    engine.usePerSampleReference (state.range (1) == 0);
    engine.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    for (int band = 1; band <= 4; ++band)
    {
        engine.parameterChanged ("b" + juce::String (band) + "model", (float) mode);
        engine.parameterChanged ("b" + juce::String (band) + "drive", 60.0f);
    }

    // Program material: the calibration recording, looped.
    juce::AudioBuffer<float> source;
    readMemoryWavToBuffer (TestData::pink_recording_wav, (size_t) TestData::pink_recording_wavSize, source);
    juce::AudioBuffer<float> buffer (2, blockSize);
    int position = 0;
    juce::int64 blocks = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, 0, position + ch * 1000, blockSize);
        position = (position + blockSize) % (source.getNumSamples() - blockSize - 2000);
        const auto flip = (blocks++ / 2) % 2 == 1;
        state.ResumeTiming();

        // Applied as a host's automation is, on the audio thread before the block.
        if (change == 1 && blocks % 2 == 1)
            for (int band = 0; band < 4; ++band)
                engine.setParameter (BrumeProcessor::Setting::model, band, (float) (flip ? (mode + 7) % 20 : mode));
        if (change == 2 && blocks % 2 == 1)
            engine.setParameter (BrumeProcessor::Setting::crossover, 1, flip ? 0.7f : 0.3f);

        juce::dsp::AudioBlock<float> block (buffer);
        engine.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    // Seconds of audio per CPU second.
    state.counters["rtf"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                benchmark::Counter::kIsRate);
    // Seconds per stereo sample, printed with an SI prefix ("n" for nanoseconds).
    state.counters["per_stereo_sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

// path 0: per sample (the reference), 1: block path. Both paths of a mode run one after the other;
// the block path's fading and gliding cost of a few modes after them.
BENCHMARK (engineBlock)
    ->Apply ([] (benchmark::internal::Benchmark* b) {
        for (int mode = 0; mode < qorbmodes::count; ++mode)
            b->Args ({ mode, 0, 0 })->Args ({ mode, 1, 0 });
        for (const auto mode : { 0, 7, 12, 15, 18 })
            b->Args ({ mode, 1, 0 })->Args ({ mode, 1, 1 })->Args ({ mode, 1, 2 });
    })
    ->ArgNames ({ "mode", "path", "change" })
    ->Unit (benchmark::kMicrosecond);

// The oversampling stages alone, up and down through a 512-sample stereo block at 48 kHz: the
// framework's oversampler and ours with the same design, side by side (arg: the choice, 1-4).
template <typename Oversampler>
void oversamplerBlock (benchmark::State& state, Oversampler& oversampler)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random rng (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (ch, i, rng.nextFloat() - 0.5f);
    juce::dsp::AudioBlock<float> block (buffer);
    for (auto _ : state)
    {
        auto up = oversampler.processSamplesUp (block);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        oversampler.processSamplesDown (block);
        benchmark::ClobberMemory();
    }
}

void frameworkOversampler (benchmark::State& state)
{
    using Framework = juce::dsp::Oversampling<float>;
    Framework oversampler (2, 0, Framework::filterHalfBandFIREquiripple, true, false);
    oversampler.clearOversamplingStages();
    for (int k = 0; k < state.range (0); ++k)
    {
        const auto d = ModellingDSP::IronvaleDSP::AnalogOversampler::stageDesign (k);
        oversampler.addOversamplingStage (Framework::filterHalfBandFIREquiripple, d.transitionUp, d.stopbanddBUp,
                                          d.transitionDown, d.stopbanddBDown);
    }
    oversampler.initProcessing (512);
    oversamplerBlock (state, oversampler);
}

void ourOversampler (benchmark::State& state)
{
    ModellingDSP::IronvaleDSP::FirOversampler oversampler (2);
    for (int k = 0; k < state.range (0); ++k)
    {
        const auto d = ModellingDSP::IronvaleDSP::AnalogOversampler::stageDesign (k);
        oversampler.addOversamplingStage (d.transitionUp, d.stopbanddBUp, d.transitionDown, d.stopbanddBDown);
    }
    oversampler.initProcessing (512);
    oversamplerBlock (state, oversampler);
}

BENCHMARK (frameworkOversampler)->DenseRange (1, 4)->ArgName ("choice")->Unit (benchmark::kMicrosecond);
BENCHMARK (ourOversampler)->DenseRange (1, 4)->ArgName ("choice")->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
