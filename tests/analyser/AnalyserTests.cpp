#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include <TestData.h>

#include "plugin/PluginProcessor.h"

// Reads the FIFO of an analyser whose thread is stopped.
class AnalyserInspector
{
public:
    explicit AnalyserInspector (Analyser<float>& a) : analyser (a) {}
    int ready() const { return analyser.inputFifo.getNumReady(); }
    int free() const { return analyser.inputFifo.getFreeSpace(); }
    /** Takes a pending wake-up of the analysis thread, if there is one. */
    bool takeWakeUp() { return analyser.dataReady.wait (0); }
    std::vector<float> queued() const
    {
        std::vector<float> out;
        int s1, n1, s2, n2;
        analyser.inputFifo.prepareToRead (ready(), s1, n1, s2, n2);
        const auto* d = analyser.inputFifoBuffer.getReadPointer (0);
        out.insert (out.end(), d + s1, d + s1 + n1);
        out.insert (out.end(), d + s2, d + s2 + n2);
        return out;
    }

private:
    Analyser<float>& analyser;
};

namespace
{
juce::AudioBuffer<float> sine (int channels, int length, double rate, double hz, float amplitude)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    return b;
}

void feed (Analyser<float>& analyser, const juce::AudioBuffer<float>& audio, int block)
{
    juce::AudioBuffer<float> piece (audio.getNumChannels(), block);
    for (int start = 0; start + block <= audio.getNumSamples(); start += block)
    {
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            piece.copyFrom (ch, 0, audio, ch, start, block);
        analyser.addAudioData (piece, block, 0, 1);
    }
}

bool waitForFrames (Analyser<float>& analyser, int frames)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (analyser.framesAnalysed.load() < frames)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

std::vector<juce::Point<float>> points (const juce::Path& path)
{
    std::vector<juce::Point<float>> out;
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            out.emplace_back (it.x1, it.y1);
    return out;
}

const juce::Rectangle<float> plot (0.0f, 0.0f, 769.0f, 264.0f);

TEST (Analyser, SilenceDrawsTheBottomEdgeWithTheClosingEdgeBelow)
{
    Analyser<float> analyser;
    analyser.setUp (48000.0);
    juce::AudioBuffer<float> silence (1, 16384);
    silence.clear();
    feed (analyser, silence, 512);
    ASSERT_TRUE (waitForFrames (analyser, 4));
    juce::Path path;
    analyser.createPath (path, plot, 20.0f);
    const auto p = points (path);
    ASSERT_EQ (p.size(), 2u + 84u + 2u);
    for (size_t i = 0; i < 86; ++i)
        EXPECT_FLOAT_EQ (p[i].y, 264.0f) << i;
    EXPECT_FLOAT_EQ (p[86].y, 304.0f);
    EXPECT_FLOAT_EQ (p[87].x, -10.0f);
    // Ten octaves above 20 Hz span the width: bin 64 at 48 kHz is 750 Hz.
    EXPECT_NEAR (p[2 + 61].x, 76.9f * std::log2 (750.0f / 20.0f), 1.0e-3f);
}

TEST (Analyser, FullScaleSineAtABinSettlesNearTheTopAfterFourFrames)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        Analyser<float> analyser;
        analyser.setUp (rate);
        const auto hz = 64.0 * rate / 4096.0;
        feed (analyser, sine (1, 4096 + 3 * 2048, rate, hz, 1.0f), 512);
        ASSERT_TRUE (waitForFrames (analyser, 4));
        juce::Path path;
        analyser.createPath (path, plot, 20.0f);
        const auto p = points (path);
        const auto y = p[2 + 61].y; // the point of bin 64
        EXPECT_NEAR (y, 0.0f, 264.0f * 6.0f / 80.0f) << "within 6 dB of full scale";
        EXPECT_GT (p[2].y, 200.0f); // bin 3 is far from the tone
    }
}

