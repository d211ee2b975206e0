// What the spectrum display costs: the analysis thread's CPU share while 48 kHz stereo audio
// runs in real time, and the paint time of the display at its editor size (769 x 264).
#include <chrono>
#include <iostream>
#include <thread>

#include "MessageThreadShare.h"
#include "gui/AnalyserComponent.h"

using qorbbench::threadCpuSeconds;

// Paces noise into an analyser in real time while its thread's CPU clock runs, then paints a
// component built on that same analyser into an off-screen image. Each figure is the difference
// between clock readings taken around its loop. The optional argument sets the seconds of audio
// fed, 10 by default.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI init;
    const auto seconds = argc > 1 ? std::atof (argv[1]) : 10.0;

    Analyser<float> analyser;
    analyser.setUp (48000.0);
    // The CPU clock below is read through this id, so nothing is measured until the analyser
    // reports one.
    while (analyser.getThreadId() == nullptr)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    const auto thread = (pthread_t) analyser.getThreadId();

    // Feed 512-sample blocks at the pace a 48 kHz host would.
    juce::AudioBuffer<float> block (1, 512);
    juce::Random rng (3);
    // Truncates to whole blocks: 10 s gives 937.5, so 937 are fed.
    const auto blocks = (int) (seconds * 48000.0 / 512.0);
    const auto cpuBefore = threadCpuSeconds (thread);
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < 512; ++i)
            block.setSample (0, i, (rng.nextFloat() - 0.5f) * 0.5f);
        analyser.addAudioData (block, 512, 0, 1);
        // Deadlines count from the common start, so a late wake-up does not push back later
        // blocks; the first falls at 10666 microseconds.
        std::this_thread::sleep_until (start + std::chrono::microseconds ((long long) ((b + 1) * 512 * 1.0e6 / 48000.0)));
    }
    const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const auto cpu = threadCpuSeconds (thread) - cpuBefore;
    std::cout << "analyser thread: " << juce::String (100.0 * cpu / wall, 3) << " % of one core over "
              << juce::String (wall, 1) << " s (" << analyser.framesAnalysed.load() << " frames)\n";

    AnalyserComponent component (analyser);
    component.setSize (769, 264);
    juce::Image image (juce::Image::ARGB, 769, 264, true);
    juce::Graphics g (image);
    const int paints = 500;
    const auto paintStart = std::chrono::steady_clock::now();
    for (int i = 0; i < paints; ++i)
        component.paintEntireComponent (g, false);
    const auto perPaint = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - paintStart).count() / paints;
    // Milliseconds times 30 frames, over 1000 ms, times 100 %: 2 ms per paint gives 6 %.
    std::cout << "paint at 769 x 264: " << juce::String (perPaint, 3) << " ms per frame ("
              << juce::String (perPaint * 30.0 / 10.0, 2) << " % of one core at 30 frames per second)\n";
    return 0;
}
