// Whole-plug-in real-time factor (seconds of audio per CPU second of the processing thread),
// 48 kHz stereo, 512-sample blocks, at every oversampling choice: in-process beside the reference
// implementation, and through the built VST3 loaded by the framework's hosting.
#include <algorithm>
#include <ctime>
#include <vector>
#include <iostream>

#include "PluginHost.h"
#include "plugin/PluginProcessor.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// A typical setting: every band driven, mixed modes, gain compensation on; or, for `mode` 0 to
// 19, that mode in every band.
void configure (juce::AudioProcessor& p, int os, int mode = -1)
{
    const std::pair<int, float> values[] = {
        { 5, 0.5f }, { 7, 0.45f }, { 9, 0.4f }, { 11, 0.35f },          // drives
        { 28, 8.0f / 19.0f }, { 29, 9.0f / 19.0f }, { 30, 0.0f }, { 31, 12.0f / 19.0f }, // modes
        { 32, (float) os / 4.0f },
    };
    for (const auto& [index, value] : values)
        p.getParameters()[index]->setValueNotifyingHost (value);
    if (mode >= 0)
        for (int index = 28; index < 32; ++index)
            p.getParameters()[index]->setValueNotifyingHost ((float) mode / 19.0f);
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

enum class Material { program, silenceAfterLoud, denormalRange };

double measure (juce::AudioProcessor& p, double seconds, Material material = Material::program)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::Random rng (1);
    juce::MidiBuffer midi;
    const auto blocks = (int) (seconds * rate / block);

    // Noise prepared beforehand (one second, looped), so the timed loop is the plug-in's work
    // plus one block copy; the clock is read once around it rather than around every block,
    // whose system calls would otherwise weigh on the cheap settings.
    constexpr int noiseBlocks = (int) rate / block;
    juce::AudioBuffer<float> noise (2, noiseBlocks * block), warmUp (2, noiseBlocks * block);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
        {
            const auto v = rng.nextFloat() - 0.5f;
            // Silence follows loud warm-up input, so every filter starts decaying.
            warmUp.setSample (ch, i, v * (material == Material::silenceAfterLoud ? 2.0f : material == Material::denormalRange ? 2.0e-39f : 0.6f));
            noise.setSample (ch, i, v * (material == Material::program ? 0.6f : material == Material::denormalRange ? 2.0e-39f : 0.0f));
        }

    const auto playBlock = [&] (const juce::AudioBuffer<float>& source, int b) {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, ch, (b % noiseBlocks) * block, block);
        p.processBlock (buffer, midi);
    };
    for (int b = 0; b < 50; ++b)
        playBlock (warmUp, b);
    const auto start = threadSeconds();
    for (int b = 0; b < blocks; ++b)
        playBlock (noise, b);
    const auto busy = threadSeconds() - start;
    return (blocks * (double) block / rate) / busy;
}
int besideEarlier (const juce::File& earlierBundle, const juce::File& bundle, double seconds)
{
    constexpr int rounds = 5, choices = 5;
    std::unique_ptr<juce::AudioPluginInstance> instances[2][choices];
    for (int which = 0; which < 2; ++which)
        for (int os = 0; os < choices; ++os)
        {
            juce::String error;
            auto& p = instances[which][os];
            p = qorbhost::loadPlugin (which == 0 ? earlierBundle : bundle, rate, block, error);
            if (p == nullptr)
            {
                std::cerr << error << "\n";
                return 1;
            }
            configure (*p, os);
        }
    qorbhost::pumpMessages (300); // let the parameter changes reach the plug-ins
    for (auto& row : instances)
        for (auto& p : row)
            p->prepareToPlay (rate, block);

    std::vector<double> rtf[2][choices];
    for (int r = 0; r < rounds; ++r)
        for (int os = 0; os < choices; ++os)
            for (int which = 0; which < 2; ++which)
                rtf[which][os].push_back (measure (*instances[which][os], seconds / (rounds * choices)));

    std::cout << "earlier: " << earlierBundle.getFullPathName() << "\nthis:    " << bundle.getFullPathName()
              << "\n\nos  factor  earlier RTF  this RTF  this / earlier  this / earlier at 1x\n";
    const auto earlierAt1x = median (rtf[0][0]);
    for (int os = 0; os < choices; ++os)
    {
        const auto before = median (rtf[0][os]), after = median (rtf[1][os]);
        std::cout << os << "   " << juce::String (1 << os).paddedLeft (' ', 2) << "x    " << juce::String (before, 1).paddedLeft (' ', 11)
                  << "  " << juce::String (after, 1).paddedLeft (' ', 8) << "  " << juce::String (after / before, 2).paddedLeft (' ', 13)
                  << "x  " << juce::String (after / earlierAt1x, 3).paddedLeft (' ', 19) << std::endl;
    }
    for (auto& row : instances)
        for (auto& p : row)
            p->releaseResources();
    qorbhost::pumpMessages (100);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    qorbhost::prepareConsoleProcess();
    juce::ScopedJuceInitialiser_GUI init;

    // plugin_bench --profile OS SECONDS: today's code alone at one oversampling choice, for a
    // profiler to look at.
    if (argc > 3 && juce::String (argv[1]) == "--profile")
    {
        TollvikAudioProcessor local;
        configure (local, juce::jlimit (0, 4, std::atoi (argv[2])));
        local.setPlayConfigDetails (2, 2, rate, block);
        local.prepareToPlay (rate, block);
        std::cout << "RTF " << measure (local, std::atof (argv[3])) << std::endl;
        return 0;
    }
    // plugin_bench --beside EARLIER_BUNDLE [BUNDLE [SECONDS]]: this build's VST3 and an earlier
    // build's side by side at every choice, all ten instances in the same rounds, so that a
    // change in the machine's speed hits every figure alike; the ratios are of the medians.
    if (argc > 2 && juce::String (argv[1]) == "--beside")
        return besideEarlier (juce::File (argv[2]), argc > 3 ? juce::File (argv[3]) : qorbhost::defaultBundle(),
                              argc > 4 ? std::atof (argv[4]) : 20.0);

    const auto seconds = argc > 2 ? std::atof (argv[2]) : 20.0;
    const juce::File bundle = argc > 1 ? juce::File (argv[1]) : qorbhost::defaultBundle();

    // Today's implementation and the reference it replaced (per-sample shapers, the framework's
    // oversampler) in alternating rounds, so a change in the machine's speed hits both alike;
    // the figures are medians over the rounds.
    constexpr int rounds = 5;
    std::cout << "os  factor  reference RTF  in-process RTF  speed-up  VST3 RTF\n";
    for (int os = 0; os < 5; ++os)
    {
        TollvikAudioProcessor reference, local;
        reference.gearModule.useReferenceImplementation (true);
        for (auto* p : { &reference, &local })
        {
            configure (*p, os);
            p->setPlayConfigDetails (2, 2, rate, block);
            p->prepareToPlay (rate, block);
        }

        juce::String error;
        auto hosted = qorbhost::loadPlugin (bundle, rate, block, error);
        if (hosted == nullptr)
        {
            std::cerr << error << "\n";
            return 1;
        }
        configure (*hosted, os);
        qorbhost::pumpMessages (300); // let the parameter changes reach the plug-in
        hosted->prepareToPlay (rate, block);

        std::vector<double> before, after, ratio, viaVst3;
        for (int r = 0; r < rounds; ++r)
        {
            before.push_back (measure (reference, seconds / rounds));
            after.push_back (measure (local, seconds / rounds));
            ratio.push_back (after.back() / before.back());
            viaVst3.push_back (measure (*hosted, seconds / rounds));
        }
        std::cout << os << "   " << (1 << os) << "x      " << juce::String (median (before), 1).paddedLeft (' ', 8)
                  << "       " << juce::String (median (after), 1).paddedLeft (' ', 8) << "      "
                  << juce::String (median (ratio), 2).paddedLeft (' ', 5) << "x  " << juce::String (median (viaVst3), 1).paddedLeft (' ', 8)
                  << std::endl;
        hosted->releaseResources();
        qorbhost::pumpMessages (100);
    }
    // The code before the shapers' passes were split ran 8x at 56 and 16x at 30 on the machine
    // those figures came from; its successor is held to 1.35 times that, measured side by side.
    std::cout << "targets: 8x >= 76, 16x >= 40 where 388adfd measures 56 and 30 (1.35 times it, side by side)\n";

    // Each mode alone (in every band) at 1x, in-process, the reference beside today's code.
    std::cout << "\nmode  reference ns/stereo sample  in-process ns/stereo sample  speed-up\n";
    for (int mode = 0; mode < qorbmodes::count; ++mode)
    {
        TollvikAudioProcessor reference, local;
        reference.gearModule.useReferenceImplementation (true);
        for (auto* p : { &reference, &local })
        {
            configure (*p, 0, mode);
            p->setPlayConfigDetails (2, 2, rate, block);
            p->prepareToPlay (rate, block);
        }
        std::vector<double> before, after, ratio;
        for (int r = 0; r < rounds; ++r)
        {
            before.push_back (measure (reference, seconds / (4 * rounds)));
            after.push_back (measure (local, seconds / (4 * rounds)));
            ratio.push_back (after.back() / before.back());
        }
        const auto nanoseconds = [] (double rtf) { return 1.0e9 / (rtf * rate); };
        std::cout << juce::String (mode).paddedLeft (' ', 4) << "  " << juce::String (nanoseconds (median (before)), 1).paddedLeft (' ', 25)
                  << "  " << juce::String (nanoseconds (median (after)), 1).paddedLeft (' ', 27) << "  "
                  << juce::String (median (ratio), 2).paddedLeft (' ', 7) << "x" << std::endl;
    }

    // The cost must not climb when the signal decays towards or sits in the subnormal range.
    std::cout << "\nin-process RTF by material\nos  program  silence after loud  denormal-range input\n";
    for (int os : { 0, 2 })
    {
        double rtf[3];
        for (int m = 0; m < 3; ++m)
        {
            TollvikAudioProcessor local;
            configure (local, os);
            local.setPlayConfigDetails (2, 2, rate, block);
            local.prepareToPlay (rate, block);
            rtf[m] = measure (local, seconds, (Material) m);
        }
        std::cout << os << "   " << juce::String (rtf[0], 1).paddedLeft (' ', 7) << "  " << juce::String (rtf[1], 1).paddedLeft (' ', 17)
                  << "  " << juce::String (rtf[2], 1).paddedLeft (' ', 20) << std::endl;
    }
    return 0;
}
