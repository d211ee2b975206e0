#include <gtest/gtest.h>

#include <TestData.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/BrumeProcessor.h"
#include "support/BrumeProcessorInspector.h"
#include "support/ModeNames.h"

namespace
{
// Seconds of program material: the calibration recording well past its first 256 samples.
juce::AudioBuffer<float> pinkProgram (int offset, int length)
{
    juce::AudioBuffer<float> all;
    readMemoryWavToBuffer (TestData::pink_recording_wav, (size_t) TestData::pink_recording_wavSize, all);
    juce::AudioBuffer<float> out (2, length);
    out.copyFrom (0, 0, all, 0, offset, length);
    out.copyFrom (1, 0, all, 0, offset + 44100, length);
    return out;
}

// The calibration thread's timing in microseconds, for the tests that move a step across it: a
// poll, and the time from a request's pass to the thread's sleep (a pass, then its idle polls).
constexpr int onePoll = BrumeProcessor::calibrationPollMilliseconds * 1000;
constexpr int untilAsleep = onePoll * (BrumeProcessor::calibrationIdlePolls + 1);

void run (BrumeProcessor& engine, juce::AudioBuffer<float>& buffer, int blockSize)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto n = std::min (blockSize, buffer.getNumSamples() - start);
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) buffer.getNumChannels(),
                                            (size_t) start, (size_t) n);
        engine.process (juce::dsp::ProcessContextReplacing<float> (block));
    }
}

TEST (Engine, CalibrationNoiseIsDecoded)
{
    juce::AudioBuffer<float> buffer;
    EXPECT_EQ (readMemoryWavToBuffer (TestData::pink_recording_wav, (size_t) TestData::pink_recording_wavSize, buffer), 44100);
    EXPECT_EQ (buffer.getNumChannels(), 1);
    EXPECT_EQ (buffer.getNumSamples(), 749700);
    EXPECT_EQ (readMemoryWavToBuffer ("not a wav", 9, buffer), 0);
}

TEST (Engine, DefaultCalibrationIsNearUnityAndRepeatable)
{
    BrumeProcessor engine;
    BrumeProcessorInspector inspect (engine);
    const auto first = engine.getCompensationTarget();
    EXPECT_GT (first, 0.95f);
    EXPECT_LT (first, 1.02f);

    // Every pass starts from a cleared chain: nothing changed, nothing moves.
    engine.parameterChanged ("unknown", 1.0f);
    inspect.waitForCalibration();
    EXPECT_EQ (inspect.passes(), 2);
    EXPECT_EQ (engine.getCompensationTarget(), first);
}

// A preset load or automation asks for a pass with every change; the passes coalesce, and the
// gain published at the end is the one the final settings get in a fresh engine.
TEST (Engine, ABurstOfChangesRunsAFewPassesEndingAtTheFinalSettingsGain)
{
    BrumeProcessor engine;
    BrumeProcessorInspector inspect (engine);
    juce::Random rng (21);
    float drive = 0.0f, mix = 0.0f;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < 1000; ++i)
    {
        drive = rng.nextFloat() * 100.0f;
        mix = rng.nextFloat() * 100.0f;
        engine.parameterChanged ("b2drive", drive);
        engine.parameterChanged ("b2mix", mix);
        if (i == 500)
            engine.parameterChanged ("b3model", 12.0f);
    }
    // Not a measurement: the burst's length (longer under a sanitizer) bounds how many passes
    // may overlap it, one every couple of milliseconds at the most.
    const auto burst = juce::Time::getMillisecondCounterHiRes() - started;
    inspect.waitForCalibration();
    EXPECT_LE (inspect.passes(), 3 + (int) (burst / 2.0)) << "2000 changes in " << burst << " ms";
    EXPECT_LT (inspect.passes(), 100);

    BrumeProcessor fresh;
    fresh.parameterChanged ("b3model", 12.0f);
    fresh.parameterChanged ("b2drive", drive);
    fresh.parameterChanged ("b2mix", mix);
    fresh.settleCalibration();
    EXPECT_EQ (engine.getCompensationTarget(), fresh.getCompensationTarget());
    EXPECT_NE (engine.getCompensationTarget(), 1.0f);

    // Settling measures nothing again when a pass already measured these settings.
    const auto before = inspect.passes();
    engine.settleCalibration();
    EXPECT_EQ (inspect.passes(), before);
}

