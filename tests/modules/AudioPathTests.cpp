#include "MessageLoop.h"
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <utility>

#include "plugin/PluginProcessor.h"
#include "support/RealtimeCounter.h"
#include "support/SineBend.h"

#include <sys/syscall.h>
#include <unistd.h>
#include "support/BrumeProcessorInspector.h"

namespace
{
struct AudioPath : ::testing::Test
{
    TollvikAudioProcessor processor;
    juce::MidiBuffer midi;

    void set (const char* id, float value)
    {
        auto* p = processor.gearModule.getParameterManager()->treeState.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    void prepare (double rate, int block, int channels)
    {
        processor.setPlayConfigDetails (channels, channels, rate, block);
        processor.prepareToPlay (rate, block);
    }

    // Every band at mix 0 and no gain compensation: the chain is transparent apart from
    // the oversampling filters, so delays and gains can be read off directly.
    void makeTransparent()
    {
        for (auto* id : { "bassmix", "lowmidmix", "highmidmix", "treblemix" })
            set (id, 0.0f);
        set ("agc", 0.0f);
    }

    juce::AudioBuffer<float> render (juce::AudioBuffer<float> signal, int block, bool bypassed = false)
    {
        for (int start = 0; start < signal.getNumSamples(); start += block)
        {
            const auto n = std::min (block, signal.getNumSamples() - start);
            juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
            if (bypassed)
                processor.processBlockBypassed (view, midi);
            else
                processor.processBlock (view, midi);
        }
        return signal;
    }

    static juce::AudioBuffer<float> sine (int channels, int length, double rate, float hz, float amplitude)
    {
        juce::AudioBuffer<float> b (channels, length);
        for (int i = 0; i < length; ++i)
            for (int ch = 0; ch < channels; ++ch)
                b.setSample (ch, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
        return b;
    }

    static juce::AudioBuffer<float> noise (int channels, int length, int seed)
    {
        juce::Random rng (seed);
        juce::AudioBuffer<float> b (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                b.setSample (ch, i, (rng.nextFloat() * 2.0f - 1.0f) * 0.5f);
        return b;
    }
};

int peakIndex (const juce::AudioBuffer<float>& b, int channel)
{
    const auto* d = b.getReadPointer (channel);
    return (int) (std::max_element (d, d + b.getNumSamples(), [] (float x, float y) { return std::abs (x) < std::abs (y); }) - d);
}

TEST_F (AudioPath, ReportedLatencyIsTheImpulseDelayAtEveryChoice)
{
    makeTransparent();
    const int expected[] = { 0, 55, 67, 71, 72 };
    for (int choice = 0; choice < 5; ++choice)
    {
        SCOPED_TRACE (choice);
        set ("os", (float) choice);
        prepare (48000.0, 128, 2);
        EXPECT_EQ (processor.getLatencySamples(), expected[choice]);
        EXPECT_EQ (processor.gearModule.getCurrentLatency(), expected[choice]);

        juce::AudioBuffer<float> impulse (2, 2048);
        impulse.clear();
        impulse.setSample (0, 100, 1.0f);
        impulse.setSample (1, 100, -1.0f);
        const auto out = render (impulse, 128);
        EXPECT_EQ (peakIndex (out, 0) - 100, expected[choice]);
        EXPECT_EQ (peakIndex (out, 1) - 100, expected[choice]);
        EXPECT_NEAR (out.getSample (0, 100 + expected[choice]), 1.0f, 0.25f);
    }
}

// Material up to 15 kHz: tones spread evenly on a log scale from 40 Hz, random phases, each
// channel its own.
juce::AudioBuffer<float> tonesUpTo15k (int length, double rate)
{
    juce::Random rng (3);
    juce::AudioBuffer<float> b (2, length);
    b.clear();
    constexpr int count = 48;
    for (int ch = 0; ch < 2; ++ch)
        for (int t = 0; t < count; ++t)
        {
            const auto hz = 40.0 * std::pow (15000.0 / 40.0, (double) t / (count - 1));
            const auto phase = 2.0 * juce::MathConstants<double>::pi * rng.nextDouble();
            auto* d = b.getWritePointer (ch);
            for (int i = 0; i < length; ++i)
                d[i] += (float) (0.03 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate + phase));
        }
    return b;
}

// Every band of `p` at mix 0, oversampling `choice`, prepared for stereo: the latency it reports.
int prepareAtMixZero (TollvikAudioProcessor& p, int choice, double rate, int block)
{
    auto& tree = p.gearModule.getParameterManager()->treeState;
    for (auto* id : { "bassmix", "lowmidmix", "highmidmix", "treblemix" })
        tree.getParameter (id)->setValueNotifyingHost (0.0f);
    auto* os = tree.getParameter ("os");
    os->setValueNotifyingHost (os->convertTo0to1 ((float) choice));
    p.setPlayConfigDetails (2, 2, rate, block);
    p.prepareToPlay (rate, block);
    return p.getLatencySamples();
}

// How far, in dB below the input, the output differs from the input delayed by `latency`,
// over [from, to) of the output.
double nullDepth (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int latency, int from, int to)
{
    double error = 0.0, signal = 0.0;
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        for (int i = from; i < to; ++i)
        {
            const auto dry = (double) input.getSample (ch, i - latency);
            const auto e = (double) output.getSample (ch, i) - dry;
            error += e * e;
            signal += dry * dry;
        }
    return 10.0 * std::log10 (std::max (error, 1.0e-30) / signal);
}

// A host that blends the plug-in with the dry track (a parallel bus, a send) aligns the two by
// the latency reported: with every band's mix at 0 the output is the input delayed by exactly
// that, at every oversampling choice and rate, so the blend cannot comb.
TEST_F (AudioPath, AtMixZeroTheOutputIsTheInputDelayedByTheReportedLatency)
{
    std::ostringstream table;
    table << "null against the input delayed by the reported latency, dB\nrate      Off     2x     4x     8x    16x\n";
    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        table << juce::String ((int) rate).paddedRight (' ', 6);
        for (int choice = 0; choice < 5; ++choice)
        {
            TollvikAudioProcessor fresh;
            constexpr int block = 512;
            const auto latency = prepareAtMixZero (fresh, choice, rate, block);

            const auto length = (int) (rate * 0.25);
            const auto input = tonesUpTo15k (length, rate);
            auto output = input;
            for (int start = 0; start < length; start += block)
            {
                juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, std::min (block, length - start));
                fresh.processBlock (view, midi);
            }
            // After the filters' and DC blockers' start.
            const auto depth = nullDepth (input, output, latency, length / 4, length);
            EXPECT_LT (depth, -75.0) << rate << " Hz, oversampling " << choice << ", latency " << latency;
            table << juce::String (depth, 1).paddedLeft (' ', 7);
        }
        table << "\n";
    }
    std::cout << table.str();
}

// The power switch and the host's bypass fade between the processed signal and the dry line
// delayed by the latency: at mix 0 the fades are as silent as the steady state, at every choice.
TEST_F (AudioPath, PowerAndBypassFadesStayInTimeWithTheDryLineAtEveryChoice)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    for (int choice = 0; choice < 5; ++choice)
    {
        TollvikAudioProcessor fresh;
        auto& tree = fresh.gearModule.getParameterManager()->treeState;
        const auto latency = prepareAtMixZero (fresh, choice, rate, block);

        const auto length = (int) rate;
        const auto input = tonesUpTo15k (length, rate);
        auto output = input;
        auto* power = tree.getParameter ("power");
        for (int start = 0, index = 0; start < length; start += block, ++index)
        {
            // Power off at block 40 and on at 60, then the host's bypass on at block 100 and off
            // at 120. (Back on, the wet chain starts again from what it last heard: the null is
            // read before each return.)
            if (index == 40 || index == 60)
                power->setValueNotifyingHost (index == 40 ? 0.0f : 1.0f);
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, std::min (block, length - start));
            if (index >= 100 && index < 120)
                fresh.processBlockBypassed (view, midi);
            else
                fresh.processBlock (view, midi);
        }
        SCOPED_TRACE (testing::Message() << "oversampling " << choice << ", latency " << latency);
        EXPECT_LT (nullDepth (input, output, latency, 30 * block, 60 * block), -75.0) << "power fading off";
        EXPECT_LT (nullDepth (input, output, latency, 90 * block, 120 * block), -75.0) << "bypass fading in";
    }
}