TEST (Analyser, HalfLengthTransformGivesTheFrameworksMagnitudes)
{
    // Against the framework's own frequency-only transform of the full length, which the
    // display first used: the same bins, within rounding, for frames of every kind.
    constexpr int order = 12, size = 1 << order;
    const juce::dsp::FFT full (order);
    const RealFrameMagnitudes halfLength (order);
    juce::Random rng (7);
    const std::function<float (int)> frames[] = {
        [] (int) { return 0.0f; },
        [] (int i) { return i == 0 ? 1.0f : 0.0f; },
        [] (int i) { return i == 1 ? 1.0f : 0.0f; },                              // odd samples alone
        [] (int) { return 0.25f; },                                               // DC
        [] (int i) { return i % 2 == 0 ? 0.5f : -0.5f; },                         // Nyquist
        [] (int i) { return (float) std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * i / size); },
        [] (int i) { return (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1234.37 * i / size); },
        [&rng] (int) { return rng.nextFloat() - 0.5f; },
    };
    for (size_t f = 0; f < std::size (frames); ++f)
    {
        std::vector<float> expected ((size_t) size * 2), actual ((size_t) size * 2, -1.0f); // room dirty
        for (int i = 0; i < size; ++i)
            expected[(size_t) i] = actual[(size_t) i] = frames[f] (i);
        full.performFrequencyOnlyForwardTransform (expected.data());
        halfLength.perform (actual.data());
        const auto largest = *std::max_element (expected.begin(), expected.begin() + size / 2);
        for (int k = 0; k < size / 2; ++k)
            ASSERT_NEAR (actual[(size_t) k], expected[(size_t) k], 2.0e-6f * juce::jmax (1.0f, largest)) << "frame " << f << ", bin " << k;
    }
}

TEST (Analyser, BlocksThatDoNotFitAreDroppedWhole)
{
    Analyser<float> analyser;
    analyser.setUp (8000.0);
    analyser.stopThread (1000);
    AnalyserInspector inspect (analyser);

    juce::AudioBuffer<float> block (1, 3000);
    for (int i = 0; i < 3000; ++i)
        block.setSample (0, i, (float) i);
    analyser.addAudioData (block, 3000, 0, 1);
    analyser.addAudioData (block, 3000, 0, 1);
    EXPECT_EQ (inspect.ready(), 6000);
    const auto free = inspect.free();
    ASSERT_EQ (free, 1999); // one slot of the ring always stays empty
    analyser.addAudioData (block, free + 1, 0, 1); // does not fit: dropped, not cut
    EXPECT_EQ (inspect.ready(), 6000);
    analyser.addAudioData (block, free, 0, 1);
    EXPECT_EQ (inspect.ready(), 7999);
    const auto q = inspect.queued();
    EXPECT_EQ (q[5999], 2999.0f);
    EXPECT_EQ (q[6000], 0.0f);
    EXPECT_EQ (q[7998], 1998.0f);
}

TEST (Analyser, TheThreadIsWokenOnlyOnceAWholeFrameWaits)
{
    // Woken at every block, the thread ran four times for each frame it could take.
    Analyser<float> analyser;
    analyser.setUp (48000.0);
    analyser.stopThread (1000);
    AnalyserInspector inspect (analyser);
    inspect.takeWakeUp(); // whatever the set-up left

    juce::AudioBuffer<float> block (1, 512);
    block.clear();
    for (int b = 1; b < Analyser<float>::fftSize / 512; ++b)
    {
        analyser.addAudioData (block, 512, 0, 1);
        EXPECT_FALSE (inspect.takeWakeUp()) << b << " blocks";
    }
    analyser.addAudioData (block, 512, 0, 1);
    EXPECT_TRUE (inspect.takeWakeUp()) << "a whole frame waits";
    analyser.addAudioData (block, 512, 0, 1);
    EXPECT_TRUE (inspect.takeWakeUp()) << "a frame still waits";
}

// While a display shows the spectrum (an editor is open), the processor queues the mono sum
// of its output; with none, it queues nothing and the analysis thread has nothing to do.
TEST (Analyser, ProcessorFeedsTheMonoSumOfItsOutputOnlyWhileShown)
{
    struct Case { int channels; float rightSign; float expectedScale; };
    for (const auto& c : { Case { 2, 1.0f, 1.0f }, Case { 2, -1.0f, 0.0f }, Case { 1, 1.0f, 1.0f } })
    {
        TollvikAudioProcessor processor;
        auto* power = processor.gearModule.getParameterManager()->treeState.getParameter ("power");
        power->setValueNotifyingHost (0.0f); // the output is then the input itself (no latency)
        processor.setPlayConfigDetails (c.channels, c.channels, 48000.0, 256);
        processor.prepareToPlay (48000.0, 256);
        processor.analyser.stopThread (1000);

        auto audio = sine (c.channels, 256, 48000.0, 1000.0, 0.5f);
        if (c.channels == 2)
        {
            audio.applyGain (1, 0, 256, c.rightSign);
            audio.setSample (1, 0, 0.25f);
        }
        const auto input = audio;
        juce::MidiBuffer midi;
        auto unseen = audio;
        processor.processBlock (unseen, midi);
        EXPECT_TRUE (AnalyserInspector (processor.analyser).queued().empty());

        processor.analyser.setShown (true);
        processor.processBlock (audio, midi);
        const auto q = AnalyserInspector (processor.analyser).queued();
        ASSERT_EQ (q.size(), 256u);
        for (int i = 1; i < 256; ++i)
            ASSERT_FLOAT_EQ (q[(size_t) i], input.getSample (0, i) * c.expectedScale) << i;
        EXPECT_FLOAT_EQ (q[0], c.channels == 2 ? 0.125f : 0.0f);
    }
}

