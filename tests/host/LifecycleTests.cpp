// The edges of a plug-in's life as hosts meet them: exiting with instances alive, unloading and
// reloading the library, a transport restart, latency read by a headless host, a session
// restored before it plays, offline exports, blocks longer than announced.
#include <gtest/gtest.h>

#include "../support/ParameterTable.h"
#include "PluginHost.h"
#include "Settings.h"
#include "StateWith.h"
#include "support/ToolFixture.h"
#include "support/Bundles.h"
#include "support/TestAudio.h"

#include <cmath>
#include <cstring>
#include <set>

namespace
{
const auto& lv2Bundle = qorbtest::lv2Bundle();
const auto& vst3Bundle = qorbtest::vst3Bundle();

/** Runs a probe through a shell that reports how it ended: a crash shows as its signal's status
    (139 for a segmentation fault), which a plain exit code would hide. */
juce::String runProbe (const juce::StringArray& args)
{
    juce::StringArray command { "/bin/sh", "-c", "\"$0\" \"$@\" 2>&1; echo \"status $?\"" };
    command.addArray (args);
    juce::ChildProcess probe;
    if (! probe.start (command))
        return "could not start " + args[0];
    const auto output = probe.readAllProcessOutput();
    probe.waitForProcessToFinish (120000);
    return output;
}

/** The number after `key` in a probe's output line. */
double figure (const juce::String& output, const juce::String& key)
{
    const auto at = output.indexOf (key + " ");
    return at < 0 ? std::nan ("") : output.substring (at + key.length() + 1).getDoubleValue();
}

juce::AudioBuffer<float> program (int length, int seed)
{
    return qorbtest::program (2, length, { 0.4f, 0.009, 0.2f, seed });
}

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (int block, bool offline)
{
    juce::String error;
    auto plugin = qorbhost::loadPlugin (vst3Bundle, 48000.0, block, error);
    EXPECT_NE (plugin, nullptr) << error;
    if (plugin == nullptr)
        return plugin;
    plugin->setNonRealtime (offline);
    plugin->setPlayConfigDetails (2, 2, 48000.0, block);
    plugin->prepareToPlay (48000.0, block);
    return plugin;
}

juce::AudioProcessorParameter* vst3Parameter (juce::AudioPluginInstance& plugin, const char* id)
{
    for (int i = 0; i < (int) std::size (expectedParameters); ++i)
        if (juce::String (expectedParameters[i].id) == id)
            return plugin.getParameters()[i];
    return nullptr;
}

void release (juce::AudioPluginInstance& plugin)
{
    plugin.releaseResources();
    // The framework's VST3 host posts latency notices holding a raw pointer to itself.
    qorbhost::pumpMessages (50);
}
} // namespace

// Scanners and hosts return from main with plug-ins loaded. The process-wide objects the
// instances' threads use must outlive them, so such a host ends with its own status.
TEST (Lifecycle, HostsThatExitWithInstancesAliveEndCleanly)
{
    const struct
    {
        const char* name;
        juce::StringArray args;
    } hosts[] = {
        { "lilv host", { QORB_LV2_PROBE, "exit-alive", lv2Bundle.getFullPathName(), "6" } },
        { "host linking the plug-in's code", { QORB_EXIT_PROBE, "6" } },
    };
    for (const auto& host : hosts)
        for (int run = 0; run < 4; ++run)
        {
            const auto output = runProbe (host.args);
            EXPECT_TRUE (output.contains ("returning with 6 instances alive")) << host.name << ": " << output;
            EXPECT_TRUE (output.contains ("status 0")) << host.name << ", run " << run << ": " << output;
        }
}

// A host frees every instance, the library is unloaded, and it is loaded and played again.
TEST (Lifecycle, LibraryUnloadedAndReloadedPlaysAgain)
{
    const auto output = runProbe ({ QORB_LV2_PROBE, "reload", lv2Bundle.getFullPathName(), "3" });
    EXPECT_TRUE (output.contains ("cycle 2 done")) << output;
    EXPECT_TRUE (output.contains ("status 0")) << output;
}

// A host frees instances on its own thread while the plug-in's message thread runs their timers
// (each parameter tree catching up with automation every 20 ms): none may be freed under a
// running one. 300 instances freed at any moment of those timers; in the address-sanitizer
// build a single slip ends the probe (before the mend it did within the first 300 every time).
TEST (Lifecycle, Lv2InstancesFreedWhileTheirTimersRunEndCleanly)
{
    const auto output = runProbe ({ QORB_LV2_PROBE, "free-busy", lv2Bundle.getFullPathName(), "300" });
    EXPECT_TRUE (output.contains ("freed 300 busy instances")) << output;
    EXPECT_TRUE (output.contains ("status 0")) << output;
}

