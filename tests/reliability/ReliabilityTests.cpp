/*
 * Drives whole TollvikAudioProcessor instances the way a host would and checks the audio, the
 * reported latency and the saved state. Settings go in through set, or as a block built by
 * presetState and loaded by restore; audio is then processed in place and examined by cleanOutput
 * or by a comparison made for that test. The latency a host sees can lag behind the one the engine
 * uses until the message loop has run, so tests that switch oversampling during playback wait with
 * pumpUntil before comparing the two. The threaded tests coordinate through atomics and join their
 * threads before reading the results.
 */
#include "MessageLoop.h"
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "plugin/PluginProcessor.h"
#include "support/RealtimeCounter.h"
#include "support/BrumeProcessorInspector.h"
#include "support/SavedState.h"

namespace
{
// Latency in samples, indexed by the value of the "os" parameter: choice 3 gives 71. The tests use
// it both for exact checks and as the full set of latencies that may occur.
const int latencyOfChoice[] = { 0, 55, 67, 71, 72 };

// The result is dereferenced without a check by its callers, so the id has to name an existing
// parameter.
juce::RangedAudioParameter* param (TollvikAudioProcessor& p, const char* id)
{
    return p.gearModule.getParameterManager()->treeState.getParameter (id);
}

// Takes the value in the parameter's own units, such as 60 for a drive or 15 for a mode, and
// normalises it, because setValueNotifyingHost expects 0 to 1.
void set (TollvikAudioProcessor& p, const char* id, float value)
{
    auto* parameter = param (p, id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

using qorbtest::stateOf;

void restore (TollvikAudioProcessor& p, const juce::MemoryBlock& state)
{
    p.setStateInformation (state.getData(), (int) state.getSize());
}

// A state with every band driven in its own mode; `variant` changes every band's values.
juce::MemoryBlock presetState (int variant, int os)
{
    // This instance is never prepared and processes no audio; it exists only to have its
    // parameters set and its state saved.
    TollvikAudioProcessor p;
    const char* drives[] = { "bassdrive", "lowmiddrive", "highmiddrive", "trebledrive" };
    const char* mixes[] = { "bassmix", "lowmidmix", "highmidmix", "treblemix" };
    const char* modes[] = { "mode1", "mode2", "mode3", "mode4" };
    for (int b = 0; b < 4; ++b)
    {
        // Variant 0 gives drives 20, 30, 40, 50, mixes 100, 95, 90, 85 and modes 0, 1, 2, 3.
        // Variant 1 gives drives 90, 75, 60, 45, mixes 40, 47, 54, 61 and modes 19, 16, 13, 10. No
        // band shares a value between variants, which lets a mixture of the two be detected.
        // PresetLoadsAreNeverTornAfterTheyComplete repeats these formulas, so change both
        // together.
        set (p, drives[b], variant == 0 ? 20.0f + 10.0f * (float) b : 90.0f - 15.0f * (float) b);
        set (p, mixes[b], variant == 0 ? 100.0f - 5.0f * (float) b : 40.0f + 7.0f * (float) b);
        set (p, modes[b], (float) (variant == 0 ? b : 19 - b * 3));
    }
    set (p, "hardness", (float) variant);
    set (p, "os", (float) os);
    p.presetName = variant == 0 ? "/presets/A.preset" : "/presets/B.preset";
    return stateOf (p);
}

// Runs the message loop in 5 ms slices until the condition holds. The condition is tested before
// the deadline, so one that already holds returns true without pumping, and one that became true
// during the last slice still counts.
bool pumpUntil (const std::function<bool()>& condition, int milliseconds = 3000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        qorbworkbench::runMessageLoop (5);
    }
    return true;
}

// Finite, not subnormal: what a host may be handed.
::testing::AssertionResult cleanOutput (const juce::AudioBuffer<float>& b, int numSamples)
{
    // Only the first numSamples of each channel are read, so a block shorter than the buffer can
    // be checked without looking at stale samples behind it. Zero samples pass, and so does
    // silence, since zero is not classed as subnormal.
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = b.getSample (ch, i);
            if (! std::isfinite (x) || std::fpclassify (x) == FP_SUBNORMAL)
                return ::testing::AssertionFailure() << "sample " << i << " of channel " << ch << " is " << x;
        }
    return ::testing::AssertionSuccess();
}

// nextFloat lies in 0 to 1, with 1 excluded, so samples run from -amplitude up to just below
// +amplitude. The channels are filled one after the other from the same generator and therefore
// differ.
void fillNoise (juce::AudioBuffer<float>& b, int numSamples, juce::Random& rng, float amplitude)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, (rng.nextFloat() * 2.0f - 1.0f) * amplitude);
}

