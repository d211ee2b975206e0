// The built QORB.vst3 loaded through the framework's VST3 hosting, exactly as a DAW loads it.
#include <gtest/gtest.h>

#include "../support/ParameterTable.h"
#include "PluginHost.h"
#include "support/RealtimeCounter.h"
#include "support/Bundles.h"
#include "support/ScopedHome.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

namespace
{
using Set = juce::AudioChannelSet;

const auto& bundle = qorbtest::vst3Bundle();

struct HostedPlugin : ::testing::Test
{
    void SetUp() override
    {
        juce::String error;
        plugin = qorbhost::loadPlugin (bundle, 48000.0, 512, error, &description);
        ASSERT_NE (plugin, nullptr) << error;
    }

    std::vector<float> values()
    {
        std::vector<float> v;
        for (auto* p : plugin->getParameters())
            v.push_back (p->getValue());
        return v;
    }

    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_F (HostedPlugin, ClassInformation)
{
    EXPECT_EQ (description.name, "QORB");
    EXPECT_EQ (description.manufacturerName, "7RQ2");
    EXPECT_EQ (description.version, QORB_VERSION);
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (description.category, "Fx|Distortion|EQ");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
    EXPECT_EQ (plugin->getName(), "QORB");
    EXPECT_TRUE (plugin->hasEditor());
    EXPECT_FALSE (plugin->acceptsMidi());
}

TEST_F (HostedPlugin, HostSeesTheParametersInOrderPlusTheWrapperBypass)
{
    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), (int) std::size (expectedParameters) + 1);

    for (int i = 0; i < (int) std::size (expectedParameters); ++i)
    {
        const auto& e = expectedParameters[i];
        SCOPED_TRACE (e.id);
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getName (100), e.name);
        EXPECT_TRUE (hosted->isAutomatable());

        const auto span = e.maximum - e.minimum;
        if (std::string (e.id) != "input" && std::string (e.id) != "output")
        {
            EXPECT_NEAR (hosted->getDefaultValue(), (e.defaultValue - e.minimum) / span, 1e-6f);
        }
        else
        {
            EXPECT_NEAR (hosted->getDefaultValue(), 0.5f, 1e-6f); // 0 dB sits mid-travel
        }
    }

    EXPECT_TRUE (params.getLast()->getName (100).containsIgnoreCase ("bypass"));

    // The host addresses parameters by ids derived from ours: they must all differ.
    std::set<juce::String> ids;
    for (auto* p : params)
        ids.insert (dynamic_cast<juce::HostedAudioProcessorParameter*> (p)->getParameterID());
    EXPECT_EQ (ids.size(), (size_t) params.size());
}

TEST_F (HostedPlugin, BusLayoutsAcceptedAndRefused)
{
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    for (const auto& c : { Case { Set::mono(), Set::mono(), true }, Case { Set::stereo(), Set::stereo(), true },
                           Case { Set::mono(), Set::stereo(), false }, Case { Set::stereo(), Set::mono(), false },
                           Case { Set::create5point1(), Set::create5point1(), false } })
    {
        SCOPED_TRACE ((c.in.getDescription() + " -> " + c.out.getDescription()).toStdString());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->setBusesLayout (layout), c.accepted);
    }
}

TEST_F (HostedPlugin, StateTravelsBetweenInstancesAndBadStateIsIgnored)
{
    juce::Random rng (11);
    for (auto* p : plugin->getParameters())
        if (dynamic_cast<juce::HostedAudioProcessorParameter*> (p) != nullptr && p != plugin->getParameters().getLast())
            p->setValueNotifyingHost (rng.nextFloat());
    qorbhost::pumpMessages (100);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    // What the host shows after restoring into the same instance (values snapped to their steps).
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    qorbhost::pumpMessages (100);
    const auto saved = values();

    juce::String error;
    auto second = qorbhost::loadPlugin (bundle, 48000.0, 512, error);
    ASSERT_NE (second, nullptr) << error;
    second->setStateInformation (state.getData(), (int) state.getSize());
    qorbhost::pumpMessages (100);

    for (int i = 0; i < (int) std::size (expectedParameters); ++i)
        EXPECT_NEAR (second->getParameters()[i]->getValue(), saved[(size_t) i], 1e-6f) << expectedParameters[i].id;

    // Corrupt host state: truncated, and random bytes.
    const auto before = values();
    juce::MemoryBlock truncated (state.getData(), state.getSize() / 2);
    plugin->setStateInformation (truncated.getData(), (int) truncated.getSize());
    juce::MemoryBlock noise (400);
    rng.fillBitsRandomly (noise.getData(), noise.getSize());
    plugin->setStateInformation (noise.getData(), (int) noise.getSize());
    qorbhost::pumpMessages (100);
    EXPECT_EQ (values(), before);
}