// With one instance's editor open, the host's UI thread runs the plug-in's messages in its idle
// calls. A host that frees another instance on its engine thread while the UI thread waits for
// that thread (no idle call meanwhile) must get its thread back.
TEST (Lifecycle, Lv2InstanceFreedBesideAnOpenEditorWhileTheUiThreadWaits)
{
    const auto output = runProbe ({ QORB_LV2_PROBE, "free-beside-editor", lv2Bundle.getFullPathName() });
    if (output.contains ("no display"))
        GTEST_SKIP() << "no X display";
    EXPECT_TRUE (output.contains ("freed")) << output;
    EXPECT_FALSE (output.contains ("stuck")) << output;
    EXPECT_TRUE (output.contains ("status 0")) << output;
}

// An export with the editor open at twice its size: the engine plays as fast as it can with a
// fader automated in every block, so the plug-in's messages never run out. Each of the host's
// idle calls still returns (the probe's watchdog says "stuck" after a minute in one).
TEST (Lifecycle, Lv2IdleCallsReturnWhileAnExportFeedsALargeEditor)
{
    const auto output = runProbe ({ QORB_LV2_PROBE, "slow-editor", lv2Bundle.getFullPathName(), "1668", "1224" });
    if (output.contains ("no display"))
        GTEST_SKIP() << "no X display";
    EXPECT_FALSE (output.contains ("stuck")) << output;
    EXPECT_TRUE (output.contains ("longest idle")) << output;
    EXPECT_TRUE (output.contains ("status 0")) << output;
}

// A transport restart (deactivate, activate) starts from silence: nothing of the audio before
// it rings on, not even in the oversampler's stages.
TEST (Lifecycle, Lv2RestartStartsFromSilence)
{
    const auto output = runProbe ({ QORB_LV2_PROBE, "restart", lv2Bundle.getFullPathName() });
    ASSERT_TRUE (output.contains ("status 0")) << output;
    EXPECT_EQ (figure (output, "peak"), 0.0) << output;
}

// A headless host gives the message thread no time: the latency port must follow the audio's
// own delay in the same run(), not a timer.
TEST (Lifecycle, Lv2LatencyPortFollowsTheAudioInTheSameRun)
{
    const auto output = runProbe ({ QORB_LV2_PROBE, "latency", lv2Bundle.getFullPathName() });
    ASSERT_TRUE (output.contains ("status 0")) << output;
    EXPECT_GT (figure (output, "delay"), 60.0) << output;
    EXPECT_EQ (figure (output, "reported"), figure (output, "delay")) << output;
}

// A session restored before activation starts at its own oversampling: its latency reported
// from the first block, and no switch fade dipping the level.
TEST_F (ToolFixture, Lv2SessionRestoredBeforeActivationStartsAtItsOwnChoice)
{
    const auto state = stateWith ({ { "os", 2.0f }, { "agc", 0.0f }, { "bassdrive", 40.0f } });
    const auto file = folder.getChildFile ("state.txt");
    ASSERT_TRUE (file.replaceWithText (state.toBase64Encoding()));
    const auto output = runProbe ({ QORB_LV2_PROBE, "restore", lv2Bundle.getFullPathName(), file.getFullPathName() });
    ASSERT_TRUE (output.contains ("status 0")) << output;
    EXPECT_EQ (figure (output, "latency"), 67.0) << output;
    EXPECT_LT (figure (output, "highest") - figure (output, "lowest"), 1.0) << output;
}

// run() makes no heap call as blocks grow up to the host's maximum.
TEST (Lifecycle, Lv2RunAllocatesNothingAsBlocksGrow)
{
    const auto output = runProbe ({ QORB_LV2_PROBE, "allocations", lv2Bundle.getFullPathName() });
    ASSERT_TRUE (output.contains ("status 0")) << output;
    if (output.contains ("not counted"))
        GTEST_SKIP() << "heap calls are not counted under a sanitizer";
    EXPECT_EQ (figure (output, "allocations"), 0.0) << output;
    EXPECT_EQ (figure (output, "frees"), 0.0) << output;
}

// An export (freeWheeling on) of the same automation gives the same file every time, and its
// level after every drive steps to 100 settles within the compensation's ramp.
TEST (Lifecycle, Lv2OfflineExportsAreIdenticalAndSettleAtOnce)
{
    juce::String first;
    for (int run = 0; run < 3; ++run)
    {
        const auto output = runProbe ({ QORB_LV2_PROBE, "render", lv2Bundle.getFullPathName(), "offline" });
        ASSERT_TRUE (output.contains ("status 0")) << output;
        const auto hash = output.fromFirstOccurrenceOf ("hash ", false, false).upToFirstOccurrenceOf (" ", false, false);
        if (run == 0)
            first = hash;
        EXPECT_EQ (hash, first) << "run " << run;
        EXPECT_NEAR (figure (output, "early"), figure (output, "settled"), 1.0) << output;
    }
}