TEST (HostBehaviour, AnyBlockSizeRateLayoutBypassAndOversamplingPattern)
{
    // One instance lives through all six rates, so each prepareToPlay also has to cope with what
    // the previous session left behind. The fixed seed makes the random pattern repeatable.
    TollvikAudioProcessor processor;
    juce::Random rng (2026);
    juce::MidiBuffer midi;
    const double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
    int session = 0;

    for (const auto rate : rates)
    {
        // Sessions alternate between stereo and mono, starting with stereo: 22050 Hz runs with two
        // channels, 44100 Hz with one.
        const auto channels = session++ % 2 == 0 ? 2 : 1;
        const auto prepared = 64 + rng.nextInt (500);
        const auto os = rng.nextInt (5);
        // Chosen before prepareToPlay, so the latency can be asserted right after preparing,
        // without pumping the message loop.
        set (processor, "os", (float) os);
        processor.setPlayConfigDetails (channels, channels, rate, prepared);
        processor.prepareToPlay (rate, prepared);
        if (rng.nextBool())
            processor.prepareToPlay (rate, prepared); // twice, without a release in between
        SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (channels) + " ch, block " + juce::String (prepared));
        ASSERT_EQ (processor.getLatencySamples(), latencyOfChoice[os]);

        // Covers empty blocks and blocks larger than the prepared size: with 100 prepared, the
        // last three entries are 100, 101 and 305. The buffer is allocated for the largest entry,
        // and the 13 passed to nextInt below must match the number of entries.
        const int sizes[] = { 0, 1, 2, 3, 5, 7, 13, 31, 97, 127, prepared, prepared + 1, 3 * prepared + 5 };
        juce::AudioBuffer<float> buffer (channels, 3 * prepared + 5);
        bool bypassed = false;
        for (int block = 0; block < 600; ++block)
        {
            const auto n = sizes[rng.nextInt (13)];
            // Every 37th block peaks at up to 4.0, well above full scale; the others stay within
            // 0.5.
            fillNoise (buffer, n, rng, block % 37 == 0 ? 4.0f : 0.5f);
            // Looked at every 25 blocks. An active bypass always ends here, while an inactive one
            // starts on a coin toss, so a bypassed stretch lasts 25 blocks.
            if (block % 25 == 0)
                bypassed = ! bypassed && rng.nextBool();
            if (block % 11 == 0)
                set (processor, "os", (float) rng.nextInt (5));
            auto* p = processor.getParameters()[rng.nextInt (processor.getParameters().size())];
            // Matched by display name, not by id. Skipping it leaves oversampling to the step
            // above, which changes it at most once in 11 blocks.
            if (p->getName (32) != "Oversampling")
                p->setValueNotifyingHost (rng.nextFloat());

            // The view refers to the buffer's own memory, so the result lands in the buffer, where
            // the check below reads it.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);
            if (bypassed)
                processor.processBlockBypassed (view, midi);
            else
                processor.processBlock (view, midi);
            ASSERT_TRUE (cleanOutput (buffer, n)) << "block " << block << " of " << n;
            // A switch requested above may not have happened yet, so the exact choice is unknown
            // here. What must hold is that the engine reports one of the table's latencies and
            // nothing in between.
            const auto current = processor.gearModule.getCurrentLatency();
            ASSERT_NE (std::find (std::begin (latencyOfChoice), std::end (latencyOfChoice), current), std::end (latencyOfChoice));
        }

        // Once the message thread has caught up, the host knows the latency the audio has.
        EXPECT_TRUE (pumpUntil ([&] { return processor.getLatencySamples() == processor.gearModule.getCurrentLatency(); }));
    }
}

