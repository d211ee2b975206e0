// The built QORB.lv2 loaded through the framework's LV2 hosting, beside the VST3 of the same build.
#include <gtest/gtest.h>

#include "../support/ParameterTable.h"
#include "PluginHost.h"
#include "Settings.h"
#include "StateWith.h"
#include "dsp/FrequencyAxis.h"
#include "support/ToolFixture.h"
#include "support/Bundles.h"
#include "support/TestAudio.h"

#include <cmath>
#include <map>

namespace
{
const auto& lv2Bundle = qorbtest::lv2Bundle();
const auto& vst3Bundle = qorbtest::vst3Bundle();

std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, juce::PluginDescription* description = nullptr)
{
    juce::String error;
    auto plugin = qorbhost::loadPlugin (bundle, 48000.0, 512, error, description);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

juce::ValueTree treeOf (const juce::MemoryBlock& raw)
{
    return juce::ValueTree::readFromData (raw.getData(), raw.getSize());
}

// Every parameter value a plug-in's own state holds, by identifier.
std::map<juce::String, float> settingsOf (juce::AudioPluginInstance& plugin)
{
    std::map<juce::String, float> values;
    for (const auto& child : treeOf (qorbhost::rawState (plugin)))
        values[child.getProperty ("id").toString()] = (float) child.getProperty ("value");
    return values;
}

std::vector<float> hostValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> v;
    for (auto* p : plugin.getParameters())
        v.push_back (p->getValue());
    return v;
}

juce::MemoryBlock randomState (juce::Random& rng)
{
    Settings settings;
    auto state = settings.defaultState();
    for (const auto& e : expectedParameters)
    {
        auto value = e.minimum + rng.nextFloat() * (e.maximum - e.minimum);
        Settings::store (state, e.id, e.isInt ? std::round (value) : value);
    }
    return Settings::writeState (state);
}

// The framework's LV2 client prepares the processor when the host instantiates it, so a project's
// state always arrives at a prepared plug-in; the VST3 is given the same order here.
juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state,
                                 const juce::AudioBuffer<float>& input, int block)
{
    const auto channels = input.getNumChannels();
    plugin.setPlayConfigDetails (channels, channels, 48000.0, block);
    plugin.prepareToPlay (48000.0, block);
    qorbhost::restoreRawState (plugin, state);
    juce::MidiBuffer midi;
    // A change of oversampling fades over a few blocks and is timed by the host's own calls;
    // the settled output is what must match.
    juce::AudioBuffer<float> silence (channels, block);
    for (int i = 0; i < 20; ++i)
    {
        silence.clear();
        plugin.processBlock (silence, midi);
        qorbhost::pumpMessages (5);
    }
    auto output = input;
    for (int start = 0; start < output.getNumSamples(); start += block)
    {
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), channels, start,
                                       std::min (block, output.getNumSamples() - start));
        plugin.processBlock (view, midi);
    }
    plugin.releaseResources();
    // The framework's VST3 host posts latency notices holding a raw pointer to itself: they
    // must run before the instance goes, as a DAW's message loop runs them.
    qorbhost::pumpMessages (100);
    return output;
}

juce::AudioBuffer<float> program (int channels, int length)
{
    return qorbtest::program (channels, length, { 0.6f, 0.013, 0.3f, 31 });
}