TEST_F (AudioPath, EngineStartsFromTheParameterValues)
{
    // The parameters' crossovers (0.25/0.5/0.75) are 113/640/3620 Hz, not the engine's own start.
    prepare (44100.0, 64, 2);
    auto block = noise (2, 64, 1);
    render (block, 64);
    BrumeProcessorInspector inspect (processor.gearModule.engine);
    EXPECT_NEAR (inspect.processor (0).lowCrossover, 113.14f, 0.05f);
    EXPECT_NEAR (inspect.processor (0).midCrossover, 640.0f, 0.05f);
    EXPECT_NEAR (inspect.processor (1).highCrossover, 3620.39f, 0.05f);
}

TEST_F (AudioPath, PowerOffPassesTheInputDelayedByTheLatencyWithoutGain)
{
    set ("os", 2.0f);
    set ("input", 12.0f);
    set ("bassdrive", 80.0f);
    set ("power", 0.0f);
    prepare (48000.0, 256, 2);
    ASSERT_EQ (processor.getLatencySamples(), 67);

    const auto input = noise (2, 4096, 9);
    const auto out = render (input, 256);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_FLOAT_EQ (out.getSample (ch, i), i < 67 ? 0.0f : input.getSample (ch, i - 67)) << ch << " " << i;
    EXPECT_EQ (processor.gearModule.getVU (0), 0.0f);
    EXPECT_EQ (processor.gearModule.getVU (1), 0.0f);
}

