// Engine cost at 48 kHz stereo in 512-sample blocks, no oversampling, for a cheap, a typical
// and the most expensive saturation mode. Reports ns per stereo sample and the real-time factor.
#include <benchmark/benchmark.h>

#include <BinaryData.h>

#include "dsp/BrumeProcessor.h"

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

void engineBlock (benchmark::State& state)
{
    const auto mode = (int) state.range (0);
    BrumeProcessor engine;
    engine.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    for (int band = 1; band <= 4; ++band)
    {
        engine.parameterChanged ("b" + juce::String (band) + "model", (float) mode);
        engine.parameterChanged ("b" + juce::String (band) + "drive", 60.0f);
    }

    // Program material: the calibration recording, looped.
    juce::AudioBuffer<float> source;
    readMemoryWavToBuffer (BinaryData::pink_wav, (size_t) BinaryData::pink_wavSize, source);
    juce::AudioBuffer<float> buffer (2, blockSize);
    int position = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, 0, position + ch * 1000, blockSize);
        position = (position + blockSize) % (source.getNumSamples() - blockSize - 2000);
        state.ResumeTiming();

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

// 18 Digi A (cheap), 8 Tube (typical), 1 QORB B (most expensive: sinh, two tanh, twice per sample).
BENCHMARK (engineBlock)->Arg (18)->Arg (8)->Arg (1)->ArgName ("mode")->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