TEST (HostBehaviour, ReportedLatencyMatchesTheAudioAfterEverySwitch)
{
    TollvikAudioProcessor processor;
    // With all mixes at 0 and agc off, the impulse sent below is expected to come out as a single
    // clear peak whose position gives the delay.
    for (auto* id : { "bassmix", "lowmidmix", "highmidmix", "treblemix" })
        set (processor, id, 0.0f);
    set (processor, "agc", 0.0f);
    processor.setPlayConfigDetails (1, 1, 44100.0, 441);
    processor.prepareToPlay (44100.0, 441);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (1, 441);

    // Visits all five choices in mixed order, so the latency moves both up and down between steps.
    for (const int os : { 3, 1, 4, 0, 2 })
    {
        set (processor, "os", (float) os);
        buffer.clear();
        for (int b = 0; b < 50; ++b) // 0.5 s: fade out, switch, fade in
            processor.processBlock (buffer, midi);
        ASSERT_TRUE (pumpUntil ([&] { return processor.getLatencySamples() == latencyOfChoice[os]; })) << os;

        // Processing works in place, so the buffer holds output by now and has to be emptied
        // before the impulse goes in.
        buffer.clear();
        buffer.setSample (0, 100, 1.0f);
        processor.processBlock (buffer, midi);
        const auto* d = buffer.getReadPointer (0);
        // Compares magnitudes, so an inverted peak is found as well. With choice 3 the impulse at
        // sample 100 should peak at 171, and 171 - 100 = 71 is the latency reported. Even the
        // longest latency, 72, keeps the peak inside the 441-sample block.
        const auto peak = std::max_element (d, d + 441, [] (float a, float b) { return std::abs (a) < std::abs (b); }) - d;
        EXPECT_EQ (peak - 100, processor.getLatencySamples()) << os;
    }
}

TEST (HostBehaviour, StateRestoredBeforeDuringAndAfterPreparation)
{
    const auto stateA = presetState (0, 3), stateB = presetState (1, 1);
    TollvikAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);

    restore (processor, stateA); // before
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor.getLatencySamples(), latencyOfChoice[3]);

    // Restores race with the prepareToPlay calls below. Whatever the interleaving, the last one
    // loads stateB, which makes the outcome after the join predictable.
    std::thread other ([&] { // during, from another thread
        for (int i = 0; i < 20; ++i)
            restore (processor, i % 2 == 0 ? stateA : stateB);
        restore (processor, stateB);
    });
    for (int i = 0; i < 10; ++i)
        processor.prepareToPlay (i % 2 == 0 ? 48000.0 : 96000.0, 256);
    other.join();
    // The loop above ends on i = 9, which prepared for 96000 Hz, so this returns to 48000 Hz. It
    // comes after the join so that no restore can follow it.
    processor.prepareToPlay (48000.0, 256);
    // stateB was built with oversampling choice 1, whose latency is 55.
    EXPECT_EQ (processor.getLatencySamples(), 55);
    EXPECT_EQ (stateOf (processor), stateB);

    restore (processor, stateA); // after, while audio runs
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::Random rng (1);
    // 100 blocks of 256 samples are about 0.53 s at 48 kHz, during which the restored oversampling
    // choice has to take effect in the running audio.
    for (int b = 0; b < 100; ++b)
    {
        fillNoise (buffer, 256, rng, 0.3f);
        processor.processBlock (buffer, midi);
        ASSERT_TRUE (cleanOutput (buffer, 256));
    }
    EXPECT_TRUE (pumpUntil ([&] { return processor.getLatencySamples() == latencyOfChoice[3]; }));
    EXPECT_EQ (stateOf (processor), stateA);
}

TEST (BadInput, NonFiniteSamplesNeverLatch)
{
    // One run: the bad sample value, the oversampling choice, and whether the processor's power
    // parameter is on. The cases with power off check that this path recovers too.
    struct Case { float bad; int os; bool power; };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Case cases[] = { { nan, 0, true }, { inf, 0, true }, { -inf, 2, true }, { nan, 4, true },
                           { nan, 2, false }, { inf, 0, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bad) + " os " + juce::String (c.os) + (c.power ? " on" : " off"));
        TollvikAudioProcessor processor;
        set (processor, "bassdrive", 60.0f);
        set (processor, "mode2", 15.0f); // a limiter: its envelope is the easiest thing to poison
        set (processor, "lowmiddrive", 80.0f);
        set (processor, "os", (float) c.os);
        set (processor, "power", c.power ? 1.0f : 0.0f);
        processor.setPlayConfigDetails (2, 2, 48000.0, 480);
        processor.prepareToPlay (48000.0, 480);

        juce::AudioBuffer<float> buffer (2, 480);
        juce::MidiBuffer midi;
        for (int b = 0; b < 60; ++b) // 0.6 s
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 480; ++i)
                    buffer.setSample (ch, i, 0.5f * (float) std::sin (0.05 * (b * 480 + i)));
            // First a single bad sample in the first channel, then a block where every third
            // sample of the second channel is bad, 160 in all. Both a lone hit and a sustained one
            // must be recovered from.
            if (b == 20)
                buffer.setSample (0, 123, c.bad);
            if (b == 21)
                for (int i = 0; i < 480; i += 3)
                    buffer.setSample (1, i, c.bad);
            processor.processBlock (buffer, midi);

            // 50 ms (5 blocks) after the last bad sample everything is finite and sounding again.
            if (b >= 27)
            {
                ASSERT_TRUE (cleanOutput (buffer, 480)) << "block " << b;
                // A sine of amplitude 0.5 has an RMS of about 0.35, so 0.05 leaves wide room for
                // what the settings do to the level, yet still fails an output that stays muted.
                EXPECT_GT (buffer.getRMSLevel (0, 0, 480), 0.05f) << "block " << b;
            }
            // Checked in every block, including those carrying bad samples: the meter gets no
            // recovery time.
            const auto vu = processor.gearModule.getVU (1);
            EXPECT_TRUE (std::isfinite (vu) && vu >= 0.0f && vu <= 1.0f) << "block " << b;
        }
    }
}