// Switched off while running, the dry line continues the input delayed by the latency once its
// 20 ms fade is over: it holds the input from before the switch, also when the power was on for
// fewer samples than the latency since it was last off.
TEST_F (AudioPath, PowerOffWhileRunningContinuesTheDelayedInput)
{
    struct Case
    {
        int os, block;
        std::vector<int> blocksPerSegment; // alternately on and off, starting on
    };
    const Case cases[] = {
        { 0, 256, { 6, 4, 2, 4 } },
        { 2, 256, { 6, 4, 1, 4 } },
        { 2, 37, { 20, 40, 1, 40 } },   // 37 on, fewer than the 67 of latency
        { 4, 64, { 10, 20, 1, 20, 3, 20 } },
        { 1, 512, { 2, 2, 1, 2 } },
    };
    for (const auto& c : cases)
    {
        TollvikAudioProcessor fresh;
        auto& p = fresh;
        auto setOn = [&] (bool on) {
            auto* param = p.gearModule.getParameterManager()->treeState.getParameter ("power");
            param->setValueNotifyingHost (on ? 1.0f : 0.0f);
        };
        auto* os = p.gearModule.getParameterManager()->treeState.getParameter ("os");
        os->setValueNotifyingHost (os->convertTo0to1 ((float) c.os));
        p.setPlayConfigDetails (2, 2, 48000.0, c.block);
        p.prepareToPlay (48000.0, c.block);
        const auto latency = p.getLatencySamples();

        int total = 0;
        for (auto b : c.blocksPerSegment)
            total += b * c.block;
        const auto input = noise (2, total, 5);
        auto output = input;

        int start = 0;
        bool on = true;
        constexpr int fade = 960; // 20 ms at 48 kHz
        for (auto blocks : c.blocksPerSegment)
        {
            setOn (on);
            const auto segmentStart = start;
            for (int b = 0; b < blocks; ++b, start += c.block)
            {
                juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, c.block);
                p.processBlock (view, midi);
                if (on)
                    continue;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = std::max (start, segmentStart + fade); i < start + c.block; ++i)
                        ASSERT_EQ (output.getSample (ch, i), i < latency ? 0.0f : input.getSample (ch, i - latency))
                            << "os " << c.os << " block " << c.block << " sample " << i;
            }
            on = ! on;
        }
    }
}

TEST_F (AudioPath, MetersFollowTheDocumentedCurve)
{
    struct Case { int channels; float leftAmplitude; float rightSign; float expected; };
    const Case cases[] = {
        { 2, 1.0f, 1.0f, 1.0f },                                     // full scale
        { 2, std::pow (10.0f, -35.0f / 20.0f), 1.0f, 0.3969f },       // -35 dB
        { 1, std::pow (10.0f, -35.0f / 20.0f), 1.0f, 0.3969f },       // mono: channel 0 alone
        { 2, 1.0f, -1.0f, 0.0f },                                    // stereo average cancels
        { 2, std::pow (10.0f, -75.0f / 20.0f), 1.0f, 0.0f },          // below the floor
    };
    makeTransparent();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        prepare (48000.0, 480, c.channels);
        auto signal = sine (c.channels, 48000, 48000.0, 1000.0f, c.leftAmplitude);
        if (c.channels == 2)
            juce::FloatVectorOperations::multiply (signal.getWritePointer (1), c.rightSign, 48000);
        render (signal, 480);
        // A 5 ms attack settles about 0.5 dB under a sine's peak.
        EXPECT_NEAR (processor.gearModule.getVU (0), c.expected, 0.012f);
        EXPECT_NEAR (processor.gearModule.getVU (1), c.expected, 0.015f);
    }
    EXPECT_EQ (processor.gearModule.getVU (7), 0.0f);

    // The curve itself, on exact levels.
    const std::pair<float, float> curve[] = { { 1.0f, 1.0f }, { 2.0f, 1.0f }, { std::pow (10.0f, -35.0f / 20.0f), 0.39685f },
                                              { std::pow (10.0f, -70.0f / 20.0f), 0.0f }, { 0.0f, 0.0f } };
    for (const auto& [level, position] : curve)
    {
        processor.gearModule.outputLevel = level;
        EXPECT_NEAR (processor.gearModule.getVU (1), position, 1.0e-4f) << level;
    }
}

TEST_F (AudioPath, InputAndOutputGainsRampToTheirDecibelValues)
{
    makeTransparent();
    prepare (48000.0, 480, 1);
    juce::AudioBuffer<float> ones (1, 48000);
    ones.clear();
    juce::FloatVectorOperations::fill (ones.getWritePointer (0), 1.0f, 48000);

    set ("input", -64.0f);
    auto out = render (ones, 480);
    EXPECT_NEAR (out.getSample (0, 47999), std::pow (10.0f, -3.2f), 1.0e-5f);

    set ("input", 0.0f);
    set ("output", 6.0f);
    out = render (ones, 480);
    EXPECT_GT (out.getSample (0, 480), out.getSample (0, 0)); // ramping, no jump
    EXPECT_NEAR (out.getSample (0, 959), 1.9953f, 1.0e-3f);   // 0.02 s ramps are done by then
}