TEST_F (HostedPlugin, ProcessesAndBypassesWithTheReportedLatency)
{
    plugin->setPlayConfigDetails (2, 2, 48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);
    qorbhost::pumpMessages (100);
    const auto latency = plugin->getLatencySamples();
    EXPECT_EQ (latency, 0);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random rng (5);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (ch, i, rng.nextFloat() - 0.5f);
    const auto input = buffer;

    juce::MidiBuffer midi;
    plugin->processBlockBypassed (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = latency; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i - latency));

    buffer = input;
    plugin->processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    plugin->releaseResources();
}

// A host blending the plug-in with the dry track aligns the two by the latency it is told: with
// every band's mix at 0 and 16x oversampling, the built VST3's output is the input delayed by
// exactly that (material up to 15 kHz), so the blend does not comb.
TEST_F (HostedPlugin, AtMixZeroTheOutputIsTheInputDelayedByTheLatencyTheHostIsTold)
{
    for (auto* param : plugin->getParameters())
    {
        const auto name = param->getName (64);
        if (name.endsWith (" Mix"))
            param->setValueNotifyingHost (0.0f);
        if (name == "Oversampling")
            param->setValueNotifyingHost (1.0f);
    }
    qorbhost::pumpMessages (200);
    // Read as a host reads it, at activation; the second sees the stage the first put in use.
    plugin->setPlayConfigDetails (2, 2, 48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);
    plugin->releaseResources();
    plugin->prepareToPlay (48000.0, 512);
    qorbhost::pumpMessages (200);
    const auto latency = plugin->getLatencySamples();
    EXPECT_EQ (latency, 72);

    constexpr int length = 48000;
    juce::AudioBuffer<float> input (2, length);
    input.clear();
    juce::Random rng (8);
    for (int ch = 0; ch < 2; ++ch)
        for (int t = 0; t < 40; ++t)
        {
            const auto hz = 40.0 * std::pow (15000.0 / 40.0, t / 39.0);
            const auto phase = juce::MathConstants<double>::twoPi * rng.nextDouble();
            for (int i = 0; i < length; ++i)
                input.getWritePointer (ch)[i] += (float) (0.03 * std::sin (juce::MathConstants<double>::twoPi * hz * i / 48000.0 + phase));
        }
    auto output = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += 512)
    {
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, std::min (512, length - start));
        plugin->processBlock (view, midi);
    }
    double error = 0.0, signal = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = length / 4; i < length; ++i)
        {
            const auto dry = (double) input.getSample (ch, i - latency);
            error += std::pow (output.getSample (ch, i) - dry, 2.0);
            signal += dry * dry;
        }
    EXPECT_LT (10.0 * std::log10 (error / signal), -75.0);
    plugin->releaseResources();
}

TEST (HostTool, PrintsWhatAHostSees)
{
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray { QORB_HOST_TOOL, bundle.getFullPathName() }));
    const auto output = tool.readAllProcessOutput();
    ASSERT_TRUE (tool.waitForProcessToFinish (30000)); // the exit code reads 0 until then
    EXPECT_EQ (tool.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("Name:       QORB")) << output;
    EXPECT_TRUE (output.contains ("Vendor:     7RQ2"));
    EXPECT_TRUE (output.contains (juce::String ("Version:    ") + QORB_VERSION));
    // Ours and the wrapper's bypass.
    EXPECT_TRUE (output.contains ("Parameters: " + juce::String (std::size (expectedParameters) + 1) + "\n")) << output;
    EXPECT_TRUE (output.contains ("Crossover 1"));
    EXPECT_TRUE (output.contains ("Latency:    0 samples"));

    juce::ChildProcess missing;
    ASSERT_TRUE (missing.start (juce::StringArray { QORB_HOST_TOOL, "/nonexistent/QORB.vst3" }));
    missing.readAllProcessOutput();
    ASSERT_TRUE (missing.waitForProcessToFinish (30000));
    EXPECT_NE (missing.getExitCode(), 0u);
}