// The same through the VST3 in offline processing, automation arriving inside process().
TEST (Lifecycle, Vst3OfflineExportsAreIdenticalAndSettleAtOnce)
{
    constexpr int block = 512, before = 60, after = 120;
    std::vector<juce::AudioBuffer<float>> renders;
    for (int run = 0; run < 3; ++run)
    {
        auto plugin = loadVst3 (block, true);
        ASSERT_NE (plugin, nullptr);
        juce::MidiBuffer midi;
        auto audio = program (block * (before + after), 3);
        for (int b = 0; b < before + after; ++b)
        {
            if (b == 0 || b == before)
                for (const auto* id : { "bassdrive", "lowmiddrive", "highmiddrive", "trebledrive" })
                    vst3Parameter (*plugin, id)->setValue (b == 0 ? 0.0f : 1.0f);
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, b * block, block);
            plugin->processBlock (view, midi);
        }
        release (*plugin);

        const auto level = [&] (int fromBlock, int blocks) {
            double e = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = fromBlock * block; i < (fromBlock + blocks) * block; ++i)
                    e += (double) audio.getSample (ch, i) * audio.getSample (ch, i);
            return 10.0 * std::log10 (e / (2.0 * blocks * block));
        };
        EXPECT_NEAR (level (before + 2, 6), level (before + 60, 6), 1.0) << "run " << run;
        renders.push_back (std::move (audio));
    }
    for (int run = 1; run < 3; ++run)
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (0, std::memcmp (renders[0].getReadPointer (ch), renders[(size_t) run].getReadPointer (ch),
                                       (size_t) renders[0].getNumSamples() * sizeof (float)))
                << "run " << run << ", channel " << ch;
}

// A host prepared for 64 samples then sends 128 or 1000 at once: the wrapper works through them
// in prepared-size pieces, as if they had come 64 at a time, and writes nowhere else.
TEST (Lifecycle, Vst3BlocksLongerThanPreparedAreProcessedInPreparedPieces)
{
    constexpr int prepared = 64;
    const auto state = stateWith ({ { "agc", 0.0f }, { "bassdrive", 70.0f }, { "os", 1.0f } });
    for (const auto longBlock : { 128, 1000 })
    {
        SCOPED_TRACE (longBlock);
        juce::AudioBuffer<float> outputs[2];
        for (const auto size : { prepared, longBlock })
        {
            auto plugin = loadVst3 (prepared, false);
            ASSERT_NE (plugin, nullptr);
            qorbhost::restoreRawState (*plugin, state);
            juce::MidiBuffer midi;
            juce::AudioBuffer<float> silence (2, prepared);
            for (int i = 0; i < 40; ++i)
            {
                silence.clear();
                plugin->processBlock (silence, midi);
                qorbhost::pumpMessages (2);
            }
            // The reference gets the same pieces one by one, as a host that keeps its word.
            auto audio = program (4000, 9);
            for (int start = 0; start < audio.getNumSamples(); start += longBlock)
            {
                const auto length = std::min (longBlock, audio.getNumSamples() - start);
                for (int piece = 0; piece < length; piece += size)
                {
                    juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start + piece, std::min (size, length - piece));
                    plugin->processBlock (view, midi);
                }
            }
            release (*plugin);
            outputs[size == prepared ? 0 : 1] = std::move (audio);
        }
        ASSERT_GT (outputs[0].getRMSLevel (0, 0, 4000), 0.01f);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (0, std::memcmp (outputs[0].getReadPointer (ch), outputs[1].getReadPointer (ch), 4000 * sizeof (float)))
                << "channel " << ch;
    }
}

// A host restores a damaged state text (a session file, a shared preset): the byte count it
// claims may be negative, beyond memory or beyond the characters, the text cut short or too
// long. Each is refused and the plug-in keeps its settings and plays on, through lilv's state
// API and through a preset bundle, with the address space limited as on a busy machine.
TEST (Lifecycle, Lv2DamagedStateTextsAreRefusedAndTheSettingsKept)
{
    auto folder = juce::File::createTempFile ("damaged-states");
    ASSERT_TRUE (folder.createDirectory());
    // Sanitizer runtimes reserve terabytes of address space: no limit there.
    const juce::String limit = QORB_INSTRUMENTED_BUILD ? "0" : "2048";
    const auto output = runProbe ({ QORB_LV2_PROBE, "damaged-states", lv2Bundle.getFullPathName(), folder.getFullPathName(), limit });
    folder.deleteRecursively();

    ASSERT_TRUE (output.contains ("status 0")) << output;
    const auto lines = juce::StringArray::fromLines (output);
    int texts = 0;
    for (const auto& line : lines)
    {
        if (! line.startsWith ("text "))
            continue;
        ++texts;
        EXPECT_TRUE (line.contains ("lilv state read")) << line; // the door was really tried
        EXPECT_TRUE (line.contains ("preset read")) << line;
        EXPECT_TRUE (line.endsWith ("kept")) << line;
    }
    EXPECT_EQ (texts, 9) << output;
    EXPECT_TRUE (output.contains ("good text restored")) << output;
}