TEST_F (AudioPath, StateWithOversamplingRestoredBeforePreparationIsUsed)
{
    juce::MemoryBlock saved;
    {
        TollvikAudioProcessor other;
        auto* os = other.gearModule.getParameterManager()->treeState.getParameter ("os");
        os->setValueNotifyingHost (os->convertTo0to1 (3.0f));
        other.getStateInformation (saved);
    }
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    makeTransparent();
    prepare (44100.0, 512, 2);
    EXPECT_EQ (processor.getLatencySamples(), 71);

    juce::AudioBuffer<float> impulse (2, 1024);
    impulse.clear();
    impulse.setSample (0, 5, 1.0f);
    EXPECT_EQ (peakIndex (render (impulse, 512), 0), 76);
}

TEST_F (AudioPath, OversamplingChangeWhileRunningReportsTheNewLatencyFromTheMessageThread)
{
    makeTransparent();
    prepare (48000.0, 480, 2);
    ASSERT_EQ (processor.getLatencySamples(), 0);

    set ("os", 1.0f);
    EXPECT_EQ (processor.getLatencySamples(), 0); // still running through the old stage
    auto out = render (noise (2, 48000 / 2, 4), 480);

    // 0.2 s of fade-out has passed: the new stage is in use and the module knows it ...
    EXPECT_EQ (processor.gearModule.getCurrentLatency(), 55);
    // ... and the host hears of it on the message thread shortly after.
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;
    while (processor.getLatencySamples() != 55 && juce::Time::getMillisecondCounter() < deadline)
        qorbworkbench::runMessageLoop (10);
    EXPECT_EQ (processor.getLatencySamples(), 55);
}

TEST_F (AudioPath, LongerBlocksThanPreparedMatchPreparedSizeProcessing)
{
    set ("bassdrive", 70.0f);
    set ("mode1", 11.0f);
    set ("os", 2.0f);
    const auto input = noise (2, 4096, 5);
    prepare (44100.0, 256, 2);
    const auto oversized = render (input, 1024 + 7);

    // The same session in a fresh instance, fed at the prepared size.
    TollvikAudioProcessor fresh;
    for (auto* id : { "bassdrive", "mode1", "os" })
    {
        auto* from = processor.gearModule.getParameterManager()->treeState.getParameter (id);
        fresh.gearModule.getParameterManager()->treeState.getParameter (id)->setValueNotifyingHost (from->getValue());
    }
    fresh.setPlayConfigDetails (2, 2, 44100.0, 256);
    fresh.prepareToPlay (44100.0, 256);
    auto reference = input;
    for (int start = 0; start < 4096; start += 256)
    {
        juce::AudioBuffer<float> view (reference.getArrayOfWritePointers(), 2, start, 256);
        fresh.processBlock (view, midi);
    }

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (0, std::memcmp (reference.getReadPointer (ch), oversized.getReadPointer (ch), 4096 * sizeof (float)));
}

TEST_F (AudioPath, DrivenAudioIsShapedAndStaysFinite)
{
    set ("trebledrive", 100.0f);
    set ("bassdrive", 100.0f);
    set ("mode4", 13.0f);
    prepare (48000.0, 512, 2);
    const auto input = sine (2, 24000, 48000.0, 220.0f, 0.8f);
    const auto out = render (input, 512);

    double difference = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 24000; ++i)
        {
            ASSERT_TRUE (std::isfinite (out.getSample (ch, i)));
            difference += std::abs (out.getSample (ch, i) - input.getSample (ch, i));
        }
    EXPECT_GT (difference / 48000.0, 0.01);
}

// A soloed treble above a crossover at the top of the range is a band the 44.1 kHz calibration
// snippet barely reaches: its compensation gain is held to +12 dB at every rate.
TEST_F (AudioPath, CompensationNeverLiftsTheOutputMoreThanTwelveDecibels)
{
    for (const auto rate : { 44100.0, 96000.0, 192000.0 })
    {
        TollvikAudioProcessor fresh;
        auto* solo = fresh.gearModule.getParameterManager()->treeState.getParameter ("streble");
        auto* crossover = fresh.gearModule.getParameterManager()->treeState.getParameter ("crossover3");
        solo->setValueNotifyingHost (1.0f);
        crossover->setValueNotifyingHost (1.0f);
        BrumeProcessorInspector (fresh.gearModule.engine).waitForCalibration();
        fresh.setPlayConfigDetails (2, 2, rate, 512);
        fresh.prepareToPlay (rate, 512);

        const auto length = (int) rate * 2;
        auto input = noise (2, length, 9); // white, peaking at -6 dBFS
        auto output = input;
        for (int start = 0; start < length; start += 512)
        {
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, std::min (512, length - start));
            fresh.processBlock (view, midi);
        }
        const auto skip = (int) rate / 2; // the gain ramps and filters settle first
        const auto rmsIn = input.getRMSLevel (0, skip, length - skip);
        const auto rmsOut = output.getRMSLevel (0, skip, length - skip);
        EXPECT_LE (20.0 * std::log10 (rmsOut / rmsIn), 12.05) << rate;
        EXPECT_LE (fresh.gearModule.engine.getCompensationTarget(), BrumeProcessor::maximumCompensation);
    }
}

