// What the editor costs: the paint time of the whole window, the share of one core that the
// 30 Hz meter and pop-up repaints take, and the message thread's CPU share with the window
// open on the desktop while 48 kHz audio runs in real time. Run under a display (xvfb-run).
#include "MessageLoop.h"
#include <atomic>
#include <chrono>
#include <iostream>
#include <pthread.h>
#include <thread>

#include "MessageThreadShare.h"
#include "plugin/PluginEditor.h"

#include <X11/Xlib.h>

namespace
{
using qorbbench::blockingLoopShare;
using qorbbench::pollingLoopShare;

int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

/** Puts a window on the desktop and lets its first paint pass. */
void showOnDesktop (juce::Component& window)
{
    window.setTopLeftPosition (0, 0);
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);
    qorbworkbench::runMessageLoop (500);
}

template <typename Paint>
double millisecondsPerPaint (int count, Paint&& paint)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        paint();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count() / count;
}
} // namespace

int main (int argc, char** argv)
{
    XInitThreads();
    XSetErrorHandler (ignoreXErrors);
    juce::ScopedJuceInitialiser_GUI init;
    const auto seconds = argc > 1 ? std::atof (argv[1]) : 10.0;
    // A second argument picks one scale in percent ("100", "150" or "200"), for profiling one
    // window alone. 150 % stands for every size a user drags the window to between the two.
    const auto onlyPercent = argc > 2 ? std::atoi (argv[2]) : 0;

    TollvikAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    processor.firstEditorOpen = false;

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        juce::Random rng (3);
        const auto start = std::chrono::steady_clock::now();
        for (long long b = 0; running; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    block.setSample (ch, i, (rng.nextFloat() - 0.5f) * 0.6f);
            processor.processBlock (block, midi);
            std::this_thread::sleep_until (start + std::chrono::microseconds ((long long) ((b + 1) * 512 * 1.0e6 / 48000.0)));
        }
    });

    // The framework's polling loop alone, audio running and no window open: what the figures
    // below measured by that loop carry before the editor does anything.
    std::cout << "no window: message thread " << juce::String (pollingLoopShare (seconds), 2)
              << " % of one core in the polling loop alone\n";

    // An empty window of the editor's size: what the framework's window costs by itself, its
    // refresh ticking with nothing to draw.
    {
        juce::Component empty;
        empty.setOpaque (true);
        empty.setSize (834, 612);
        showOnDesktop (empty);
        std::cout << "empty window: message thread " << juce::String (pollingLoopShare (seconds), 2)
                  << " % of one core in the polling loop, " << juce::String (blockingLoopShare (seconds), 2)
                  << " % with the loop asleep between events\n";
        empty.removeFromDesktop();
    }

    for (const auto percent : { 100, 150, 200 })
    {
        if (onlyPercent != 0 && percent != onlyPercent)
            continue;
        const auto scale = (float) percent / 100.0f;
        const auto w = juce::roundToInt (834 * scale), h = juce::roundToInt (612 * scale);
        std::unique_ptr<juce::AudioProcessorEditor> base (processor.createEditorIfNeeded());
        auto& editor = dynamic_cast<TollvikAudioProcessorEditor&> (*base);
        editor.setSize (w, h);
        qorbworkbench::runMessageLoop (500);
        editor.updateDisplays();

        // Software rendering, as under Xvfb: the whole window, then only what an update dirties.
        juce::Image image (juce::Image::RGB, w, h, true);
        const auto whole = millisecondsPerPaint (60, [&]
        {
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true);
        });

        auto& meterIn = *editor.holder.meters[0];
        auto& meterOut = *editor.holder.meters[1];
        auto& popup = editor.popupManager;
        auto* fader = dynamic_cast<IronvaleGUI::Widgets::Knob*> (editor.holder.findWidget ("bassmix"));
        popup.bind (fader->getBounds(), false);
        fader->paintOverlay();
        const auto partial = millisecondsPerPaint (200, [&]
        {
            for (juce::Component* c : { (juce::Component*) &meterIn, (juce::Component*) &meterOut, (juce::Component*) &popup })
            {
                juce::Graphics g (image);
                g.reduceClipRegion (editor.getLocalArea (c, c->getLocalBounds()).expanded (1));
                editor.paintEntireComponent (g, true);
            }
        });

        auto& spectrum = processor.analyserComponent;
        const auto spectrumPaint = millisecondsPerPaint (100, [&]
        {
            juce::Graphics g (image);
            g.reduceClipRegion (editor.getLocalArea (&spectrum, spectrum.getLocalBounds()));
            editor.paintEntireComponent (g, true);
        });
        const auto spectrumAlone = millisecondsPerPaint (100, [&]
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            spectrum.paintEntireComponent (g, false);
        });
        std::cout << percent << " %: spectrum region " << juce::String (spectrumPaint, 3) << " ms per frame, of which the display itself "
                  << juce::String (spectrumAlone, 3) << " ms\n";

        std::cout << percent << " %: whole window " << juce::String (whole, 2) << " ms per paint; meters and pop-up "
                  << juce::String (partial, 3) << " ms per frame = " << juce::String (partial * 30.0 / 10.0, 2)
                  << " % of one core at 30 Hz\n";

        // The window on the desktop with its meters and spectrum following the refresh.
        showOnDesktop (editor);
        std::cout << percent << " %: message thread " << juce::String (pollingLoopShare (seconds), 2) << " % of one core over "
                  << juce::String (seconds, 1) << " s with the window open and audio running (targets: 3 % at 100 %, 6 % at 200 %)\n";
        // The loop above polls every millisecond when idle, which a host's loop does not: the
        // same again with the loop asleep between events.
        std::cout << percent << " %: message thread " << juce::String (blockingLoopShare (seconds), 2)
                  << " % of one core with the loop asleep between events, as in a host\n";

        editor.removeFromDesktop();
        processor.editorBeingDeleted (base.get());
        base.reset();
    }

    running = false;
    audio.join();
    return 0;
}