TEST (Lv2Plugin, HostFindsItUnderItsOwnUriWithTheSameBusesAndParameters)
{
    juce::PluginDescription description;
    auto plugin = load (lv2Bundle, &description);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (description.pluginFormatName, "LV2");
    EXPECT_EQ (description.fileOrIdentifier, qorbtest::lv2Uri);
    EXPECT_EQ (description.name, "QORB");
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);

    // An LV2 has a fixed set of audio ports: stereo, which hosts also use for mono tracks.
    for (const auto& [layout, accepted] : { std::pair { juce::AudioChannelSet::stereo(), true },
                                            std::pair { juce::AudioChannelSet::create5point1(), false } })
    {
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (layout);
        buses.outputBuses.add (layout);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (buses), accepted) << layout.getDescription();
    }

    // The host names LV2 parameters after their URI: the plug-in's, a colon and the identifier.
    std::map<juce::String, juce::AudioProcessorParameter*> byId;
    for (auto* p : plugin->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            byId[hosted->getParameterID()] = p;

    for (const auto& e : expectedParameters)
    {
        SCOPED_TRACE (e.id);
        auto* p = byId["des:" + juce::String (qorbtest::lv2Uri) + ":" + e.id];
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (100), juce::String (e.name));
        // LV2 parameters are in their own units; the host maps them linearly onto 0..1.
        EXPECT_NEAR (p->getDefaultValue(), (e.defaultValue - e.minimum) / (e.maximum - e.minimum), 1e-6f);
        EXPECT_EQ (p->isDiscrete(), e.isInt);
        if (! e.isInt)
            continue;

        const auto steps = (int) (e.maximum - e.minimum) + 1;
        EXPECT_EQ (p->getNumSteps(), steps);
        EXPECT_EQ (p->isBoolean(), steps == 2);
        if (steps == 2)
        {
            // Hosts draw toggles their own way ("Off" / "On" here).
            EXPECT_NE (p->getText (0.0f, 64), p->getText (1.0f, 64));
            continue;
        }
        // Each label sits on its own step: choosing it in the host's list selects that value.
        for (int v = 0; v < steps; ++v)
        {
            const auto normalised = (float) v / (float) (steps - 1);
            EXPECT_EQ (p->getText (normalised, 64), juce::String (expectedValueText (e.id, v)));
            EXPECT_FLOAT_EQ (p->getValueForText (juce::String (expectedValueText (e.id, v))), normalised);
        }
    }
}

TEST (Lv2Plugin, DiscreteParametersReachTheVst3HostWithStepsAndLabels)
{
    auto plugin = load (vst3Bundle);
    ASSERT_NE (plugin, nullptr);
    for (int i = 0; i < (int) std::size (expectedParameters); ++i)
    {
        const auto& e = expectedParameters[i];
        SCOPED_TRACE (e.id);
        auto* p = plugin->getParameters()[i];
        EXPECT_EQ (p->isDiscrete(), e.isInt);
        if (! e.isInt)
            continue;
        const auto steps = (int) (e.maximum - e.minimum) + 1;
        EXPECT_EQ (p->getNumSteps(), steps);
        for (int v = 0; v < steps; ++v)
            EXPECT_EQ (p->getText ((float) v / (float) (steps - 1), 64), juce::String (expectedValueText (e.id, v)));
    }
}

TEST (Lv2Plugin, StateTravelsBetweenTheFormatsBothWays)
{
    juce::Random rng (8);
    auto lv2 = load (lv2Bundle);
    auto vst3 = load (vst3Bundle);
    ASSERT_TRUE (lv2 != nullptr && vst3 != nullptr);

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        // A project saved with the LV2 and opened through a fresh LV2 instance.
        const auto settings = randomState (rng);
        qorbhost::restoreRawState (*lv2, settings);
        const auto expected = settingsOf (*lv2);
        ASSERT_EQ (expected.size(), std::size (expectedParameters));
        juce::MemoryBlock project;
        lv2->getStateInformation (project);
        auto reopened = load (lv2Bundle);
        reopened->setStateInformation (project.getData(), (int) project.getSize());
        EXPECT_EQ (settingsOf (*reopened), expected);
        EXPECT_EQ (hostValues (*reopened), hostValues (*lv2));

        // The LV2's state into the VST3, and the VST3's back into the LV2.
        qorbhost::restoreRawState (*vst3, qorbhost::rawState (*lv2));
        EXPECT_EQ (settingsOf (*vst3), expected);

        const auto other = randomState (rng);
        qorbhost::restoreRawState (*vst3, other);
        const auto fromVst3 = settingsOf (*vst3);
        juce::MemoryBlock plain; // the tree alone, without the VST3 wrapper's trailer
        {
            juce::MemoryOutputStream stream (plain, false);
            treeOf (qorbhost::rawState (*vst3)).writeToStream (stream);
        }
        qorbhost::restoreRawState (*lv2, plain);
        EXPECT_EQ (settingsOf (*lv2), fromVst3);
        EXPECT_NE (fromVst3, expected);
    }
}