// A host activates an instance right after its settings arrive (a session opening) and plays at
// once. Preparing measures those settings on the preparing thread, with no wait for the
// calibration thread (held back here far longer than it ever takes): the first block plays at
// their settled gain, the same as after the calibration thread has answered.
TEST_F (AudioPath, TheFirstBlockAfterPreparingPlaysAtTheSettledGain)
{
    const auto firstBlock = [this] (bool calibrationThreadAnswers) {
        TollvikAudioProcessor fresh;
        const std::pair<const char*, float> settings[] = { { "bassdrive", 90.0f }, { "mode1", 11.0f }, { "trebledrive", 70.0f }, { "mlowmids", 1.0f } };
        for (const auto& [id, value] : settings)
        {
            auto* p = fresh.gearModule.getParameterManager()->treeState.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        }
        if (calibrationThreadAnswers)
        {
            EXPECT_TRUE (BrumeProcessorInspector (fresh.gearModule.engine).calibratedWithin (5000));
        }
        fresh.setPlayConfigDetails (2, 2, 48000.0, 512);
        fresh.prepareToPlay (48000.0, 512);
        if (! calibrationThreadAnswers)
        {
            EXPECT_TRUE (BrumeProcessorInspector (fresh.gearModule.engine).calibratedWithin (0)) << "preparing left the gain unsettled";
        }
        auto out = sine (2, 512, 48000.0, 220.0f, 0.5f);
        fresh.processBlock (out, midi);
        return out;
    };

    BrumeProcessorInspector::setSweepDelay (200 * 1000);
    const auto prepared = firstBlock (false);
    BrumeProcessorInspector::setSweepDelay (0);
    const auto answered = firstBlock (true);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (0, std::memcmp (prepared.getReadPointer (ch), answered.getReadPointer (ch), 512 * sizeof (float))) << "channel " << ch;
}

// Hosts deliver automation inside process(): the route from a parameter change to the engine
// must build no string and take no lock, for every parameter.
TEST_F (AudioPath, ParameterChangesNeitherAllocateNorLock)
{
    if (! realtime::available())
        GTEST_SKIP() << "the counting hooks are not installed under a sanitizer";
    prepare (48000.0, 256, 2);

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        const auto id = ranged->getParameterID();
        for (const auto normalised : { 0.0f, 0.7f, 1.0f })
        {
            const auto value = ranged->convertFrom0to1 (normalised);
            realtime::resetCounts();
            {
                realtime::ScopedArm arm;
                processor.gearModule.parameterChanged (id, value);
            }
            const auto c = realtime::counts();
            EXPECT_TRUE (c.clean()) << id << ": " << c.allocations << " allocations, " << c.locks << " locks";
        }
    }
}

// Loud audio, a second of silence, then a switch: what plays after the switch is the silence,
// never audio a path held from the last time it was in use.
TEST_F (AudioPath, SwitchesAfterSilencePlayNoStaleAudio)
{
    // Steps: L loud, N noise with DC, B loud through the host bypass, S a second of silence,
    // 0 power off, 1 power on, R released and prepared again, r the same at another rate, D every
    // band driven, and every band's mode set to P Power A, Q QORB A, A Asym A or M Limiter A; the last step's
    // silence is what is checked, bypassed when the case says so.
    struct Case { const char* name; const char* steps; bool checkBypassed; };
    const Case cases[] = {
        { "power off", "L0L1LS0", false },
        { "power on", "L0LS1", false },
        { "host bypass", "BLS", true },
        { "prepared again", "DLR", false },
        { "prepared again at another rate", "DPLr", false },
        { "limiters prepared again", "DMLNR", false },
        { "back to Power A after QORB A", "DPLQSP", false },
        { "back to Asym A after Power A", "DANPSA", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TollvikAudioProcessor fresh;
        auto setParam = [&] (const char* id, float v)
        {
            auto* p = fresh.gearModule.getParameterManager()->treeState.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (v));
        };
        setParam ("os", 2.0f);
        fresh.setPlayConfigDetails (2, 2, 48000.0, 512);
        fresh.prepareToPlay (48000.0, 512);

        auto process = [&] (juce::AudioBuffer<float> signal, bool bypassed)
        {
            for (int start = 0; start < signal.getNumSamples(); start += 512)
            {
                juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, start, std::min (512, signal.getNumSamples() - start));
                if (bypassed)
                    fresh.processBlockBypassed (view, midi);
                else
                    fresh.processBlock (view, midi);
            }
            return signal;
        };

        const auto loud = sine (2, 24000, 48000.0, 220.0f, 0.9f);
        juce::AudioBuffer<float> silence (2, 48000);
        silence.clear();
        juce::AudioBuffer<float> noise (2, 24000);
        juce::Random rng (3);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (ch, i, 0.4f + 0.5f * (rng.nextFloat() - 0.5f));
        const auto setModes = [&] (float mode) {
            for (auto* id : { "mode1", "mode2", "mode3", "mode4" })
                setParam (id, mode);
        };

        for (const auto* step = c.steps; *step != 0; ++step)
        {
            switch (*step)
            {
                case 'L': process (loud, false); break;
                case 'B': process (loud, true); break;
                case 'S': process (silence, false); break;
                case 'N': process (noise, false); break;
                case '0': setParam ("power", 0.0f); break;
                case '1': setParam ("power", 1.0f); break;
                case 'R':
                case 'r':
                    fresh.releaseResources();
                    fresh.setPlayConfigDetails (2, 2, *step == 'R' ? 48000.0 : 44100.0, 512);
                    fresh.prepareToPlay (*step == 'R' ? 48000.0 : 44100.0, 512);
                    break;
                case 'D':
                    for (auto* id : { "bassdrive", "lowmiddrive", "highmiddrive", "trebledrive" })
                        setParam (id, 70.0f);
                    break;
                case 'P': setModes (12.0f); break;
                case 'Q': setModes (0.0f); break;
                case 'A': setModes (5.0f); break;
                case 'M': setModes (15.0f); break;
                default: break;
            }
        }
        // Below -120 dBFS from the first sample on.
        const auto after = process (silence, c.checkBypassed);
        EXPECT_LT (after.getMagnitude (0, after.getNumSamples()), 1.0e-6f);
    }
}