// One calibration thread serves every engine of the process. Engines are created and destroyed
// on several threads (as hosts do when a project opens or closes) with passes asked for, pending
// or running; a long-lived engine among them still ends at its settings' own gain. Under the
// sanitizers, any pass touching an engine after it has gone shows up here.
TEST (Engine, EnginesComingAndGoingOnManyThreadsShareTheCalibrationThreadSafely)
{
    BrumeProcessor survivor;
    std::atomic<bool> churning { true };
    std::thread automation ([&] {
        juce::Random rng (5);
        while (churning.load())
        {
            survivor.parameterChanged ("b1drive", rng.nextFloat() * 100.0f);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    std::vector<std::thread> hosts;
    for (int t = 0; t < 4; ++t)
        hosts.emplace_back ([t] {
            juce::Random rng (100 + t);
            for (int i = 0; i < 25; ++i)
            {
                BrumeProcessor engine;
                for (int change = 0; change < 20; ++change)
                    engine.parameterChanged ("b" + juce::String (1 + change % 4) + "drive", rng.nextFloat() * 100.0f);
                // Gone at once, during the calibration thread's burst wait, or during its pass.
                std::this_thread::sleep_for (std::chrono::microseconds (rng.nextInt (2 * onePoll)));
            }
        });
    for (auto& h : hosts)
        h.join();
    churning = false;
    automation.join();

    survivor.parameterChanged ("b1drive", 77.0f);
    BrumeProcessorInspector (survivor).waitForCalibration();
    BrumeProcessor fresh;
    fresh.parameterChanged ("b1drive", 77.0f);
    fresh.settleCalibration();
    EXPECT_EQ (survivor.getCompensationTarget(), fresh.getCompensationTarget());
}

// A host removing its last instance right after a change (deleting the plug-in, closing the
// session) must not hang. The calibration thread's stop is moved across the two steps where it
// can cross the thread: between waking and sweeping (right after a change), and between
// announcing that it sleeps and its wait (after a while without requests). Each step is
// stretched; a lost wake-up would leave the thread waiting for good and the host joining it.
TEST (Engine, RemovingTheLastEngineRightAfterAChangeNeverHangs)
{
    struct Case { const char* step; int sweepDelay, sleepDelay, waitMicroseconds, spreadMicroseconds, engines; };
    const Case cases[] = {
        // Past the burst wait (one poll), inside the stretch of two polls after it.
        { "waking to sweeping", 2 * onePoll, 0, onePoll + onePoll / 4, onePoll * 3 / 80, 40 },
        // About when the thread gives up polling, the step there stretched by a poll and a half.
        { "falling asleep", 0, onePoll * 3 / 2, untilAsleep - 2 * onePoll, onePoll / 4, 12 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.step);
        BrumeProcessorInspector::setSweepDelay (c.sweepDelay);
        BrumeProcessorInspector::setSleepDelay (c.sleepDelay);
        std::atomic<int> removed { 0 };
        std::thread host ([&] {
            for (int i = 0; i < c.engines; ++i)
            {
                auto engine = std::make_unique<BrumeProcessor>();
                engine->parameterChanged ("b1drive", (float) i);
                std::this_thread::sleep_for (std::chrono::microseconds (c.waitMicroseconds + c.spreadMicroseconds * (i % 20)));
                engine.reset();
                removed.fetch_add (1);
            }
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (removed.load() < c.engines && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        if (removed.load() < c.engines)
        {
            // The host thread is stuck in a join that never returns: nothing can end it but the process.
            std::fprintf (stderr, "%s: hung after %d of %d engines were removed\n", c.step, removed.load(), c.engines);
            std::fflush (stderr);
            std::_Exit (1);
        }
        host.join();
    }
    BrumeProcessorInspector::setSweepDelay (0);
    BrumeProcessorInspector::setSleepDelay (0);
}

// The calibration thread polls while requests keep coming and sleeps after a while without any.
// A request that lands just as it falls asleep (that step stretched here, and the request moved
// across it) must wake it: a lost wake-up would leave the gain compensation stale for good.
TEST (Engine, ARequestAsTheCalibrationThreadFallsAsleepIsAnswered)
{
    BrumeProcessorInspector::setSleepDelay (onePoll * 3 / 2);
    BrumeProcessor engine;
    BrumeProcessorInspector inspector (engine);
    for (int i = 0; i < 16; ++i)
    {
        // About when the thread gives up polling, give or take the stretched step.
        std::this_thread::sleep_for (std::chrono::microseconds (untilAsleep - 2 * onePoll + onePoll / 4 * i));
        engine.parameterChanged ("b1drive", (float) (10 + i));
        EXPECT_TRUE (inspector.calibratedWithin (2000)) << "request " << i << " was never measured";
    }
    BrumeProcessorInspector::setSleepDelay (0);
}

// Waiting for the gain hands off the other way: the pass that publishes it wakes the waiter. A
// pass that ends while the waiter is between finding the gain unsettled and waiting (that step
// stretched past the thread's burst wait, so the pass lands inside it) must still wake it; a
// lost wake-up leaves the waiter asleep until its deadline.
TEST (Engine, AWaiterIsWokenByThePassThatEndsAsItStartsWaiting)
{
    BrumeProcessorInspector::setWaitDelay (2 * onePoll);
    BrumeProcessor engine;
    BrumeProcessorInspector inspector (engine);
    constexpr int deadlineMs = 5000;
    for (int i = 0; i < 8; ++i)
    {
        engine.parameterChanged ("b1drive", (float) (10 + i));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE (inspector.calibratedWithin (deadlineMs)) << "request " << i;
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (deadlineMs / 2))
            << "request " << i << ": the waiter slept through the pass";
    }
    BrumeProcessorInspector::setWaitDelay (0);
}

// An export measures its gain on the audio thread, so the calibration thread has nothing to do
// for it: however the automation moves (and with time for the thread to poll), it runs no pass
// for that engine. Back in real time, a pass measures the settings the export ended at.
TEST (Engine, AnExportLeavesTheCalibrationThreadAloneAndRealTimeResumesAtItsSettings)
{
    BrumeProcessor engine;
    BrumeProcessorInspector inspect (engine);
    engine.prepare ({ 48000.0, 64, 2 });
    const auto before = inspect.passes();
    juce::AudioBuffer<float> buffer (2, 64);
    juce::Random rng (7);
    float drive = 0.0f;
    for (int b = 0; b < 400; ++b)
    {
        engine.setRenderingOffline (true);
        drive = rng.nextFloat() * 100.0f;
        engine.parameterChanged ("b2drive", drive);
        engine.parameterChanged ("b3mute", (float) (b % 2));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                buffer.setSample (ch, i, rng.nextFloat() - 0.5f);
        juce::dsp::AudioBlock<float> block (buffer);
        engine.process (juce::dsp::ProcessContextReplacing<float> (block));
        if (b % 40 == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (3 * onePoll));
    }
    EXPECT_EQ (inspect.passes(), before) << "passes run for an engine rendering offline";

    engine.setRenderingOffline (false);
    inspect.waitForCalibration();
    BrumeProcessor fresh;
    fresh.parameterChanged ("b2drive", drive);
    fresh.parameterChanged ("b3mute", 1.0f);
    fresh.settleCalibration();
    EXPECT_EQ (engine.getCompensationTarget(), fresh.getCompensationTarget());
}

// A change made on a host's thread as an export ends: it is counted in the settings' version,
// then asks for a pass only if the engine is in real time again, while the audio thread leaves
// offline and then asks for the pass that ends the export. That change's step between the two is
// stretched and the export's end moved across it; either request's pass must measure the change.
TEST (Engine, AChangeAsAnExportEndsIsMeasured)
{
    BrumeProcessorInspector::setRequestDelay (3 * onePoll);
    for (int i = 0; i < 12; ++i)
    {
        BrumeProcessor engine;
        BrumeProcessorInspector inspect (engine);
        engine.setRenderingOffline (true);
        const auto drive = (float) (20 + 5 * i);
        std::thread host ([&] { engine.parameterChanged ("b1drive", drive); });
        std::this_thread::sleep_for (std::chrono::microseconds (onePoll / 2 * i));
        engine.setRenderingOffline (false);
        host.join();
        EXPECT_TRUE (inspect.calibratedWithin (5000)) << "a change as the export ended was never measured (" << i << ")";
    }
    BrumeProcessorInspector::setRequestDelay (0);
}

// The gain a setting gets must not depend on how it was reached: dialled in while audio runs,
// automated through many values, or restored into a fresh instance before it plays.
TEST (Engine, CompensationDependsOnTheSettingsAloneNotOnThePathToThem)
{
    using Steps = std::vector<std::pair<const char*, float>>;
    struct Case
    {
        const char* name;
        Steps steps;
    };
    const Case cases[] = {
        { "bass drive 60", { { "b1drive", 60.0f } } },
        { "all drives 100", { { "b1drive", 100.0f }, { "b2drive", 100.0f }, { "b3drive", 100.0f }, { "b4drive", 100.0f } } },
        { "Crusher, bass drive 40", { { "b1model", 11.0f }, { "b1drive", 40.0f } } },
        { "hard curve, low mid drive 70, QORB B", { { "curve", 2.0f }, { "b2drive", 70.0f }, { "b2model", 1.0f } } },
        { "Rectify everywhere, drive 100", { { "b1model", 7.0f }, { "b2model", 7.0f }, { "b3model", 7.0f }, { "b4model", 7.0f },
                                             { "b1drive", 100.0f }, { "b2drive", 100.0f }, { "b3drive", 100.0f }, { "b4drive", 100.0f } } },
        { "Limiter B on band 3, crossovers moved", { { "b3model", 16.0f }, { "b3drive", 80.0f }, { "crossover2", 0.3f }, { "crossover3", 0.6f } } },
    };

    for (const auto& c : cases)
    {
        // Live: each change arrives while audio runs, sweeping through other values on its way.
        BrumeProcessor live;
        BrumeProcessorInspector inspectLive (live);
        live.prepare ({ 4 * 44100.0, 512, 2 });
        auto audio = pinkProgram (5000, 512 * 40);
        int position = 0;
        const auto play = [&] (int blocks) {
            for (int b = 0; b < blocks; ++b, position = (position + 512) % audio.getNumSamples())
            {
                juce::dsp::AudioBlock<float> block (audio.getArrayOfWritePointers(), 2, (size_t) position, 512);
                live.process (juce::dsp::ProcessContextReplacing<float> (block));
            }
        };
        for (const auto& [id, value] : c.steps)
        {
            for (int k = 1; k <= 4; ++k)
            {
                live.parameterChanged (id, value * (float) k / 4.0f);
                play (3);
            }
            inspectLive.waitForCalibration();
            play (5);
        }
        inspectLive.waitForCalibration();

        // Restored: a fresh instance given the final settings before it ever plays.
        BrumeProcessor restored;
        for (const auto& [id, value] : c.steps)
            restored.parameterChanged (id, value);
        restored.settleCalibration();

        EXPECT_EQ (live.getCompensationTarget(), restored.getCompensationTarget()) << c.name;
        EXPECT_NE (restored.getCompensationTarget(), 1.0f) << c.name;
    }
}

TEST (Engine, SettingsReachEveryProcessorUnderTheirIdentifiers)
{
    BrumeProcessor engine;
    BrumeProcessorInspector inspect (engine);
    engine.prepare ({ 88200.0, 64, 2 });

    engine.parameterChanged ("crossover1", 0.5f);
    engine.parameterChanged ("b2solo", 1.0f);
    engine.parameterChanged ("b1power", 0.5f); // only exactly 1 counts as on
    engine.parameterChanged ("b3model", 16.0f);
    engine.parameterChanged ("b4mix", 25.0f);
    engine.parameterChanged ("b4drive", 50.0f);
    engine.parameterChanged ("curve", 1.0f);
    engine.parameterChanged ("b1mute", 1.0f);
    inspect.waitForCalibration();
    // Requests in quick succession share passes: the constructor's, and at most two more.
    EXPECT_GE (inspect.passes(), 2);
    EXPECT_LE (inspect.passes(), 3);

    // The audio thread takes the settings at a block's start; the split glides to its new
    // crossovers over the next 20 ms.
    juce::AudioBuffer<float> buffer (2, 64 * 28);
    buffer.clear();
    run (engine, buffer, 64);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        auto& p = inspect.processor (i);
        EXPECT_NEAR (p.lowCrossover, 640.0f, 1e-3f);
        EXPECT_TRUE (p.solo[1]);
        EXPECT_TRUE (p.mute[0]);
        EXPECT_EQ (p.saturators[0].bandOn.getTargetValue(), 0.0f);
        EXPECT_EQ (p.saturators[2].mode, 16);
        EXPECT_EQ (p.saturators[2].limiterRate, 25.0f);
        EXPECT_FLOAT_EQ (p.saturators[3].mix.getTargetValue(), 0.25f);
        EXPECT_NEAR (p.saturators[3].drive.getTargetValue(), 5.625f, 1e-5f);
        EXPECT_EQ (p.saturators[3].curve, 1);
    }
    EXPECT_FLOAT_EQ (engine.bandMixCopy[3].load(), 0.25f);

    // Audio filters run at the processing rate, the calibration filters at 44.1 kHz.
    const auto pole = [] (float hz, double rate) { return (float) std::exp (-6.2831854820251465 * hz / rate); };
    EXPECT_NEAR (inspect.processor (0).lowFilter.pole, pole (640.0f, 88200.0), 1e-6f);
    EXPECT_NEAR (inspect.processor (1).lowFilter.pole, pole (640.0f, 88200.0), 1e-6f);
    EXPECT_NEAR (inspect.processor (2).lowFilter.pole, pole (640.0f, 44100.0), 1e-6f);
}

TEST (Engine, SoloAndMuteSilenceBothChannels)
{
    BrumeProcessor engine;
    BrumeProcessorInspector inspect (engine);
    engine.prepare ({ 48000.0, 256, 2 });
    engine.parameterChanged ("b2solo", 1.0f);
    engine.parameterChanged ("b2mute", 1.0f);
    inspect.waitForCalibration();
    EXPECT_TRUE (std::isfinite (engine.getCompensationTarget()));
    EXPECT_GT (engine.getCompensationTarget(), 0.0f);

    auto buffer = pinkProgram (10000, 4096);
    run (engine, buffer, 256);
    // Silent once the band's 20 ms fade is over.
    EXPECT_EQ (buffer.getMagnitude (0, 960, 4096 - 960), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (1, 960, 4096 - 960), 0.0f);
}

TEST (Engine, MonoAndExtraChannels)
{
    BrumeProcessor engine;
    engine.prepare ({ 48000.0, 128, 3 });
    juce::AudioBuffer<float> buffer (3, 128);
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 128; ++i)
            buffer.setSample (ch, i, 0.5f);
    run (engine, buffer, 128);
    // The third channel is not band-processed, only scaled by the compensation gain.
    EXPECT_FLOAT_EQ (buffer.getSample (2, 127), 0.5f * engine.getCompensationTarget());
    EXPECT_NE (buffer.getSample (0, 127), buffer.getSample (2, 127));

    juce::AudioBuffer<float> none (0, 16);
    juce::dsp::AudioBlock<float> empty (none);
    engine.process (juce::dsp::ProcessContextReplacing<float> (empty));
}

// The compensation gain read off a channel the bands never touch.
std::vector<float> gainCurve (BrumeProcessor& engine, int samples)
{
    juce::AudioBuffer<float> buffer (3, samples);
    buffer.clear();
    for (int i = 0; i < samples; ++i)
        buffer.setSample (2, i, 1.0f);
    run (engine, buffer, 64);
    return { buffer.getReadPointer (2), buffer.getReadPointer (2) + samples };
}

TEST (Engine, AcgOffRampsToExactlyOneAndBack)
{
    BrumeProcessor engine;
    BrumeProcessorInspector inspect (engine);
    engine.prepare ({ 48000.0, 64, 3 });
    engine.parameterChanged ("b1drive", 80.0f);
    inspect.waitForCalibration();
    const auto compensated = engine.getCompensationTarget();
    gainCurve (engine, 2048);

    engine.parameterChanged ("agc", 0.0f);
    inspect.waitForCalibration();
    const auto off = gainCurve (engine, 1024);
    EXPECT_NEAR (off[479], (compensated + 1.0f) * 0.5f, 0.01f); // linear, 960 samples at 48 kHz
    EXPECT_NE (off[958], 1.0f);
    EXPECT_EQ (off[959], 1.0f);
    EXPECT_EQ (off[1023], 1.0f);

    engine.parameterChanged ("agc", 1.0f);
    inspect.waitForCalibration();
    const auto on = gainCurve (engine, 1024);
    // Back to exactly the gain measured before: the settings are the same.
    EXPECT_EQ (engine.getCompensationTarget(), compensated);
    EXPECT_EQ (on[1023], compensated);
}

// Pink-noise program through the whole engine: how far the output level lands from the input.
TEST (Engine, CompensationHoldsTheLevelForEveryModeAndDrive)
{
    const auto program = pinkProgram (20000, 44100);
    const auto rmsIn = (program.getRMSLevel (0, 0, 44100) + program.getRMSLevel (1, 0, 44100)) * 0.5f;

    std::ostringstream table;
    table << "mode          drive 0   drive 50  drive 100  (residual dB, ACG on)\n";
    double worst = 0.0;
    for (int mode = 0; mode < qorbmodes::count; ++mode)
    {
        table << juce::String (expectedModeNames[mode]).paddedRight (' ', 12);
        for (float drive : { 0.0f, 50.0f, 100.0f })
        {
            BrumeProcessor engine;
            BrumeProcessorInspector inspect (engine);
            engine.prepare ({ 44100.0, 512, 2 });
            for (int band = 1; band <= 4; ++band)
            {
                engine.parameterChanged ("b" + juce::String (band) + "model", (float) mode);
                engine.parameterChanged ("b" + juce::String (band) + "drive", drive);
            }
            inspect.waitForCalibration();

            auto buffer = program;
            run (engine, buffer, 512);
            const auto skip = 4410; // ramps and filters settle first
            const auto rmsOut = (buffer.getRMSLevel (0, skip, 44100 - skip) + buffer.getRMSLevel (1, skip, 44100 - skip)) * 0.5f;
            const auto residual = 20.0 * std::log10 (rmsOut / rmsIn);
            worst = std::max (worst, std::abs (residual));
            table << juce::String (residual, 2).paddedLeft (' ', 9) << " ";
            // A 256-sample calibration is a coarse measurement: within 4 dB of the input level.
            EXPECT_LT (std::abs (residual), 4.0) << expectedModeNames[mode] << " drive " << drive;
        }
        table << "\n";
    }
    std::cout << table.str() << "worst " << worst << " dB\n";
}

TEST (Engine, CreatedAndDestroyedWhileParametersChange)
{
    std::atomic<bool> done { false };
    std::atomic<BrumeProcessor*> current { nullptr };
    std::mutex lifetime;

    std::thread automation ([&] {
        juce::Random rng (4);
        const char* ids[] = { "b1drive", "b2mix", "b3model", "curve", "crossover2", "b4power", "agc" };
        while (! done)
        {
            std::lock_guard<std::mutex> lock (lifetime);
            if (auto* e = current.load())
                e->parameterChanged (ids[rng.nextInt (7)], (float) rng.nextInt (3));
        }
    });

    for (int i = 0; i < 20; ++i)
    {
        auto engine = std::make_unique<BrumeProcessor>();
        engine->prepare ({ 48000.0, 256, 2 });
        current = engine.get();
        auto buffer = pinkProgram (0, 2048);
        run (*engine, buffer, 256);
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 2048; ++s)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, s)));
        std::lock_guard<std::mutex> lock (lifetime);
        current = nullptr;
        engine.reset();
    }
    done = true;
    automation.join();
}
} // namespace