TEST (Lv2Plugin, MissingEmptyOrDamagedStateLeavesTheSettings)
{
    auto plugin = load (lv2Bundle);
    ASSERT_NE (plugin, nullptr);
    juce::Random rng (4);
    const auto settings = randomState (rng);
    qorbhost::restoreRawState (*plugin, settings);
    const auto before = settingsOf (*plugin);
    const auto beforeHost = hostValues (*plugin);

    juce::MemoryBlock project;
    plugin->getStateInformation (project);
    const auto text = project.toString();
    const auto key = juce::String (qorbtest::lv2Uri) + ":StateString>";
    ASSERT_TRUE (text.contains (key)) << text;

    juce::MemoryBlock noise (300);
    rng.fillBitsRandomly (noise.getData(), noise.getSize());
    const juce::MemoryBlock half (settings.getData(), settings.getSize() / 2);

    struct Case
    {
        const char* what;
        juce::String hostState;
    };
    const auto withStateString = [&] (const juce::String& value) {
        const auto open = text.indexOf (text.indexOf (key), "\"");
        const auto close = text.indexOf (open + 1, "\"");
        return text.replaceSection (open + 1, close - open - 1, value);
    };
    const Case cases[] = {
        { "no state at all", "" },
        { "a state without the plug-in's string", text.replace (key, juce::String (qorbtest::lv2Uri) + ":Other>") },
        { "an empty state string", withStateString ("") },
        { "a string that is no encoding", withStateString ("not base64 at all") },
        { "random bytes", withStateString (noise.toBase64Encoding()) },
        { "a truncated state", withStateString (half.toBase64Encoding()) },
        { "not text", juce::String ("\x01\x02 garbage <<<") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        plugin->setStateInformation (c.hostState.toRawUTF8(), (int) c.hostState.getNumBytesAsUTF8());
        EXPECT_EQ (settingsOf (*plugin), before);
        EXPECT_EQ (hostValues (*plugin), beforeHost);
    }
}

// Same settings, same input: the two formats wrap one processor, so their output is identical,
// and each reports the same latency for every oversampling choice. The compensation is on: its
// gain depends on the settings alone, not on whether they arrived before or after preparation.
TEST (Lv2Plugin, RendersBitForBitLikeTheVst3WithTheSameLatency)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock state;
        int channels;
    };
    const Case cases[] = {
        { "defaults", stateWith ({}), 2 },
        { "driven bands, 1x", stateWith ({ { "bassdrive", 60 }, { "lowmiddrive", 35 }, { "highmiddrive", 80 },
                                           { "trebledrive", 20 }, { "mode1", 1 }, { "mode2", 11 }, { "mode3", 16 },
                                           { "mode4", 19 }, { "hardness", 2 } }), 2 },
        { "driven bands, 4x", stateWith ({ { "bassdrive", 45 }, { "highmiddrive", 70 }, { "mode2", 8 },
                                           { "treblemix", 40 }, { "os", 2 }, { "input", 6 } }), 2 },
        { "4x, a soloed band", stateWith ({ { "lowmiddrive", 90 }, { "slowmids", 1 }, { "os", 2 }, { "mode2", 15 } }), 2 },
    };
    const auto input = program (2, 48000);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::AudioBuffer<float> in (c.channels, input.getNumSamples());
        for (int ch = 0; ch < c.channels; ++ch)
            in.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());

        auto lv2 = load (lv2Bundle);
        auto vst3 = load (vst3Bundle);
        ASSERT_TRUE (lv2 != nullptr && vst3 != nullptr);
        const auto a = render (*lv2, c.state, in, 512);
        const auto b = render (*vst3, c.state, in, 512);
        EXPECT_GT (a.getMagnitude (0, a.getNumSamples()), 0.01f);
        int differing = 0, first = -1;
        float worst = 0;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
            {
                differing += a.getSample (ch, i) != b.getSample (ch, i);
                if (first < 0 && a.getSample (ch, i) != b.getSample (ch, i)) first = i;
                worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
            }
        EXPECT_EQ (worst, 0.0f) << "first difference at sample " << first;
        EXPECT_EQ (differing, 0);
    }

    // The delay each format reports after a change of oversampling while running.
    auto lv2 = load (lv2Bundle);
    auto vst3 = load (vst3Bundle);
    ASSERT_TRUE (lv2 != nullptr && vst3 != nullptr);
    std::vector<int> lv2Latency, vst3Latency;
    for (auto* plugin : { lv2.get(), vst3.get() })
    {
        plugin->setPlayConfigDetails (2, 2, 48000.0, 512);
        plugin->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int os = 0; os <= 4; ++os)
        {
            qorbhost::restoreRawState (*plugin, stateWith ({ { "os", (float) os } }));
            // The switch waits for a short fade; the new delay reaches the host from the
            // message thread, and an LV2 host reads it from the latency port after a run.
            for (int round = 0; round < 100; ++round)
            {
                buffer.clear();
                plugin->processBlock (buffer, midi);
                qorbhost::pumpMessages (4);
            }
            (plugin == lv2.get() ? lv2Latency : vst3Latency).push_back (plugin->getLatencySamples());
        }
        plugin->releaseResources();
        qorbhost::pumpMessages (100);
    }
    EXPECT_EQ (lv2Latency, vst3Latency);
    EXPECT_EQ (lv2Latency.front(), 0);
    for (size_t i = 1; i < lv2Latency.size(); ++i)
        EXPECT_GT (lv2Latency[i], lv2Latency[i - 1]);
}
} // namespace