// Oversampling is a quality setting: a low and a mid tone through the Power and Limiter modes
// come out at the same level at every oversampling choice and host rate. (The two channels are
// processed independently, so the left one carries the 60 Hz tone and the right one 1 kHz.)
TEST_F (AudioPath, ToneIsTheSameAtEveryOversamplingChoiceAndRate)
{
    struct Mode { const char* name; float index; };
    for (const auto mode : { Mode { "Power A", 12.0f }, Mode { "Limiter B", 16.0f }, Mode { "Limiter C", 17.0f } })
    {
        double reference[2] = {};
        for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        {
            for (int os = 0; os <= 4; ++os)
            {
                TollvikAudioProcessor fresh;
                auto& tree = fresh.gearModule.getParameterManager()->treeState;
                auto setParam = [&] (const juce::String& id, float v)
                {
                    auto* p = tree.getParameter (id);
                    p->setValueNotifyingHost (p->convertTo0to1 (v));
                };
                setParam ("agc", 0.0f);
                setParam ("os", (float) os);
                for (int band = 1; band <= 4; ++band)
                    setParam ("mode" + juce::String (band), mode.index);
                for (const auto* id : { "bassdrive", "lowmiddrive", "highmiddrive", "trebledrive" })
                    setParam (id, 50.0f);
                fresh.setPlayConfigDetails (2, 2, rate, 512);
                fresh.prepareToPlay (rate, 512);

                // Ramps, DC blockers and limiter envelopes settle in the first 0.35 s.
                const auto length = (int) (rate * 0.6), settled = (int) (rate * 0.35), window = (int) (rate * 0.25);
                const float tones[2] = { 60.0f, 1000.0f };
                juce::AudioBuffer<float> signal (2, length);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < length; ++i)
                        signal.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * tones[ch] * i / rate));
                for (int start = 0; start < length; start += 512)
                {
                    juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, start, std::min (512, length - start));
                    fresh.processBlock (view, midi);
                }

                for (int ch = 0; ch < 2; ++ch)
                {
                    // The level of the tone itself, over whole periods: the harmonics a shaper adds
                    // above the host's Nyquist frequency fold back without oversampling, which is
                    // what oversampling is for, not a change of tone.
                    double c = 0.0, s = 0.0;
                    for (int i = 0; i < window; ++i)
                    {
                        const auto phase = 2.0 * juce::MathConstants<double>::pi * tones[ch] * (double) (settled + i) / rate;
                        c += signal.getSample (ch, settled + i) * std::cos (phase);
                        s += signal.getSample (ch, settled + i) * std::sin (phase);
                    }
                    const auto level = 20.0 * std::log10 (std::sqrt (2.0 * (c * c + s * s)) / window);
                    if (rate == 44100.0 && os == 0)
                        reference[ch] = level;
                    // At 1 kHz the band split's one-pole filters, which run at the processing rate
                    // and come closer to their analogue response the higher it is, leave up to a
                    // quarter of a decibel between 44.1 kHz without oversampling and 16x.
                    EXPECT_NEAR (level, reference[ch], ch == 0 ? 0.1 : 0.25)
                        << mode.name << ", " << tones[ch] << " Hz, " << rate << " Hz, os " << os;
                }
            }
        }
    }
}