namespace
{
std::vector<juce::uint8> wavBytes (const char* formatId, juce::uint32 fmtLength, juce::uint16 channels, juce::uint16 bits,
                                   juce::uint32 extraLength, juce::uint32 dataLength, size_t dataPresent)
{
    std::vector<juce::uint8> out;
    auto put32 = [&] (juce::uint32 v) { for (int i = 0; i < 4; ++i) out.push_back ((juce::uint8) (v >> (8 * i))); };
    auto put16 = [&] (juce::uint16 v) { out.push_back ((juce::uint8) v); out.push_back ((juce::uint8) (v >> 8)); };
    auto tag = [&] (const char* t) { out.insert (out.end(), t, t + 4); };
    tag ("RIFF"); put32 (0); tag ("WAVE");
    tag (formatId); put32 (fmtLength); put16 (1); put16 (channels); put32 (44100); put32 (44100u * channels * bits / 8);
    put16 ((juce::uint16) (channels * bits / 8)); put16 (bits);
    tag ("LIST"); put32 (extraLength);
    out.insert (out.end(), std::min<size_t> (extraLength, 16), 0);
    tag ("data"); put32 (dataLength);
    for (size_t i = 0; i < dataPresent; ++i)
        out.push_back ((juce::uint8) (i * 7));
    const auto riffLength = (juce::uint32) (out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[(size_t) (4 + i)] = (juce::uint8) (riffLength >> (8 * i));
    return out;
}
} // namespace

TEST (Engine, DamagedCalibrationFilesAreRefusedOrHeldToTheirData)
{
    struct Case { const char* name; std::vector<juce::uint8> bytes; int rate; int samples; };
    const Case cases[] = {
        { "plain", wavBytes ("fmt ", 16, 1, 16, 16, 200, 200), 44100, 100 },
        { "data claims 4 GB", wavBytes ("fmt ", 16, 1, 16, 16, 0xfffffff0u, 64), 44100, 32 },
        // The oversized chunk swallows the rest of the file, data chunk included.
        { "other chunk claims 4 GB", wavBytes ("fmt ", 16, 1, 16, 0xfffffff0u, 200, 200), 0, 0 },
        { "no format chunk", wavBytes ("fmtx", 16, 1, 16, 16, 200, 200), 0, 0 },
        { "zero channels", wavBytes ("fmt ", 16, 0, 16, 16, 200, 200), 0, 0 },
        { "odd bit depth", wavBytes ("fmt ", 16, 1, 12, 16, 200, 200), 0, 0 },
        { "short format chunk", wavBytes ("fmt ", 8, 1, 16, 16, 200, 200), 0, 0 },
    };
    // Metadata after the samples claiming two billion cue points once stalled the reader.
    auto withCues = wavBytes ("fmt ", 16, 1, 16, 16, 200, 200);
    const juce::uint8 cue[] = { 'c', 'u', 'e', ' ', 28, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f };
    withCues.insert (withCues.end(), cue, cue + sizeof (cue));
    withCues.insert (withCues.end(), 24, 1);

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> buffer;
        EXPECT_EQ (readMemoryWavToBuffer (c.bytes.data(), c.bytes.size(), buffer), c.rate) << c.name;
        EXPECT_EQ (buffer.getNumSamples(), c.samples) << c.name;
    }
    juce::AudioBuffer<float> buffer;
    EXPECT_EQ (readMemoryWavToBuffer (withCues.data(), withCues.size(), buffer), 44100);
    EXPECT_EQ (buffer.getNumSamples(), 100);
}

