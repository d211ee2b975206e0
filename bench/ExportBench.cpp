// What automation costs the audio thread: every parameter moving in every block (each on a slow
// wave of its own, switches and selectors stepping as their wave crosses), 48 kHz stereo, played
// in real time and rendered offline as an export, side by side in alternating rounds. Real time,
// the gain compensation is measured on the calibration thread; offline, on the audio thread at a
// fixed cadence of audio time, which is the cost this compares. Run: export_bench [SECONDS] [BLOCK...]
#include <algorithm>
#include <cmath>
#include <ctime>
#include <iostream>
#include <vector>

#include "plugin/PluginProcessor.h"

namespace
{
constexpr double rate = 48000.0;

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

/** Microseconds of the audio thread per block, automation included. */
double perBlock (bool offline, int block, double seconds)
{
    TollvikAudioProcessor p;
    p.setNonRealtime (offline);
    p.setPlayConfigDetails (2, 2, rate, block);
    p.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random rng (3);
    const auto& parameters = p.getParameters();
    const auto blocks = (int) (seconds * rate / block);
    double busy = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, 0.5f * (rng.nextFloat() - 0.5f));
        const auto t = (double) b * block / rate;
        const auto started = threadSeconds();
        // As a host delivers automation: on the audio thread, before the block it applies to.
        for (int i = 0; i < parameters.size(); ++i)
        {
            auto* parameter = parameters[i];
            // The power switch and the oversampling stay put: a render that toggles them every few
            // blocks measures their fades, not automation.
            const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->getParameterID();
            if (id == "power" || id == "os")
                continue;
            parameter->setValueNotifyingHost ((float) (0.5 + 0.45 * std::sin (2.0 * juce::MathConstants<double>::pi * (0.13 + 0.07 * i) * t)));
        }
        p.processBlock (buffer, midi);
        busy += threadSeconds() - started;
    }
    p.releaseResources();
    return busy / blocks * 1.0e6;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI init;
    const auto seconds = argc > 1 ? std::atof (argv[1]) : 4.0;
    std::vector<int> blocks;
    for (int a = 2; a < argc; ++a)
        blocks.push_back (std::atoi (argv[a]));
    if (blocks.empty())
        blocks = { 32, 1, 512 };

    constexpr int rounds = 5;
    std::cout << "block  real time us/block  offline us/block  offline / real time\n";
    for (const auto block : blocks)
    {
        std::vector<double> live, exported, ratio;
        for (int r = 0; r < rounds; ++r)
        {
            live.push_back (perBlock (false, block, seconds / rounds));
            exported.push_back (perBlock (true, block, seconds / rounds));
            ratio.push_back (exported.back() / live.back());
        }
        std::cout << juce::String (block).paddedLeft (' ', 5) << "  " << juce::String (median (live), 2).paddedLeft (' ', 18) << "  "
                  << juce::String (median (exported), 2).paddedLeft (' ', 16) << "  " << juce::String (median (ratio), 2).paddedLeft (' ', 18)
                  << "x" << std::endl;
    }
    return 0;
}