TEST (Analyser, RepeatedSetUpWhileAudioIsFedStaysConsistent)
{
    Analyser<float> analyser;
    analyser.setUp (44100.0);
    std::atomic<bool> done { false };
    std::thread audio ([&] {
        const auto tone = sine (1, 480, 48000.0, 1000.0, 0.5f);
        while (! done.load())
        {
            analyser.addAudioData (tone, 480, 0, 1);
            std::this_thread::yield();
        }
    });

    const double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    for (int i = 0; i < 200; ++i)
        analyser.setUp (rates[i % 5]);
    const auto before = analyser.framesAnalysed.load();
    ASSERT_TRUE (waitForFrames (analyser, before + 8)); // still analysing afterwards
    done = true;
    audio.join();
    EXPECT_EQ (analyser.sampleRate, 192000.0f);
}

void savePng (const juce::Image& image, const char* name)
{
    const auto file = juce::File (QORB_BINARY_DIR).getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    EXPECT_TRUE (png.writeImageToStream (image, out));
}

// Renders the display over a real program and returns it; also saved for looking at.
juce::Image paintOverProgram (TollvikAudioProcessor& processor, const float drive[4], const float mix[4])
{
    auto& analyser = processor.analyser;
    for (int i = 0; i < 4; ++i)
    {
        analyser.bandDriveLevels[i] = drive[i];
        analyser.bandMixLevels[i] = mix[i];
    }
    const float positions[] = { 190.0f, 385.0f, 580.0f };
    std::copy (positions, positions + 3, analyser.crossoverPositions);
    auto& component = processor.analyserComponent;
    component.setSize (769, 264);
    juce::Image image (juce::Image::ARGB, 769, 264, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff1a1c1e));
    component.paintEntireComponent (g, false);
    return image;
}

TEST (AnalyserDisplay, TintsFollowDriveAndMixOverARealProgram)
{
    TollvikAudioProcessor processor;
    processor.analyser.setShown (true); // as an open editor does
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    // Pink noise with a tone: the outline stands well above the bottom in every band.
    juce::AudioBuffer<float> pink;
    readMemoryWavToBuffer (TestData::pink_recording_wav, (size_t) TestData::pink_recording_wavSize, pink);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int start = 0; start + 512 <= 48000; start += 512)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, pink, 0, start + ch * 1000, 512);
        processor.processBlock (block, midi);
    }
    ASSERT_TRUE (waitForFrames (processor.analyser, 20));

    const float zero[4] = { 0, 0, 0, 0 }, one[4] = { 1, 1, 1, 1 };
    const float drive[4] = { 1.0f, 0.5f, 1.0f, 1.0f / 30.0f }, mix[4] = { 1.0f, 1.0f, 0.0f, 1.0f };
    const auto plain = paintOverProgram (processor, zero, one);
    const auto tinted = paintOverProgram (processor, drive, mix);

    auto blueGain = [&] (int x) {
        const int y = 200; // under the outline, where the gradient is still strong enough to read
        return (int) tinted.getPixelAt (x, y).getBlue() - (int) plain.getPixelAt (x, y).getBlue();
    };
    EXPECT_GT (blueGain (95), blueGain (290));  // drive 1 over drive 0.5
    EXPECT_GT (blueGain (290), 0);
    EXPECT_EQ (blueGain (480), 0);              // mix 0: no tint
    EXPECT_GE (blueGain (680), 0);              // the faintest drive
    EXPECT_LT (blueGain (680), blueGain (290));

    // Nothing is drawn above the outline: the top rows stay as painted without tints.
    for (int x = 0; x < 769; x += 7)
        EXPECT_EQ (tinted.getPixelAt (x, 2), plain.getPixelAt (x, 2)) << x;

    savePng (tinted, "analyser-pink.png");
}