// A module holds the product and the framework it runs on, never the framework's plug-in hosting:
// a host that loads it must not find a second VST3 host, LV2 host or lilv inside.
TEST (BuiltModules, HoldTheProductAndNoPluginHosting)
{
    const auto& lv2Bundle = qorbtest::lv2Bundle();
    for (const auto& module : { bundle.getChildFile ("Contents/x86_64-linux/QORB.so"), lv2Bundle.getChildFile ("libQORB.so") })
    {
        SCOPED_TRACE (module.getFullPathName());
        juce::ChildProcess nm;
        ASSERT_TRUE (nm.start (juce::StringArray { "nm", "-C", module.getFullPathName() }));
        const auto symbols = nm.readAllProcessOutput();
        ASSERT_TRUE (nm.waitForProcessToFinish (60000));
        // The symbol table is there to read: the engine and the editor are in it.
        EXPECT_TRUE (symbols.contains ("BrumeProcessor::")) << "no symbols to check";
        EXPECT_TRUE (symbols.contains ("PluginGUIHolder::"));
        for (const auto* hosting : { "VST3PluginFormat", "VST3PluginInstance", "LV2PluginFormat", "lilv_world_new",
                                     "sord_new", "serd_reader_new" })
            EXPECT_FALSE (symbols.contains (hosting)) << hosting;
        // The framework's format-neutral plug-in list and format manager are compiled into every
        // build of it; the linker drops them as nothing calls them, except where a sanitizer's
        // or a fuzzer's instrumentation keeps every function it has seen.
       #if ! QORB_INSTRUMENTED_BUILD
        for (const auto* unused : { "PluginListComponent", "AudioPluginFormatManager::createPluginInstance" })
            EXPECT_FALSE (symbols.contains (unused)) << unused;
       #endif
    }
}
} // namespace

namespace
{
// A validator's editor round: create the editor of the hosted plug-in, put it on screen,
// resize it and close it, again and again, while audio runs and parameters move elsewhere.
TEST_F (HostedPlugin, EditorOpensResizesAndClosesWhileAudioAndAutomationRun)
{
    const qorbtest::ScopedHome home;

    plugin->prepareToPlay (48000.0, 512);
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        juce::Random rng (11);
        while (! done)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, rng.nextFloat() - 0.5f);
            plugin->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        ADD_FAILURE() << "non-finite output";
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });
    std::thread automation ([&]
    {
        juce::Random rng (12);
        const auto& parameters = plugin->getParameters();
        while (! done)
        {
            parameters[rng.nextInt ((int) std::size (expectedParameters))]->setValueNotifyingHost (rng.nextFloat());
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });

    for (int round = 0; round < 12; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        qorbhost::pumpMessages (30);
        editor->setSize (417 + round * 100, 306 + round * 73);
        qorbhost::pumpMessages (150);
        EXPECT_GT (editor->getWidth(), 0);
        // The window closes before the editor goes, as a DAW closes it: the framework's host-side
        // embedding posts calls holding a raw pointer to itself while it tears down, which crash
        // this host (not the plug-in) when the editor is deleted with its window still open.
        editor->removeFromDesktop();
        qorbhost::pumpMessages (100);
        plugin->editorBeingDeleted (editor.get());
        editor.reset();
        qorbhost::pumpMessages (10);
    }

    done = true;
    audio.join();
    automation.join();
    EXPECT_GT (blocks.load(), 10);
    plugin->releaseResources();
}
} // namespace