TEST (BadInput, LoudAndDenormalRangeInputStaysFiniteAndNormal)
{
    TollvikAudioProcessor processor;
    set (processor, "bassdrive", 100.0f);
    set (processor, "mode1", 7.0f);
    set (processor, "os", 1.0f);
    processor.setPlayConfigDetails (2, 2, 44100.0, 512);
    processor.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random rng (8);

    struct Phase { float amplitude; int blocks; };
    // The phases run on one instance without a reset. After very loud input, 200 silent blocks,
    // about 2.3 s, give internal tails time to decay towards the subnormal range. The 1.0e-39
    // phase then feeds input that is itself subnormal, being below the smallest normal float of
    // about 1.18e-38, and the last phase checks that ordinary signal still passes.
    for (const auto& phase : { Phase { 1000.0f, 20 }, Phase { 0.0f, 200 }, Phase { 1.0e-39f, 100 }, Phase { 0.5f, 10 } })
        for (int b = 0; b < phase.blocks; ++b)
        {
            fillNoise (buffer, 512, rng, phase.amplitude);
            processor.processBlock (buffer, midi);
            ASSERT_TRUE (cleanOutput (buffer, 512)) << phase.amplitude;
            // The level is required only in the two audible phases, and only from their fourth
            // block on, which leaves time for the change of level.
            if (phase.amplitude >= 0.5f && b > 2)
            {
                EXPECT_GT (buffer.getMagnitude (0, 512), 0.01f) << "finite input is never silenced";
            }
        }
}

TEST (StateRecall, SaveRestoreSaveIsByteIdenticalAndExact)
{
    juce::Random rng (99);
    for (int round = 0; round < 40; ++round)
    {
        TollvikAudioProcessor source;
        // Random normalised values reach positions that hand-picked settings would miss, so
        // rounding in the saved form would show up in the exact comparisons below.
        for (auto* p : source.getParameters())
            p->setValueNotifyingHost (rng.nextFloat());
        source.presetName = "/home/user/7rq2/UserData/QORB/User Presets/take " + juce::String (round) + ".preset";
        const auto saved = stateOf (source);

        // A fresh instance starts from its defaults, so agreement with the source has to come from
        // the restore.
        TollvikAudioProcessor target;
        restore (target, saved);
        ASSERT_EQ (stateOf (target), saved) << round;
        // Values are compared exactly, without a tolerance. Matching by index works because both
        // instances are of the same class and list their parameters in the same order.
        for (int i = 0; i < source.getParameters().size(); ++i)
            ASSERT_EQ (target.getParameters()[i]->getValue(), source.getParameters()[i]->getValue())
                << source.getParameters()[i]->getName (32);
        EXPECT_EQ (target.presetName.toString(), source.presetName.toString());
    }
}