// Repainting only the columns where the outline moved must leave the picture a repaint of
// everything leaves, at the display's own scale and at twice it, with tints under the outline.
TEST (AnalyserDisplay, RepaintingOnlyWhereTheSpectrumMovedLeavesTheWholePicture)
{
    juce::AudioBuffer<float> pink;
    readMemoryWavToBuffer (TestData::pink_recording_wav, (size_t) TestData::pink_recording_wavSize, pink);

    for (const auto scale : { 1, 2 })
    {
        TollvikAudioProcessor processor;
        processor.analyser.setShown (true); // as an open editor does
        processor.setPlayConfigDetails (2, 2, 48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        auto& analyser = processor.analyser;
        const float positions[] = { 190.0f, 385.0f, 580.0f };
        std::copy (positions, positions + 3, analyser.crossoverPositions);
        auto& display = processor.analyserComponent;
        display.setSize (769, 264);

        // A stretch of the program, quieter or louder by the frame, like a spectrum a frame apart.
        const auto play = [&] (int offset, float gain) {
            const auto before = analyser.framesAnalysed.load();
            juce::AudioBuffer<float> piece (1, 8192);
            for (int i = 0; i < 8192; ++i)
                piece.setSample (0, i, gain * pink.getSample (0, offset + i));
            feed (analyser, piece, 512);
            return waitForFrames (analyser, before + 3);
        };
        const auto paint = [&] (juce::Image& image, const juce::RectangleList<int>* only) {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale ((float) scale));
            if (only != nullptr)
                g.reduceClipRegion (*only);
            g.fillAll (juce::Colour (0xff1a1c1e)); // the panel behind the see-through display
            display.paintEntireComponent (g, false);
        };

        ASSERT_TRUE (play (30000, 1.0f));
        display.refresh (true);
        juce::Image onScreen (juce::Image::ARGB, 769 * scale, 264 * scale, true);
        paint (onScreen, nullptr);

        for (const auto& [offset, gain] : { std::pair { 90000, 1.0f }, { 150000, 0.5f }, { 210000, 2.0f } })
        {
            ASSERT_TRUE (play (offset, gain));
            display.refresh (false);
            const auto changed = display.spectrumChange();
            EXPECT_FALSE (changed.isEmpty());
            long long changedArea = 0;
            for (const auto& r : changed)
                changedArea += (long long) r.getWidth() * r.getHeight();
            EXPECT_LT (changedArea, 769LL * 264 * 3 / 4) << "offset " << offset;

            juce::Image whole (juce::Image::ARGB, 769 * scale, 264 * scale, true);
            paint (whole, nullptr);
            paint (onScreen, &changed);
            int differing = 0;
            for (int y = 0; y < whole.getHeight(); ++y)
                for (int x = 0; x < whole.getWidth(); ++x)
                    differing += whole.getPixelAt (x, y) != onScreen.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0) << "scale " << scale << ", offset " << offset;
        }
    }
}

TEST (AnalyserDisplay, DemoGrooveThroughADrivenPatchIsSavedForLooking)
{
    // The demo groove the main job renders, through a driven patch, for a look at the display.
    const auto clip = juce::File (QORB_BINARY_DIR).getChildFile ("analyser-groove.wav");
    juce::ChildProcess demo;
    ASSERT_TRUE (demo.start (juce::StringArray { QORB_DEMO_TOOL, clip.getFullPathName(), "2" }));
    demo.readAllProcessOutput();
    ASSERT_TRUE (demo.waitForProcessToFinish (30000));
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (clip.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> groove (2, (int) reader->lengthInSamples);
    reader->read (&groove, 0, groove.getNumSamples(), 0, true, true);

    TollvikAudioProcessor processor;
    processor.analyser.setShown (true); // as an open editor does
    for (auto [id, value] : { std::pair { "bassdrive", 0.6f }, { "lowmiddrive", 0.5f }, { "highmiddrive", 0.4f }, { "mode2", 0.5f } })
        processor.gearModule.getParameterManager()->treeState.getParameter (id)->setValueNotifyingHost (value);
    processor.setPlayConfigDetails (2, 2, reader->sampleRate, 512);
    processor.prepareToPlay (reader->sampleRate, 512);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, 512);
    const auto end = groove.getNumSamples() - (int) reader->sampleRate; // the clip ends in a silent tail
    for (int start = 0; start < end; start += 512)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, groove, ch, start, 512);
        processor.processBlock (block, midi);
        // Paced so the analysis keeps up and no block is dropped.
        ASSERT_TRUE (waitForFrames (processor.analyser, (start - 16384) / 2048));
    }
    ASSERT_TRUE (waitForFrames (processor.analyser, 8));

    const float drive[4] = { 0.6f, 0.5f, 0.4f, 1.0f / 30.0f }, mix[4] = { 1, 1, 1, 1 };
    const auto image = paintOverProgram (processor, drive, mix);
    // The outline (brighter than the grid) stands clear of the bottom in every band.
    for (int band = 0; band < 4; ++band)
    {
        bool lit = false;
        for (int x = band * 192 + 20; x < band * 192 + 170 && ! lit; ++x)
            for (int y = 0; y < 250 && ! lit; ++y)
                lit = image.getPixelAt (x, y).getBrightness() > 0.35f;
        EXPECT_TRUE (lit) << band;
    }
    savePng (image, "analyser-groove.png");
    clip.deleteFile();
}
} // namespace