// An asymmetric but zero-mean bass line through every mode at full drive: no mode may leave a
// DC offset at the output (thumps at starts and stops, lost headroom, DC into the monitors).
TEST (Engine, NoModeLeavesADcOffsetAtFullDrive)
{
    constexpr double rate = 48000.0;
    constexpr int length = 96000, measured = 48000; // the last second: 60 whole periods of 60 Hz
    double worst = -400.0;
    for (int mode = 0; mode < qorbmodes::count; ++mode)
    {
        SCOPED_TRACE (mode);
        BrumeProcessor engine;
        for (int b = 1; b <= 4; ++b)
        {
            engine.parameterChanged ("b" + juce::String (b) + "model", (float) mode);
            engine.parameterChanged ("b" + juce::String (b) + "drive", 100.0f);
        }
        engine.parameterChanged ("agc", 0.0f);
        engine.prepare ({ rate, 512, 2 });
        juce::AudioBuffer<float> audio (2, length);
        for (int i = 0; i < length; ++i)
        {
            const auto w = 2.0 * juce::MathConstants<double>::pi * 60.0 * i / rate;
            const auto x = (float) (0.4 * std::sin (w) + 0.25 * std::sin (2.0 * w + 0.7));
            audio.setSample (0, i, x);
            audio.setSample (1, i, x);
        }
        run (engine, audio, 512);
        double sum = 0.0;
        for (int i = length - measured; i < length; ++i)
            sum += audio.getSample (0, i);
        const auto dc = 20.0 * std::log10 (std::max (1.0e-20, std::abs (sum / measured)));
        worst = std::max (worst, dc);
        EXPECT_LT (dc, -70.0) << "DC " << dc << " dBFS";
    }
    std::cout << "largest DC of the twenty modes: " << worst << " dBFS\n";
}