namespace
{
// qorb-lv2-render, the host built on lilv: an outside LV2 host, not the framework's.
struct LilvHost : ToolFixture
{
    juce::File writeInput (const juce::AudioBuffer<float>& audio)
    {
        auto file = folder.getChildFile ("in.wav");
        EXPECT_TRUE (qorbtest::writeAudio (file, audio, 48000.0, 32));
        return file;
    }
};

TEST_F (LilvHost, FindsTheBundleUnderItsHttpsUriWithLabelledSelectorsAndTheFactoryBank)
{
    const auto listed = runTool ({ QORB_LV2_TOOL, "--bundle", lv2Bundle.getFullPathName(), "--list" });
    ASSERT_EQ (listed.exitCode, 0u) << listed.output;
    // Absolute, the product's own: not the bare product name hosts would resolve against the bundle.
    EXPECT_TRUE (listed.output.contains (juce::String ("URI:        ") + qorbtest::lv2Uri + "\n")) << listed.output;
    EXPECT_TRUE (listed.output.contains ("Name:       QORB\n"));
    EXPECT_TRUE (listed.output.contains ("Parameters: " + juce::String (std::size (expectedParameters)) + "\n"));
    // The factory bank, not the wrappers' empty program.
    EXPECT_TRUE (listed.output.contains ("Preset:     \"Drum Smash\""));
    EXPECT_FALSE (listed.output.contains ("Preset:     \"Default\""));
    // Each label is offered at the value that selects it.
    EXPECT_TRUE (listed.output.contains ("Dirty Tube = 9; Transistor = 10"));
    EXPECT_TRUE (listed.output.contains ("[Off = 0; 2x = 1; 4x = 2; 8x = 3; 16x = 4]"));
    EXPECT_TRUE (listed.output.contains ("input \"Input\" -64 .. 24 default 0"));

    for (const auto& bad : { juce::StringArray { "--bundle", "/nonexistent/QORB.lv2", "--list" },
                             juce::StringArray { "--bundle", lv2Bundle.getFullPathName(), "--set", "drive=3", "a.wav", "b.wav" } })
    {
        auto args = bad;
        args.insert (0, QORB_LV2_TOOL);
        const auto result = runTool (args);
        EXPECT_NE (result.exitCode, 0u) << args.joinIntoString (" ");
    }
}

// Settings sent as patch:Set while running, then a file: the same audio as qorb-render through
// the VST3, where the settings arrive as a project state before playback, the compensation
// gain included (it depends on the settings alone). A mode that makes DC
// from silence (its DC blocker settles during the LV2 host's pre-roll but starts cleared in a
// freshly prepared VST3) may differ by float rounding for the first few milliseconds.
TEST_F (LilvHost, RendersWhatTheVst3RendersForTheSameSettings)
{
    const std::vector<juce::StringArray> cases = {
        {},
        { "bassdrive=60", "lowmiddrive=40", "hardness=1", "os=4x" },
        { "mode2=Dirty Tube", "highmiddrive=70", "crossover2=0.4", "output=-3", "os=2x" },
        { "mode1=Limiter B", "bassdrive=80", "sbass=1", "input=6", "os=8x" },
        { "mode3=Crusher", "mode4=Digi B", "trebledrive=55", "mtreble=1", "ontreble=0", "hardness=2" },
    };
    const auto input = qorbtest::program (2, 48000 * 2, { 0.5f, 0.011, 0.25f, 3 });
    const auto in = writeInput (input);

    for (const auto& sets : cases)
    {
        SCOPED_TRACE (sets.joinIntoString (" ").toStdString());
        const auto viaLilv = folder.getChildFile ("lilv.wav"), viaVst3 = folder.getChildFile ("vst3.wav");
        juce::StringArray lilvArgs { QORB_LV2_TOOL, "--bundle", lv2Bundle.getFullPathName() };
        juce::StringArray vst3Args { QORB_RENDER_TOOL, "--plugin", vst3Bundle.getFullPathName(), "--bits", "32", "--quiet" };
        for (const auto& s : sets)
        {
            lilvArgs.addArray ({ "--set", s });
            vst3Args.addArray ({ "--set", s });
        }
        lilvArgs.addArray ({ in.getFullPathName(), viaLilv.getFullPathName() });
        vst3Args.addArray ({ in.getFullPathName(), viaVst3.getFullPathName() });
        const auto lilv = runTool (lilvArgs);
        ASSERT_EQ (lilv.exitCode, 0u) << lilv.output;
        const auto vst3 = runTool (vst3Args);
        ASSERT_EQ (vst3.exitCode, 0u) << vst3.output;

        const auto a = readWav (viaLilv), b = readWav (viaVst3);
        ASSERT_EQ (a.getNumChannels(), 2);
        ASSERT_EQ (a.getNumSamples(), input.getNumSamples());
        ASSERT_EQ (b.getNumSamples(), input.getNumSamples());
        EXPECT_GT (a.getRMSLevel (0, 0, a.getNumSamples()), 0.05f);

        constexpr int settle = 4800; // 100 ms
        int differing = 0;
        float worstEarly = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
            {
                const auto d = std::abs (a.getSample (ch, i) - b.getSample (ch, i));
                if (i < settle)
                    worstEarly = std::max (worstEarly, d);
                else
                    differing += d != 0.0f;
            }
        EXPECT_EQ (differing, 0);
        EXPECT_LT (worstEarly, 1.0e-6f);
    }
}
} // namespace