// A state written by version 1.0.0; every later version must read it the same way.
TEST (StateRecall, VersionOneStateStillLoads)
{
    const juce::File fixture (juce::String (QORB_SOURCE_DIR) + "/tests/fixtures/state-1.0.0.qorb");
    // Values are in each parameter's own units. The same table serves for writing the fixture and
    // for checking it, so an entry changed here no longer matches the stored file.
    const std::pair<const char*, float> expected[] = {
        { "power", 1.0f },      { "agc", 0.0f },         { "input", -6.5f },      { "output", 3.25f },
        { "hardness", 2.0f },   { "bassdrive", 42.0f },  { "bassmix", 80.0f },    { "lowmiddrive", 12.5f },
        { "lowmidmix", 100.0f }, { "highmiddrive", 77.0f }, { "highmidmix", 33.0f }, { "trebledrive", 5.0f },
        { "treblemix", 60.0f }, { "crossover1", 0.2f },  { "crossover2", 0.55f }, { "crossover3", 0.81f },
        { "onbass", 1.0f },     { "onlowmids", 0.0f },   { "onhighmids", 1.0f },  { "ontreble", 1.0f },
        { "sbass", 0.0f },      { "slowmids", 0.0f },    { "shighmids", 1.0f },   { "streble", 0.0f },
        { "mbass", 0.0f },      { "mlowmids", 1.0f },    { "mhighmids", 0.0f },   { "mtreble", 0.0f },
        { "mode1", 9.0f },      { "mode2", 15.0f },      { "mode3", 19.0f },      { "mode4", 2.0f },
        { "os", 3.0f },
    };

    // Only when this variable is "1" is the fixture rewritten, using the current code. An ordinary
    // run must leave it unset: otherwise the test would read back what it has just written rather
    // than the stored state.
    if (juce::SystemStats::getEnvironmentVariable ("QORB_WRITE_STATE_FIXTURE", {}) == "1")
    {
        TollvikAudioProcessor writer;
        for (const auto& [id, value] : expected)
            set (writer, id, value);
        writer.presetName = "/home/producer/7rq2/UserData/QORB/User Presets/Fixture.preset";
        // As 1.0.0 wrote it: without the version field later releases add.
        const auto written = stateOf (writer);
        auto tree = juce::ValueTree::readFromData (written.getData(), written.getSize());
        tree.removeProperty ("version", nullptr);
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        ASSERT_TRUE (fixture.replaceWithData (out.getData(), out.getDataSize()));
    }

    juce::MemoryBlock data;
    // Without a readable fixture the test stops here, before anything is restored.
    ASSERT_TRUE (fixture.loadFileAsData (data));
    TollvikAudioProcessor processor;
    restore (processor, data);
    for (const auto& [id, value] : expected)
        EXPECT_FLOAT_EQ (param (processor, id)->convertFrom0to1 (param (processor, id)->getValue()), value) << id;
    EXPECT_EQ (processor.presetName.toString(), "/home/producer/7rq2/UserData/QORB/User Presets/Fixture.preset");
    // Saved again, it is the same state with the version of the release that saved it added.
    const auto fixtureTree = juce::ValueTree::readFromData (data.getData(), data.getSize());
    // The fixture has to lack the field, or the comparison below, which strips it from the resaved
    // tree only, could not succeed.
    ASSERT_FALSE (fixtureTree.hasProperty ("version"));
    const auto resaved = stateOf (processor);
    auto resavedTree = juce::ValueTree::readFromData (resaved.getData(), resaved.getSize());
    EXPECT_EQ (resavedTree.getProperty ("version").toString(), QORB_VERSION);
    resavedTree.removeProperty ("version", nullptr);
    // Compares the trees' contents rather than their bytes, since a property has been added and
    // removed again on one side.
    EXPECT_TRUE (resavedTree.isEquivalentTo (fixtureTree));

    processor.setPlayConfigDetails (2, 2, 48000.0, 128);
    processor.prepareToPlay (48000.0, 128);
    EXPECT_EQ (processor.getLatencySamples(), latencyOfChoice[3]);
}