namespace juce
{
// The framework's step of its Linux event loop: what a host's run loop does when the plug-in's
// message socket is readable.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// A message that posts the next one as it is delivered, as a timer round or a repaint asking for
// the next frame does while the editor draws slower than the display's rate.
struct Reposting final : juce::CallbackMessage
{
    Reposting (int& deliveredTotal, int remainingPosts) : delivered (deliveredTotal), remaining (remainingPosts) {}
    void messageCallback() override
    {
        ++delivered;
        if (remaining > 0)
            (new Reposting (delivered, remaining - 1))->post();
    }
    int& delivered;
    int remaining;
};

// One turn of the loop delivers the messages that were waiting and returns: the handler runs on a
// host's UI thread, which a stream of messages posted meanwhile kept for as long as it lasted. What
// was posted meanwhile arrives on later turns, also beyond the socket's 128 bytes of signal.
TEST (PluginMessages, OneTurnDeliversWhatWasWaitingThenHandsTheThreadBack)
{
    qorbhost::pumpMessages (50); // what the test set-up left queued
    for (const int waiting : { 1, 3, 200 })
    {
        SCOPED_TRACE (waiting);
        constexpr int reposts = 20;
        int delivered = 0;
        for (int i = 0; i < waiting; ++i)
            (new Reposting (delivered, reposts))->post();

        EXPECT_TRUE (juce::dispatchNextMessageOnSystemQueue (true));
        EXPECT_EQ (delivered, waiting);

        // No sleeping and no new posts from outside: each turn finds the socket still readable.
        const int total = waiting * (reposts + 1);
        for (int turn = 0; turn < 10 * (reposts + 1) && delivered < total; ++turn)
            juce::dispatchNextMessageOnSystemQueue (true);
        EXPECT_EQ (delivered, total);
    }
}

// The socket holds at most 128 bytes of signal, one per message. A turn that delivers more
// messages than that while new ones are posted (here by the first message it delivers) reads the
// socket empty with messages still queued: the turn must leave it readable, or those wait for
// whatever the next post is.
TEST (PluginMessages, MessagesBeyondTheSocketsSignalArriveOnTheNextTurns)
{
    qorbhost::pumpMessages (50);
    struct Fanning final : juce::CallbackMessage
    {
        Fanning (int& count, int fanOut) : delivered (count), fan (fanOut) {}
        void messageCallback() override
        {
            ++delivered;
            for (int i = 0; i < fan; ++i)
                (new Fanning (delivered, 0))->post();
        }
        int& delivered;
        int fan;
    };
    int delivered = 0;
    (new Fanning (delivered, 5))->post();
    for (int i = 1; i < 300; ++i)
        (new Fanning (delivered, 0))->post();

    EXPECT_TRUE (juce::dispatchNextMessageOnSystemQueue (true));
    EXPECT_EQ (delivered, 300);
    for (int turn = 0; turn < 10 && delivered < 305; ++turn)
        juce::dispatchNextMessageOnSystemQueue (true);
    EXPECT_EQ (delivered, 305);
}

// Messages posted from another thread while the loop turns, in bursts past the socket's 128
// bytes of signal and with pauses at random points, among them the moment a turn ends: every one
// arrives, and once the poster stops the loop needs nothing more from it to deliver the rest.
TEST (PluginMessages, MessagesPostedWhileTheLoopTurnsAreNeverLeftWaiting)
{
    qorbhost::pumpMessages (50);
    struct Counted final : juce::CallbackMessage
    {
        explicit Counted (std::atomic<int>& count) : delivered (count) {}
        void messageCallback() override { ++delivered; }
        std::atomic<int>& delivered;
    };
    constexpr int rounds = 60, burst = 150;
    std::atomic<int> delivered { 0 };
    std::thread poster ([&delivered]
    {
        juce::Random rng (5);
        for (int r = 0; r < rounds; ++r)
        {
            for (int i = 0; i < burst; ++i)
            {
                (new Counted (delivered))->post();
                if (rng.nextInt (40) == 0)
                    std::this_thread::sleep_for (std::chrono::microseconds (rng.nextInt (300)));
            }
            std::this_thread::sleep_for (std::chrono::microseconds (rng.nextInt (2000)));
        }
    });
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    bool posting = true;
    while (posting && juce::Time::getMillisecondCounter() < deadline)
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        posting = delivered < rounds * burst;
    }
    poster.join();
    // Nothing is posted any more: what is left must come out of the loop's own turns.
    for (int turn = 0; turn < 10 * rounds * burst && delivered < rounds * burst; ++turn)
        juce::dispatchNextMessageOnSystemQueue (true);
    EXPECT_EQ (delivered.load(), rounds * burst);
}
} // namespace