namespace
{
// A preset through the LV2 renderer, restored as hosts restore a project's state, renders what
// the same preset renders through the VST3.
TEST_F (LilvHost, APresetRendersWhatItRendersThroughTheVst3)
{
    const auto input = qorbtest::program (2, 48000, { 0.5f, 0.013, 0.25f, 5 });
    const auto in = writeInput (input);

    Settings settings;
    auto state = settings.defaultState();
    for (const auto& [id, value] : { std::pair { "mode2", 9.0f }, std::pair { "lowmiddrive", 75.0f }, std::pair { "os", 2.0f },
                                     std::pair { "crossover2", 0.4f }, std::pair { "output", -4.0f }, std::pair { "hardness", 2.0f } })
        Settings::store (state, id, value);
    const auto preset = folder.getChildFile ("Bus Crunch.preset");
    const auto blob = Settings::writeState (state);
    ASSERT_TRUE (preset.replaceWithData (blob.getData(), blob.getSize()));

    const auto viaLilv = folder.getChildFile ("lilv.wav"), viaVst3 = folder.getChildFile ("vst3.wav"), plain = folder.getChildFile ("plain.wav");
    for (const auto& [args, file] : { std::pair { juce::StringArray { QORB_LV2_TOOL, "--bundle", lv2Bundle.getFullPathName(), "--quiet",
                                                                     "--preset", preset.getFullPathName() },
                                                  viaLilv },
                                      std::pair { juce::StringArray { QORB_RENDER_TOOL, "--plugin", vst3Bundle.getFullPathName(), "--quiet",
                                                                     "--bits", "32", "--preset", preset.getFullPathName() },
                                                  viaVst3 },
                                      std::pair { juce::StringArray { QORB_LV2_TOOL, "--bundle", lv2Bundle.getFullPathName(), "--quiet" }, plain } })
    {
        auto all = args;
        all.addArray ({ in.getFullPathName(), file.getFullPathName() });
        const auto result = runTool (all);
        ASSERT_EQ (result.exitCode, 0u) << all.joinIntoString (" ") << ": " << result.output;
    }

    const auto a = readWav (viaLilv), b = readWav (viaVst3), defaults = readWav (plain);
    ASSERT_EQ (a.getNumSamples(), input.getNumSamples());
    ASSERT_EQ (b.getNumSamples(), input.getNumSamples());
    constexpr int settle = 4800;
    int differing = 0, likeDefaults = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = settle; i < a.getNumSamples(); ++i)
        {
            differing += a.getSample (ch, i) != b.getSample (ch, i);
            likeDefaults += a.getSample (ch, i) == defaults.getSample (ch, i);
        }
    EXPECT_EQ (differing, 0);
    EXPECT_LT (likeDefaults, 100) << "the preset made no difference";
}