// The same through a bare VST3 host's IComponent::setState: a state cut short, damaged sizes in
// the wrapper's trailer, a stream claiming more than it holds, our root with no parameters or a
// count of billions, and the wrapper's own private data with such a count or a value of 2 GB
// (which cannot be allocated under the limit). Each is refused, the settings and the sound kept.
TEST (Lifecycle, Vst3DamagedStatesAreRefusedAndTheSettingsKept)
{
    const juce::String limit = QORB_INSTRUMENTED_BUILD ? "0" : "2048";
    const auto output = runProbe ({ QORB_VST3_PROBE, "damaged-states", vst3Bundle.getFullPathName(), limit });

    ASSERT_TRUE (output.contains ("status 0")) << output;
    int states = 0;
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        if (! line.startsWith ("state "))
            continue;
        ++states;
        EXPECT_TRUE (line.endsWith ("kept")) << line;
    }
    EXPECT_EQ (states, 10) << output;
    EXPECT_TRUE (output.contains ("good state restored")) << output;
}

// An export with every parameter, solos and mutes included, set anew before every block: five
// renders are the same, at the rates and block sizes hosts use, through both formats. (Every
// heard band silent is among what the automation reaches: the gain there must come from the
// settings, not from whatever the calibration thread measured last.)
TEST (Lifecycle, OfflineExportsWithEveryParameterAutomatedAreIdentical)
{
    struct Case
    {
        double rate;
        int block, samples;
    };
    const Case cases[] = { { 48000.0, 64, 24000 }, { 44100.0, 7, 4410 }, { 48000.0, 1, 2400 }, { 192000.0, 512, 49152 } };
    constexpr int runs = 5;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, blocks of " + juce::String (c.block));

        std::set<juce::String> lv2;
        for (int run = 0; run < runs; ++run)
        {
            const auto output = runProbe ({ QORB_LV2_PROBE, "automated", lv2Bundle.getFullPathName(), juce::String (c.rate),
                                            juce::String (c.block), juce::String (c.samples), "11" });
            ASSERT_TRUE (output.contains ("status 0")) << output;
            lv2.insert (output.fromFirstOccurrenceOf ("hash ", false, false).upToFirstOccurrenceOf ("\n", false, false));
        }
        EXPECT_EQ (lv2.size(), 1u) << "LV2: " << lv2.size() << " different renders in " << runs;

        std::set<juce::uint64> vst3;
        for (int run = 0; run < runs; ++run)
        {
            juce::String error;
            auto plugin = qorbhost::loadPlugin (vst3Bundle, c.rate, c.block, error);
            ASSERT_NE (plugin, nullptr) << error;
            plugin->setNonRealtime (true);
            plugin->setPlayConfigDetails (2, 2, c.rate, c.block);
            plugin->prepareToPlay (c.rate, c.block);

            juce::Random random (11);
            juce::MidiBuffer midi;
            juce::AudioBuffer<float> audio (2, c.block);
            juce::uint64 hash = 1469598103934665603ull;
            for (int start = 0; start < c.samples; start += c.block)
            {
                // As automation arrives: inside the block's processing, every parameter.
                for (int i = 0; i < (int) std::size (expectedParameters); ++i)
                {
                    auto* p = plugin->getParameters()[i];
                    const auto steps = p->getNumSteps();
                    p->setValue (steps > 1 && steps <= 100 ? (float) random.nextInt (steps) / (float) (steps - 1) : random.nextFloat());
                }
                for (int i = 0; i < c.block; ++i)
                {
                    const auto t = (double) (start + i) / c.rate;
                    audio.setSample (0, i, (float) (0.4 * std::sin (2.0 * M_PI * 110.0 * t) + 0.2 * std::sin (2.0 * M_PI * 2300.0 * t)));
                    audio.setSample (1, i, (float) (0.4 * std::sin (2.0 * M_PI * 165.0 * t) + 0.1 * std::sin (2.0 * M_PI * 7000.0 * t)));
                }
                plugin->processBlock (audio, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < c.block; ++i)
                    {
                        const auto v = audio.getSample (ch, i);
                        juce::uint32 bits;
                        std::memcpy (&bits, &v, 4);
                        hash = (hash ^ bits) * 1099511628211ull;
                    }
            }
            release (*plugin);
            vst3.insert (hash);
        }
        EXPECT_EQ (vst3.size(), 1u) << "VST3: " << vst3.size() << " different renders in " << runs;
    }
}