// The audio thread against everything else a session does at once: automation on two threads,
// preset loads, meter reads. Run in the thread-sanitizer build as well.
TEST (Threads, AudioAgainstAutomationPresetLoadsAndMeters)
{
    TollvikAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    // Built before the threads start. The three differ in oversampling choice, so each load also
    // asks the running audio for a switch.
    const juce::MemoryBlock presets[] = { presetState (0, 2), presetState (1, 0), presetState (0, 4) };

    std::atomic<bool> done { false };
    std::atomic<int> audioBlocks { 0 };
    realtime::Counts counted;

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        juce::Random rng (4);
        // Counting starts on the audio thread after its buffer has been allocated, and the totals
        // are taken before that buffer is released, so the thread's own setup and teardown stay
        // out of them.
        realtime::resetCounts();
        realtime::ScopedArm arm;
        while (! done.load())
        {
            // Gives 1 to 511 samples, which fits the 512-sample buffer but often exceeds the 256
            // that were prepared.
            const auto n = 1 + rng.nextInt (511); // up to twice the prepared size
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, (rng.nextFloat() - 0.5f) * 0.8f);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
            if (rng.nextInt (40) == 0)
                processor.processBlockBypassed (view, midi);
            else
                processor.processBlock (view, midi);
            // Any non-finite sample ends the whole process at once, so the run cannot carry on
            // past it. Subnormal values are not looked for here.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        std::abort();
            ++audioBlocks;
        }
        counted = realtime::counts();
    });

    // Both automation threads run this with different seeds, so they write different sequences.
    // Any parameter may be hit, oversampling included.
    auto automation = [&] (int seed) {
        juce::Random rng (seed);
        while (! done.load())
        {
            auto* p = processor.getParameters()[rng.nextInt (processor.getParameters().size())];
            p->setValueNotifyingHost (rng.nextFloat());
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    };
    std::thread automation1 (automation, 1), automation2 (automation, 2);
    std::thread meters ([&] {
        while (! done.load())
        {
            const auto a = processor.gearModule.getVU (0), b = processor.gearModule.getVU (1);
            // Written as a negated range check so that a NaN, for which every comparison is false,
            // is caught as well.
            if (! (a >= 0.0f && a <= 1.0f && b >= 0.0f && b <= 1.0f))
                std::abort();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // The message thread loads presets and saves the session now and then.
    const auto end = juce::Time::getMillisecondCounter() + 3000;
    for (int i = 0; juce::Time::getMillisecondCounter() < end; ++i)
    {
        restore (processor, presets[i % 3]);
        if (i % 5 == 0)
            stateOf (processor);
        qorbworkbench::runMessageLoop (5);
    }
    // All four threads loop on this flag, so it has to be set before the joins. The joins also
    // make the plain struct of counts readable here.
    done = true;
    for (auto* t : { &audio, &automation1, &automation2, &meters })
        t->join();

    // Guards against passing without having exercised the audio thread.
    EXPECT_GT (audioBlocks.load(), 100);
    if (realtime::available())
    {
        EXPECT_EQ (counted.allocations, 0u);
        EXPECT_EQ (counted.frees, 0u);
        EXPECT_EQ (counted.locks, 0u);
    }
}

// After a preset load returns, the next block the audio thread starts uses all of it: no band
// keeps a drive of one preset with the mode of another.
TEST (Threads, PresetLoadsAreNeverTornAfterTheyComplete)
{
    TollvikAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 128);
    processor.prepareToPlay (48000.0, 128);
    // Both presets use oversampling choice 0, so loading one after the other changes band settings
    // without an oversampling switch.
    const juce::MemoryBlock presets[] = { presetState (0, 0), presetState (1, 0) };
    struct Expected { float drive[4], mix[4]; int mode[4]; };
    Expected expected[2];
    for (int v = 0; v < 2; ++v)
        for (int b = 0; b < 4; ++b)
        {
            // Drives and mixes are expected as fractions: band 2 of variant 1 has drive 60, mix 54
            // and mode 13, so 0.6, 0.54 and 13. They are compared with != below, so rearranging
            // this arithmetic could change the last bit and be counted as a mismatch.
            expected[v].drive[b] = (v == 0 ? 20.0f + 10.0f * (float) b : 90.0f - 15.0f * (float) b) / 100.0f;
            expected[v].mix[b] = (v == 0 ? 100.0f - 5.0f * (float) b : 40.0f + 7.0f * (float) b) / 100.0f;
            expected[v].mode[b] = v == 0 ? b : 19 - b * 3;
        }

    // loading is true while a restore runs. completed holds the index of the last finished load,
    // -1 before the first, and its parity tells which preset is in force.
    std::atomic<bool> loading { false }, done { false };
    std::atomic<int> completed { -1 }, checkedBlocks { 0 }, tornBlocks { 0 };
    std::thread audio ([&] {
        BrumeProcessorInspector inspect (processor.gearModule.engine);
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        while (! done.load())
        {
            buffer.clear();
            const auto before = completed.load();
            const auto loadingBefore = loading.load();
            processor.processBlock (buffer, midi);
            // Only blocks untouched by a load are judged. A load still running shows in loading;
            // one that started and finished around the block shows in completed. If load 5 runs
            // entirely inside a block that began with completed at 4, loading is false at both
            // reads, but 5 differs from 4 and the block is skipped.
            if (loadingBefore || loading.load() || before < 0 || completed.load() != before)
                continue;
            const auto& e = expected[before % 2];
            auto& left = inspect.processor (0);
            // The mix is read as its target because the current value may still be ramping. Each
            // mismatching band adds one, so a single block can add up to four.
            for (int b = 0; b < 4; ++b)
                if (left.saturators[b].driveAmount != e.drive[b] || left.saturators[b].mix.getTargetValue() != e.mix[b]
                    || left.modeOf (b) != e.mode[b]) // the mode it was given: it may still fade to it
                    ++tornBlocks;
            ++checkedBlocks;
        }
    });

    // At least 300 loads, and on a slow machine (a sanitizer's, a loaded one) as many more as it
    // takes for the blocks between them to be checked often enough.
    for (int i = 0; i < 300 || (checkedBlocks.load() < 100 && i < 5000); ++i)
    {
        // The order matters to the audio thread's check: loading goes up before the restore
        // touches anything, and completed is updated before loading goes down. Clearing loading
        // first would let a block be judged against the preset before this one.
        loading = true;
        restore (processor, presets[i % 2]);
        completed = i;
        loading = false;
        // Leaves a gap without loads in which whole blocks can run and be checked.
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }
    done = true;
    audio.join();
    EXPECT_GT (checkedBlocks.load(), 50);
    EXPECT_EQ (tornBlocks.load(), 0);
}
} // namespace

namespace
{
// One track of a session: its settings and its own signal.
struct Track
{
    // variant and os choose the settings through presetState; seed picks both the tone and the
    // noise of the track's signal.
    int variant, os;
    bool agc;
    int seed;
};

// Depends on nothing but its arguments, so calling it twice gives identical input for the run
// alone and the run together. The tone is 70 Hz for seed 1 and 280 Hz for seed 8, the same in both
// channels, while the added noise differs between them.
juce::AudioBuffer<float> trackSignal (int seed, int length)
{
    juce::Random rng (seed);
    juce::AudioBuffer<float> b (2, length);
    const auto hz = 40.0 + 30.0 * seed;
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 2; ++ch)
            b.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0)
                                    + 0.2f * (rng.nextFloat() - 0.5f));
    return b;
}