// The LV2 renderer reports as the VST3 one does, on the error stream, takes the texts hosts
// show, and says what a parameter takes when it is given something else.
TEST_F (LilvHost, SaysWhatItRenderedAndWhatAValueMayBe)
{
    const auto in = writeInput (qorbtest::program (2, 9600, { 0.4f, 0.01 }));
    const auto out = folder.getChildFile ("out.wav");
    const auto render = [&] (const juce::StringArray& options, const juce::File& output) {
        juce::StringArray args { QORB_LV2_TOOL, "--bundle", lv2Bundle.getFullPathName() };
        args.addArray (options);
        args.addArray ({ in.getFullPathName(), output.getFullPathName() });
        return runTool (args);
    };

    auto result = render ({ "--set", "os=2x" }, out);
    ASSERT_EQ (result.exitCode, 0u) << result.output;
    for (const auto& line : { juce::String ("Input:   in.wav, 2 ch, 48000 Hz, 0.20 s, peak -8.0 dBFS, RMS -11.0 dBFS\n"),
                              "Output:  " + out.getFullPathName() + ", WAV 32-bit float, peak ",
                              "Plug-in: " + lv2Bundle.getFullPathName() + "\n", juce::String ("Latency: 55 samples (compensated)\n"),
                              juce::String ("x real time\n") })
        EXPECT_TRUE (result.output.contains (line)) << line << " in\n" << result.output;
    juce::MemoryBlock file;
    ASSERT_TRUE (out.loadFileAsData (file));

    result = render ({ "--set", "os=2x", "--quiet" }, out);
    EXPECT_EQ (result.exitCode, 0u);
    EXPECT_TRUE (result.output.isEmpty()) << result.output;

    // The texts hosts show, and labels in any case, are the values they name.
    const auto bytesOf = [&] (const juce::StringArray& sets) {
        juce::StringArray options { "--quiet" };
        for (const auto& s : sets)
            options.addArray ({ "--set", s });
        const auto r = render (options, out);
        EXPECT_EQ (r.exitCode, 0u) << r.output;
        juce::MemoryBlock b;
        out.loadFileAsData (b);
        return b;
    };
    EXPECT_TRUE (bytesOf ({ "output=-6 dB", "bassdrive=50 %", "hardness=hard", "agc=off" })
                 == bytesOf ({ "output=-6", "bassdrive=50", "hardness=2", "agc=0" }));

    juce::StringArray modeNames;
    for (const auto* name : expectedModeNames)
        modeNames.add (name);
    const auto modeChoices = "one of " + modeNames.joinIntoString (", ") + ", or 0 .. " + juce::String (qorbmodes::count - 1);
    // A crossover by the frequency hosts show for it, as qorb-render takes it: the position on
    // the engine's axis.
    const auto position = [] (double hz) {
        return juce::String ((double) (float) (std::log2 (hz / qorbaxis::lowestHz) / qorbaxis::octaves), 9);
    };
    const auto byFrequency = bytesOf ({ "crossover1=200Hz", "crossover2=1.5k", "crossover3=3.62 kHz" });
    EXPECT_TRUE (byFrequency == bytesOf ({ "crossover1=" + position (200.0), "crossover2=" + position (1500.0), "crossover3=" + position (3620.0) }));
    EXPECT_FALSE (byFrequency == bytesOf ({ "os=0" })) << "the crossovers made no difference";

    struct Case { const char* set; juce::String expected; };
    const Case cases[] = {
        { "bassdrive=150", "'150' is not a value of bassdrive: 0 .. 100 %" },
        { "input=30 dB", "'30 dB' is not a value of input: -64 .. 24 dB" },
        { "output=3 kHz", "'3 kHz' is not a value of output: -64 .. 24 dB" },
        { "hardness=Firm", "'Firm' is not a value of hardness: one of Soft, Medium, Hard, or 0 .. 2" },
        { "os=2.5", "'2.5' is not a value of os: one of Off, 2x, 4x, 8x, 16x, or 0 .. 4" },
        { "crossover1=30 kHz", "'30 kHz' is not a value of crossover1: 0 .. 1 (20 Hz .. 20.5 kHz)" },
        { "crossover2=fast", "'fast' is not a value of crossover2: 0 .. 1 (20 Hz .. 20.5 kHz)" },
        { "mode1=Fuzz", "'Fuzz' is not a value of mode1: " + modeChoices },
    };
    out.deleteFile();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.set);
        result = render ({ "--set", c.set }, out);
        EXPECT_EQ (result.exitCode, 2u) << result.output;
        EXPECT_TRUE (result.output.contains (c.expected)) << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << result.output;
        EXPECT_FALSE (out.exists());
    }
}
} // namespace