namespace
{
// The framework's VST3 wrapper reads a private-data size from the end of the state a host
// hands over. A damaged size must be refused before anything is read with it.
TEST_F (HostedPlugin, DamagedStateTrailersAreRefused)
{
    auto& parameters = plugin->getParameters();
    for (int i = 0; i < 12; ++i)
        parameters[i]->setValueNotifyingHost (0.3f + 0.05f * (float) i);
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    ASSERT_NE (xml->getChildByName ("IComponent"), nullptr);
    juce::MemoryBlock component;
    ASSERT_TRUE (component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()));

    // The wrapper's trailer: [zero int64][private data][its size, int64]["JUCEPrivateData"].
    constexpr size_t identifier = 15;
    ASSERT_GT (component.getSize(), identifier + 16);
    ASSERT_EQ (juce::String::fromUTF8 ((const char*) component.getData() + component.getSize() - identifier, (int) identifier),
               "JUCEPrivateData");
    const auto sizeOffset = component.getSize() - identifier - 8;
    juce::uint64 privateSize = 0;
    std::memcpy (&privateSize, (const char*) component.getData() + sizeOffset, 8);
    ASSERT_GT (privateSize, 0u);

    auto withPrivateSize = [&] (juce::uint64 value)
    {
        auto damaged = component;
        std::memcpy ((char*) damaged.getData() + sizeOffset, &value, 8);
        juce::XmlElement state (*xml);
        state.getChildByName ("IComponent")->deleteAllTextElements();
        state.getChildByName ("IComponent")->addTextElement (damaged.toBase64Encoding());
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (state, blob);
        return blob;
    };

    // Move every setting away from the saved ones, then offer damaged copies of the saved state.
    // (Restored through a state too, so that the host's copies hold the plug-in's own values.)
    for (int i = 0; i < 12; ++i)
        parameters[i]->setValueNotifyingHost (0.9f - 0.05f * (float) i);
    juce::MemoryBlock moved;
    plugin->getStateInformation (moved);
    plugin->setStateInformation (moved.getData(), (int) moved.getSize());
    qorbhost::pumpMessages (20);
    const auto before = values();

    struct Case { const char* name; juce::uint64 size; };
    const Case cases[] = {
        { "size 0", 0 },
        { "too large", 0x10000000 },
        { "wrapping", ~(juce::uint64) 0 - 7 },
        { "pointing past the start", component.getSize() - identifier - 16 + 1 },
        { "one byte short", privateSize - 1 },
    };
    for (const auto& c : cases)
    {
        const auto blob = withPrivateSize (c.size);
        plugin->setStateInformation (blob.getData(), (int) blob.getSize());
        qorbhost::pumpMessages (20);
        EXPECT_EQ (values(), before) << c.name;
    }

    // The undamaged state still restores.
    const auto intact = withPrivateSize (privateSize);
    plugin->setStateInformation (intact.getData(), (int) intact.getSize());
    qorbhost::pumpMessages (20);
    EXPECT_NEAR (parameters[5]->getValue(), 0.55f, 1e-6f);
}
} // namespace

namespace
{
// Automation through the hosted VST3 in every block costs the audio thread nothing beyond what
// a block without automation costs (the framework's wrapper copies one small vector per block).
TEST_F (HostedPlugin, AutomationInEveryBlockAddsNoAllocation)
{
    if (! realtime::available())
        GTEST_SKIP() << "the counting hooks are not installed under a sanitizer";
    plugin->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    auto& parameters = plugin->getParameters();

    auto run = [&] (bool automate)
    {
        juce::Random rng (4);
        realtime::resetCounts();
        for (int block = 0; block < 300; ++block)
        {
            buffer.clear();
            realtime::ScopedArm arm;
            if (automate)
                for (int k = 0; k < 3; ++k)
                    parameters[rng.nextInt ((int) std::size (expectedParameters))]->setValue (rng.nextFloat());
            plugin->processBlock (buffer, midi);
        }
        return realtime::counts();
    };

    run (false); // first blocks may settle buffers
    const auto baseline = run (false);
    const auto automated = run (true);
    EXPECT_LE (automated.allocations, baseline.allocations) << "baseline " << baseline.allocations << " per 300 blocks";
    EXPECT_LE (automated.frees, baseline.frees);
    plugin->releaseResources();
}
} // namespace
