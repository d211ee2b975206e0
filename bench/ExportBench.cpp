// What automation costs the audio thread: every parameter moving in every block (each on a slow
// wave of its own, switches and selectors stepping as their wave crosses), 48 kHz stereo, played
// in real time and rendered offline as an export, side by side in alternating rounds. Real time,
// the gain compensation is measured on the calibration thread; offline, on the audio thread at a
// fixed cadence of audio time, which is the cost this compares. With --vst3 BUNDLE (any number of
// times), each bundle is measured the same way through the framework's VST3 hosting, after the
// code built in; so two releases compare side by side in one run.
// Run: export_bench [SECONDS] [BLOCK...] [--vst3 BUNDLE]...
#include <algorithm>
#include <cmath>
#include <ctime>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include "PluginHost.h"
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

/** The processor to measure: the code built in, or the bundle through the VST3 hosting. */
std::unique_ptr<juce::AudioProcessor> load (const juce::File& bundle, int block)
{
    if (bundle == juce::File())
        return std::make_unique<TollvikAudioProcessor>();
    juce::String error;
    auto hosted = qorbhost::loadPlugin (bundle, rate, block, error);
    if (hosted == nullptr)
    {
        std::cerr << error << "\n";
        std::exit (1);
    }
    return hosted;
}

/** The positions, in host order, of the power switch and the oversampling: they stay put, since a
    render that toggles them every few blocks measures their fades, not automation. The same in
    every format (the wrappers keep the order). */
std::vector<int> heldParameters()
{
    TollvikAudioProcessor p;
    std::vector<int> held;
    const auto& parameters = p.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i])->getParameterID();
        if (id == "power" || id == "os")
            held.push_back (i);
    }
    return held;
}

/** Microseconds of the audio thread per block, automation included. */
double perBlock (const juce::File& bundle, bool offline, int block, double seconds)
{
    static const auto held = heldParameters();
    auto p = load (bundle, block);
    p->setNonRealtime (offline);
    p->setPlayConfigDetails (2, 2, rate, block);
    p->prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random rng (3);
    const auto& parameters = p->getParameters();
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
            if (std::find (held.begin(), held.end(), i) == held.end())
                parameters[i]->setValueNotifyingHost (
                    (float) (0.5 + 0.45 * std::sin (2.0 * juce::MathConstants<double>::pi * (0.13 + 0.07 * i) * t)));
        p->processBlock (buffer, midi);
        busy += threadSeconds() - started;
    }
    p->releaseResources();
    p.reset();
    if (bundle != juce::File())
        qorbhost::pumpMessages (20); // the framework's VST3 host posts notices holding itself
    return busy / blocks * 1.0e6;
}
} // namespace

int main (int argc, char** argv)
{
    qorbhost::prepareConsoleProcess();
    juce::ScopedJuceInitialiser_GUI init;
    double seconds = 4.0;
    std::vector<int> blocks;
    // An empty file stands for the code built in.
    std::vector<std::pair<juce::String, juce::File>> subjects { { "built in", juce::File() } };
    for (int a = 1; a < argc; ++a)
    {
        const juce::String arg (argv[a]);
        if (arg == "--vst3" && a + 1 < argc)
        {
            ++a;
            subjects.emplace_back (argv[a], juce::File::getCurrentWorkingDirectory().getChildFile (argv[a]));
        }
        else if (a == 1)
            seconds = arg.getDoubleValue();
        else
            blocks.push_back (arg.getIntValue());
    }
    if (blocks.empty())
        blocks = { 32, 1, 512 };

    constexpr int rounds = 5;
    std::cout << "block  real time us/block  offline us/block  offline / real time  (" << seconds
              << " s of audio each; one block of 1 sample lasts " << juce::String (1.0e6 / rate, 2) << " us)\n";
    for (const auto& [name, bundle] : subjects)
    {
        std::cout << name << "\n";
        for (const auto block : blocks)
        {
            std::vector<double> live, exported, ratio;
            for (int r = 0; r < rounds; ++r)
            {
                live.push_back (perBlock (bundle, false, block, seconds / rounds));
                exported.push_back (perBlock (bundle, true, block, seconds / rounds));
                ratio.push_back (exported.back() / live.back());
            }
            std::cout << juce::String (block).paddedLeft (' ', 5) << "  " << juce::String (median (live), 2).paddedLeft (' ', 18) << "  "
                      << juce::String (median (exported), 2).paddedLeft (' ', 16) << "  "
                      << juce::String (median (ratio), 2).paddedLeft (' ', 18) << "x" << std::endl;
        }
    }
    return 0;
}