// A host automating a mode or a crossover: the change arrives between blocks, through the
// parameter objects, and the output around it bends no more sharply than steady playing before
// and after it (a 100.3 Hz sine at -6 dBFS, every band driven at 60): modes crossfade and
// crossovers glide, with and without oversampling.
TEST_F (AudioPath, AutomatedModesAndCrossoversDoNotClick)
{
    using Values = std::vector<std::pair<const char*, float>>;
    const auto everyMode = [] (float mode) {
        return Values { { "mode1", mode }, { "mode2", mode }, { "mode3", mode }, { "mode4", mode } };
    };
    const struct
    {
        const char* name;
        int os;
        Values from, to;
    } cases[] = {
        { "every mode from QORB A to Rectify", 0, everyMode (0.0f), everyMode (7.0f) },
        { "every mode from Limiter C to Tube", 0, everyMode (17.0f), everyMode (8.0f) },
        { "Mode 2 from Power B to Digi A at 4x", 2, { { "mode2", 13.0f } }, { { "mode2", 18.0f } } },
        { "Crossover 2 from one end to the other", 0, { { "crossover2", 0.0f } }, { { "crossover2", 1.0f } } },
        { "every crossover back down at 4x", 2, { { "crossover1", 1.0f }, { "crossover2", 1.0f }, { "crossover3", 1.0f } },
          { { "crossover1", 0.0f }, { "crossover2", 0.0f }, { "crossover3", 0.0f } } },
    };
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    for (const auto& c : cases)
    {
        TollvikAudioProcessor host;
        auto& tree = host.gearModule.getParameterManager()->treeState;
        const auto setAll = [&] (const Values& values) {
            for (const auto& [id, value] : values)
            {
                auto* p = tree.getParameter (id);
                p->setValueNotifyingHost (p->convertTo0to1 (value));
            }
        };
        setAll ({ { "agc", 0.0f }, { "os", (float) c.os }, { "bassdrive", 60.0f }, { "lowmiddrive", 60.0f },
                  { "highmiddrive", 60.0f }, { "trebledrive", 60.0f } });
        setAll (c.from);
        host.setPlayConfigDetails (2, 2, rate, block);
        host.prepareToPlay (rate, block);

        SineBend sine { 100.3, rate };
        juce::AudioBuffer<float> audio (2, block);
        const auto play = [&] (double seconds, const Values& changes) {
            double largest = 0.0;
            for (int done = 0; done < (int) (seconds * rate); done += block)
            {
                if (done == 0)
                    setAll (changes); // as the host's automation: inside the block loop
                sine.fill (audio);
                host.processBlock (audio, midi);
                largest = std::max (largest, sine.bend (audio));
            }
            return largest;
        };
        play (0.4, {});
        const auto before = play (0.1, {});
        const auto around = play (0.06, c.to);
        play (0.3, {});
        const auto after = play (0.1, {});
        std::cout << c.name << ": " << around / std::max (before, after) << "\n";
        EXPECT_LT (around / std::max (before, after), 4.0) << c.name << ": " << around << " against " << before << " and " << after;
    }
}

TEST (RealtimeCounter, SeesAllocationsAndLocksOnlyOnArmedThreads)
{
    if (! realtime::available())
        GTEST_SKIP() << "sanitizer build owns malloc";

    std::mutex m;
    realtime::resetCounts();
    {
        realtime::ScopedArm arm;
        static void* (*volatile allocate) (size_t) = std::malloc;
        static void (*volatile release) (void*) = std::free;
        release (allocate (24));
        std::lock_guard<std::mutex> lock (m);
    }
    const auto armed = realtime::counts();
    EXPECT_EQ (armed.allocations, 1u);
    EXPECT_EQ (armed.frees, 1u);
    EXPECT_EQ (armed.locks, 1u);

    // Another thread's work is not counted.
    std::atomic<bool> go { false }, finished { false };
    std::thread other ([&] {
        while (! go.load()) {}
        static void* (*volatile allocate) (size_t) = std::malloc;
        std::free (allocate (32));
        finished = true;
    });
    realtime::resetCounts();
    {
        realtime::ScopedArm arm;
        go = true;
        while (! finished.load()) {}
    }
    other.join();
    EXPECT_TRUE (realtime::counts().clean());
}

TEST (RealtimeCounter, CountsTheSystemCallsOfItsOwnThreadOnly)
{
    if (! realtime::available())
        GTEST_SKIP() << "not under a sanitizer, whose runtime makes calls of its own";
    realtime::ThreadSystemCalls calls;
    if (! calls.available())
        GTEST_SKIP() << "this machine does not let a process read the kernel's syscall tracepoint";
    const auto before = calls.count();
    for (int i = 0; i < 5; ++i)
        syscall (SYS_getppid);
    EXPECT_EQ (calls.count() - before, 5u);
    const auto again = calls.count();
    EXPECT_EQ (calls.count() - again, 0u); // its own reads are not counted

    // Another thread's calls are its own: starting and joining it costs this one a few.
    const auto quiet = calls.count();
    std::thread other ([] {
        for (int i = 0; i < 1000; ++i)
            syscall (SYS_getppid);
    });
    other.join();
    EXPECT_LT (calls.count() - quiet, 100u);
}