// agc is set after the restore, which would otherwise overwrite it, and preparation comes last so
// that it starts from the final settings. Both runs build their instances here and so begin alike.
std::unique_ptr<TollvikAudioProcessor> prepareTrack (const Track& t)
{
    auto p = std::make_unique<TollvikAudioProcessor>();
    restore (*p, presetState (t.variant, t.os));
    set (*p, "agc", t.agc ? 1.0f : 0.0f);
    p->setPlayConfigDetails (2, 2, 48000.0, 256);
    p->prepareToPlay (48000.0, 256);
    return p;
}

// Processes the given 256-sample stretch in place, so block 2 covers samples 512 to 767. The
// buffer must hold at least (block + 1) * 256 samples.
void processBlock (TollvikAudioProcessor& p, juce::AudioBuffer<float>& audio, int block)
{
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, block * 256, 256);
    p.processBlock (view, midi);
}
} // namespace

// A session: the host processes eight tracks' instances at once on a pool of four threads while
// other threads automate two of them and restore a third's project state. Every instance sounds
// exactly as it does processed alone, bit for bit, unless a change reached it mid-run.
TEST (Threads, ManyInstancesOnManyThreadsSoundAsEachDoesAlone)
{
    const Track tracks[] = {
        { 0, 0, true, 1 }, { 1, 1, true, 2 }, { 0, 2, false, 3 }, { 1, 0, false, 4 },
        { 0, 3, true, 5 }, { 1, 1, false, 6 }, { 0, 0, true, 7 }, { 1, 2, true, 8 },
    };
    constexpr int numTracks = (int) std::size (tracks), blocks = 60;
    constexpr int restored = 5, automatedA = 6, automatedB = 7; // the tracks that hear changes

    std::vector<juce::AudioBuffer<float>> alone, together;
    for (const auto& t : tracks)
    {
        // The reference run: one track after another on this thread, with nothing else touching
        // the instance.
        auto p = prepareTrack (t);
        auto audio = trackSignal (t.seed, blocks * 256);
        for (int b = 0; b < blocks; ++b)
            processBlock (*p, audio, b);
        alone.push_back (audio);
        together.push_back (trackSignal (t.seed, blocks * 256));
    }

    std::vector<std::unique_ptr<TollvikAudioProcessor>> instances;
    for (const auto& t : tracks)
        instances.push_back (prepareTrack (t));
    // Taken after prepareTrack, so it includes the agc setting, and loading it again later asks
    // for no change.
    const auto restoredState = stateOf (*instances[restored]);

    std::atomic<int> blocksDone { 0 };
    std::atomic<bool> go { false };
    std::vector<std::thread> pool;
    for (int worker = 0; worker < 4; ++worker)
        pool.emplace_back ([&, worker] {
            // Everyone spins until all threads exist, so that the work really overlaps.
            while (! go.load()) {}
            // Each worker takes its two tracks block by block, as a host's graph does.
            for (int b = 0; b < blocks; ++b)
                for (int t = worker; t < numTracks; t += 4)
                {
                    processBlock (*instances[(size_t) t], together[(size_t) t], b);
                    blocksDone.fetch_add (1);
                }
        });
    std::thread automation ([&] {
        while (! go.load()) {}
        juce::Random rng (9);
        // blocksDone ends at 8 * 60 = 480, which stops the automation along with the audio.
        while (blocksDone.load() < numTracks * blocks)
        {
            set (*instances[automatedA], "lowmiddrive", rng.nextFloat() * 100.0f);
            set (*instances[automatedB], "crossover2", 0.3f + 0.4f * rng.nextFloat());
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });
    std::thread projectLoad ([&] {
        while (! go.load()) {}
        // Waits for 240 of the 480 blocks, so the restore arrives while the tracks are being
        // processed.
        while (blocksDone.load() < numTracks * blocks / 2)
            std::this_thread::yield();
        restore (*instances[restored], restoredState); // the same project, loaded again
    });
    go = true;
    for (auto& t : pool)
        t.join();
    automation.join();
    projectLoad.join();

    for (int t = 0; t < numTracks; ++t)
    {
        SCOPED_TRACE (t);
        EXPECT_TRUE (cleanOutput (together[(size_t) t], blocks * 256));
        // Automation arrives at unpredictable moments, so these two have no fixed reference and
        // only need clean, audible output. The restored track is not exempt and goes through the
        // exact comparison.
        if (t == automatedA || t == automatedB)
        {
            EXPECT_GT (together[(size_t) t].getRMSLevel (0, 0, blocks * 256), 0.01f);
            continue;
        }
        // Unchanged settings (a restore of the same state included): the same output to the bit.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (0, std::memcmp (together[(size_t) t].getReadPointer (ch), alone[(size_t) t].getReadPointer (ch),
                                       (size_t) (blocks * 256) * sizeof (float)));
    }
}