TEST_F (AudioPath, AudioThreadNeitherAllocatesNorLocks)
{
    if (! realtime::available())
        GTEST_SKIP() << "sanitizer build owns malloc";

    prepare (48000.0, 256, 2);
    auto buffer = noise (2, 256, 11);
    juce::Random rng (21);
    // The parameter objects a host holds, found beforehand: these are automated on the audio
    // thread, every other one meanwhile from another thread.
    auto& tree = processor.gearModule.getParameterManager()->treeState;
    juce::Array<juce::RangedAudioParameter*> automated;
    for (auto* id : { "bassdrive", "lowmidmix", "mode2", "mode4", "hardness", "crossover2", "input", "output",
                      "agc", "sbass", "mtreble", "onhighmids", "power" })
        automated.add (tree.getParameter (id));
    auto* os = tree.getParameter ("os");
    auto* power = tree.getParameter ("power");
    juce::Array<juce::AudioProcessorParameter*> others;
    for (auto* p : processor.getParameters())
        if (! automated.contains (dynamic_cast<juce::RangedAudioParameter*> (p)) && p != os)
            others.add (p);

    std::atomic<bool> done { false };
    std::thread automation ([&] {
        juce::Random r (5);
        while (! done.load())
        {
            others[r.nextInt (others.size())]->setValueNotifyingHost (r.nextFloat());
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // The framework's own locks, which a host's automation takes with every change: the
    // parameter's listener list, and the parameter tree's adapter's when the value moves.
    std::size_t frameworkLocks = 0;
    const auto change = [&] (juce::RangedAudioParameter* p, float normalised) {
        const auto before = p->convertFrom0to1 (p->getValue());
        p->setValueNotifyingHost (normalised);
        frameworkLocks += p->convertFrom0to1 (p->getValue()) != before ? 2u : 1u;
    };

    // Each once beforehand: until a parameter first changes, the tree calls its listeners even
    // for an unchanged value.
    for (auto* p : automated)
        p->setValueNotifyingHost (p->getValue());
    os->setValueNotifyingHost (os->getValue());

    realtime::resetCounts();
    for (int block = 0; block < 3000; ++block)
    {
        // Armed before the changes: host automation arrives on the audio thread itself, through
        // the parameter objects as a host sets them, and a switch's fade starts from it.
        realtime::ScopedArm arm;
        if (block % 7 == 0)
            change (automated[rng.nextInt (automated.size())], rng.nextFloat());
        if (block % 400 == 0)
            change (os, os->convertTo0to1 ((float) rng.nextInt (5)));
        if (block % 400 == 200)
            change (power, 1.0f);

        if (block % 50 < 5)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);
    }
    done = true;
    automation.join();

    const auto c = realtime::counts();
    EXPECT_EQ (c.allocations, 0u);
    EXPECT_EQ (c.frees, 0u);
    EXPECT_GT (frameworkLocks, 400u);
    EXPECT_EQ (c.locks, frameworkLocks) << "locks beyond the framework's own";
}

// Automation on the audio thread, paced as a host plays: the audio thread makes no system call
// of its own. The calibration thread polls while requests keep coming, so a request is a flag;
// only the first, which finds it asleep, posts its semaphore.
TEST_F (AudioPath, AutomationOnTheAudioThreadMakesNoSystemCalls)
{
    if (! realtime::available())
        GTEST_SKIP() << "not under a sanitizer, whose runtime makes calls of its own";
    realtime::ThreadSystemCalls calls;
    if (! calls.available())
        GTEST_SKIP() << "this machine does not let a process read the kernel's syscall tracepoint";

    prepare (48000.0, 256, 2);
    auto buffer = noise (2, 256, 12);
    auto* drive = processor.gearModule.getParameterManager()->treeState.getParameter ("bassdrive");
    auto* crossover = processor.gearModule.getParameterManager()->treeState.getParameter ("crossover2");
    for (int block = 0; block < 40; ++block) // the first requests and their passes behind us
        processor.processBlock (buffer, midi);
    // The calibration thread asleep: three times as long as its idle polls take.
    std::this_thread::sleep_for (std::chrono::milliseconds (3 * BrumeProcessor::calibrationPollMilliseconds
                                                            * (BrumeProcessor::calibrationIdlePolls + 1)));

    constexpr int blocks = 300;
    std::size_t made = 0;
    for (int block = 0; block < blocks; ++block)
    {
        const auto before = calls.count();
        drive->setValueNotifyingHost ((float) (block % 50) / 50.0f);
        if (block % 3 == 0)
            crossover->setValueNotifyingHost (0.3f + 0.001f * (float) block);
        processor.processBlock (buffer, midi);
        made += calls.count() - before;
        // The rest of the block's period, as a host's audio thread waits for the next one
        // (not counted: it is the host's wait, not ours).
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    // One wake-up of the sleeping calibration thread; a second only if this machine stalled the
    // loop for longer than the thread polls.
    EXPECT_LE (made, 2u) << "system calls over " << blocks << " automated blocks";
}
} // namespace