// Hosts free an instance on their own thread. A state restored there hands its preset name to
// the message thread; when that hand-over is running as the instance goes, the instance must
// wait for it, never be freed under it. The hand-over is stretched: the name's value takes its
// time to be set.
TEST (Threads, AnInstanceFreedWhileItsPresetNameIsHandedOverWaitsForIt)
{
    struct SlowValue : juce::Value::ValueSource
    {
        juce::var getValue() const override { return current; }
        void setValue (const juce::var& v) override
        {
            // Raised before the sleep, so the host thread can begin the deletion while the value
            // is still being set; finished follows once the value is stored.
            entered = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
            current = v;
            finished = true;
        }
        juce::var current;
        std::atomic<bool> entered { false }, finished { false };
    };
    auto* slow = new SlowValue();
    // Value sources are reference counted, so this also keeps the raw pointer usable after the
    // processor has been deleted.
    const juce::Value keeper (slow); // keeps the source beyond the instance

    TollvikAudioProcessor source;
    source.presetName = "/presets/Handed Over.preset";
    const auto state = stateOf (source);

    auto* processor = new TollvikAudioProcessor();
    // Makes presetName share the slow source, so that setting the name ends up in
    // SlowValue::setValue.
    processor->presetName.referTo (keeper);
    // The thread is joined at once, yet the name is not expected to arrive before the loop below
    // runs messages on this thread.
    std::thread ([&] { restore (*processor, state); }).join(); // a host thread: the name is handed over

    std::atomic<bool> freed { false }, handOverDoneWhenFreed { false }, givenUp { false };
    std::thread host ([&] {
        while (! slow->entered && ! givenUp)
            std::this_thread::yield();
        delete processor;
        // Read straight after the deletion: it is true only if the destructor returned after
        // setValue had completed its 200 ms.
        handOverDoneWhenFreed = slow->finished.load();
        freed = true;
    });
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (! freed)
    {
        // This thread has to keep pumping, because the hand-over runs in its message loop while
        // the host thread is deleting the instance.
        qorbworkbench::runMessageLoop (5);
        // If the name has not begun to arrive after 10 s, the host thread stops waiting for it and
        // deletes the instance anyway, so the test fails on the checks below instead of waiting
        // for the name forever.
        givenUp = juce::Time::getMillisecondCounter() > deadline;
    }
    host.join();
    EXPECT_TRUE (slow->entered.load()) << "the name was never handed over";
    EXPECT_TRUE (handOverDoneWhenFreed.load()) << "the instance was freed while its name was being handed over";
    EXPECT_EQ (keeper.toString(), "/presets/Handed Over.preset");
}
