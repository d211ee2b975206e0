// What hosts hand the plug-in that they should not: values that are not numbers, options no audio
// can have, and folders full of other plug-ins beside the one asked for.
#include <gtest/gtest.h>

#include "../support/HostStream.h"
#include "../support/ParameterTable.h"
#include "PluginHost.h"
#include "support/ToolFixture.h"
#include "support/Bundles.h"
#include "support/ScopedHome.h"
#include "support/TestAudio.h"

#include <cmath>
#include <dlfcn.h>
#include <limits>
#include <map>

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

namespace
{
const auto& lv2Bundle = qorbtest::lv2Bundle();
const auto& vst3Bundle = qorbtest::vst3Bundle();

std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, juce::String& error)
{
    return qorbhost::loadPlugin (bundle, 48000.0, 512, error);
}

/** The hosted parameter with a product identifier, in either format. */
juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& plugin, const char* id)
{
    for (int i = 0; i < (int) std::size (expectedParameters); ++i)
        if (juce::String (expectedParameters[i].id) == id && plugin.getPluginDescription().pluginFormatName == "VST3")
            return plugin.getParameters()[i];
    const auto lv2Id = "des:" + juce::String (qorbtest::lv2Uri) + ":" + id;
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p); hosted != nullptr && hosted->getParameterID() == lv2Id)
            return p;
    return nullptr;
}

/** The values the plug-in's own state holds, by identifier. */
std::map<juce::String, juce::var> storedValues (juce::AudioPluginInstance& plugin)
{
    const auto raw = qorbhost::rawState (plugin);
    std::map<juce::String, juce::var> values;
    for (const auto& child : juce::ValueTree::readFromData (raw.getData(), raw.getSize()))
        values[child.getProperty ("id").toString()] = child.getProperty ("value");
    return values;
}

juce::AudioBuffer<float> program (int length, int seed)
{
    return qorbtest::program (2, length, { 0.5f, 0.011, 0.2f, seed });
}

// A host (or a damaged automation lane) sends a value that is not a number: the plug-in keeps
// the value it had, so it sounds exactly as an instance that never got the message.
TEST (HostileHost, NonFiniteParameterValuesChangeNothingInEitherFormat)
{
    constexpr int block = 512;
    for (const auto* bundle : { &vst3Bundle, &lv2Bundle })
    {
        SCOPED_TRACE (bundle->getFileName());
        juce::String error;
        auto hit = load (*bundle, error), untouched = load (*bundle, error);
        ASSERT_TRUE (hit != nullptr && untouched != nullptr) << error;
        juce::MidiBuffer midi;
        for (auto* p : { hit.get(), untouched.get() })
        {
            p->setPlayConfigDetails (2, 2, 48000.0, block);
            p->prepareToPlay (48000.0, block);
        }

        int seed = 1;
        for (const auto& e : expectedParameters)
        {
            if (e.isInt)
                continue;
            for (const auto value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity() })
            {
                // The framework's LV2 host clamps an infinity to the range before it sends it;
                // only NaN leaves it unchanged.
                if (std::isinf (value) && bundle == &lv2Bundle)
                    continue;
                SCOPED_TRACE (juce::String (e.id) + " = " + juce::String (value));
                const auto before = storedValues (*hit);
                auto* target = parameter (*hit, e.id);
                ASSERT_NE (target, nullptr);
                target->setValue (value);

                // The message reaches the plug-in with the next block; the ramps of a change
                // that got through would show within the following ones.
                for (int b = 0; b < 4; ++b)
                {
                    auto a = program (block, seed++);
                    auto reference = a;
                    hit->processBlock (a, midi);
                    untouched->processBlock (reference, midi);
                    ASSERT_GT (a.getRMSLevel (0, 0, block), 1.0e-3f);
                    for (int ch = 0; ch < 2; ++ch)
                        ASSERT_EQ (0, std::memcmp (a.getReadPointer (ch), reference.getReadPointer (ch), block * sizeof (float))) << "block " << b;
                }
                EXPECT_EQ (storedValues (*hit), before);
            }
        }
        for (auto* p : { hit.get(), untouched.get() })
            p->releaseResources();
        qorbhost::pumpMessages (50);
    }
}

// A host hands a saved state to the component's setState as a stream. Streams may give their
// bytes in pieces and tell a size that is wrong or none; each one that holds the whole state
// restores it exactly, and one that ends early or cannot seek changes nothing.
TEST (HostileHost, Vst3StatesFromStreamsThatReadInPiecesRestoreExactly)
{
    using hoststream::HostStream;
    juce::String error;
    auto plugin = load (vst3Bundle, error);
    ASSERT_NE (plugin, nullptr) << error;
    auto* component = hoststream::componentOf (*plugin);
    ASSERT_NE (component, nullptr);
    const auto rawOf = [&plugin] {
        const auto raw = qorbhost::rawState (*plugin);
        return std::string (static_cast<const char*> (raw.getData()), raw.getSize());
    };
    const auto stateWith = [&] (float drive, float mode) {
        parameter (*plugin, "bassdrive")->setValue (drive);
        parameter (*plugin, "mode2")->setValue (mode);
        plugin->setPlayConfigDetails (2, 2, 48000.0, 512);
        plugin->prepareToPlay (48000.0, 512);
        auto audio = program (512, 1);
        juce::MidiBuffer midi;
        plugin->processBlock (audio, midi); // the changes reach the component with the audio
        return rawOf();
    };
    const auto wanted = stateWith (0.63f, 0.35f), other = stateWith (0.1f, 0.9f);
    ASSERT_NE (wanted, other);

    struct Case { const char* what; uint8_t mode; bool restores; };
    const Case cases[] = {
        { "whole, size told", HostStream::tellsSize, true },
        { "one byte a read, size told", 1 | HostStream::tellsSize, true },
        { "three bytes a read, size told", 2 | HostStream::tellsSize, true },
        { "513 bytes a read, size told", 5 | HostStream::tellsSize, true },
        { "64 bytes a read, a size too large", 4 | HostStream::tellsSize | HostStream::tellsTwice, true },
        { "seven bytes a read, size -1", 3 | HostStream::tellsSize | HostStream::tellsNone, true },
        { "one byte a read, no size", 1, true },
        { "1000 bytes a read, no size", 6, true },
        { "whole, half the size told", HostStream::tellsSize | HostStream::tellsHalf, false },
        { "cannot seek", HostStream::cannotSeek, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        qorbhost::restoreRawState (*plugin, juce::MemoryBlock (other.data(), other.size()));
        ASSERT_EQ (rawOf(), other);
        HostStream stream (wanted, c.mode);
        component->setState (&stream);
        EXPECT_EQ (stream.references.load(), 1) << "the plug-in must give back what it takes";
        EXPECT_EQ (rawOf() == wanted, c.restores);
        if (! c.restores)
        {
            EXPECT_EQ (rawOf(), other);
        }
    }
    plugin->releaseResources();
    qorbhost::pumpMessages (50);
}

//==============================================================================
/** A folder with QORB's bundle copied into it and other bundles beside it, as in ~/.lv2 or a
    system folder full of other plug-ins. */
struct Lv2Neighbours : ToolFixture
{
    juce::File qorb;

    void SetUp() override
    {
        ToolFixture::SetUp();
        qorb = folder.getChildFile ("QORB.lv2");
        ASSERT_TRUE (lv2Bundle.copyDirectoryTo (qorb));
        // A plug-in whose URI sorts first, and one that is only half installed (no binary).
        addBundle ("Aaa.lv2", "http://aaa.example/tiny", "tiny.so");
        addBundle ("Zzz.lv2", "https://zzz.example/other", "other.so");
    }

    void addBundle (const char* name, const char* uri, const char* binary) const
    {
        const auto bundle = folder.getChildFile (name);
        bundle.createDirectory();
        bundle.getChildFile ("manifest.ttl")
            .replaceWithText (juce::String ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                            "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n")
                              + "<" + uri + "> a lv2:Plugin ; lv2:binary <" + binary + "> ; rdfs:seeAlso <plugin.ttl> .\n");
        bundle.getChildFile ("plugin.ttl")
            .replaceWithText (juce::String ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                            "@prefix doap: <http://usefulinc.com/ns/doap#> .\n")
                              + "<" + uri + "> a lv2:Plugin ; doap:name \"Not QORB\" .\n");
    }
};

TEST_F (Lv2Neighbours, EveryHostLoadsTheBundleNamedAndNoOther)
{
    // The same neighbours in the user's own LV2 folder, which hosts read first.
    const auto home = folder.getChildFile ("home");
    home.getChildFile (".lv2").createDirectory();
    ASSERT_TRUE (folder.getChildFile ("Aaa.lv2").copyDirectoryTo (home.getChildFile (".lv2/Aaa.lv2")));
    juce::String error;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    {
        const qorbtest::ScopedHome inHome (home);
        plugin = qorbhost::loadPlugin (qorb, 48000.0, 512, error, &description);
    }
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_EQ (description.name, "QORB");
    EXPECT_EQ (description.fileOrIdentifier, qorbtest::lv2Uri);
    EXPECT_NE (parameter (*plugin, "bassdrive"), nullptr);
    plugin.reset();

    // The command-line hosts take the bundle by path too.
    auto result = runTool ({ QORB_HOST_TOOL, qorb.getFullPathName() });
    EXPECT_EQ (result.exitCode, 0u) << result.output;
    EXPECT_TRUE (result.output.contains ("Name:       QORB")) << result.output;
    result = runTool ({ QORB_LV2_TOOL, "--bundle", qorb.getFullPathName(), "--list" });
    EXPECT_EQ (result.exitCode, 0u) << result.output;
    EXPECT_TRUE (result.output.contains (juce::String ("URI:        ") + qorbtest::lv2Uri)) << result.output;

    // A bundle that declares no plug-in, or one that is not QORB, is named as such.
    struct Case { juce::File bundle; const char* expected; };
    const auto empty = folder.getChildFile ("Empty.lv2");
    empty.createDirectory();
    for (const auto& c : { Case { empty, "no LV2 plug-in is declared" }, Case { folder.getChildFile ("Aaa.lv2"), "could not" } })
    {
        SCOPED_TRACE (c.bundle.getFileName());
        error.clear();
        EXPECT_EQ (qorbhost::loadPlugin (c.bundle, 48000.0, 512, error), nullptr);
        EXPECT_TRUE (error.contains (c.expected)) << error;
    }
}

//==============================================================================
// The plug-in's LV2 entry point called as a host calls it, with the options a host offers.
TEST (HostileHost, NonsensicalLv2OptionsAreRefusedAtInstantiation)
{
    void* library = dlopen (lv2Bundle.getChildFile ("libQORB.so").getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();
    auto* entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
    ASSERT_NE (entry, nullptr);
    const auto* descriptor = entry (0);
    ASSERT_NE (descriptor, nullptr);

    struct Map
    {
        std::vector<std::string> uris;
        static LV2_URID map (LV2_URID_Map_Handle h, const char* uri)
        {
            auto& m = *static_cast<Map*> (h);
            for (size_t i = 0; i < m.uris.size(); ++i)
                if (m.uris[i] == uri)
                    return (LV2_URID) i + 1;
            m.uris.emplace_back (uri);
            return (LV2_URID) m.uris.size();
        }
    } uris;
    LV2_URID_Map map { &uris, Map::map };
    const auto intType = Map::map (&uris, "http://lv2plug.in/ns/ext/atom#Int");

    struct Case { const char* what; int32_t maxBlock; double rate; bool accepted; };
    const Case cases[] = {
        { "what hosts offer", 512, 48000.0, true },
        { "a negative block length", -5, 48000.0, false },
        { "no block at all", 0, 48000.0, false },
        { "a block of two billion", 2000000000, 48000.0, false },
        { "a rate of zero", 512, 0.0, false },
        { "a negative rate", 512, -44100.0, false },
        { "a rate that is not a number", 512, std::nan (""), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        int32_t maxBlock = c.maxBlock;
        const LV2_Options_Option options[] = {
            { LV2_OPTIONS_INSTANCE, 0, Map::map (&uris, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        const LV2_Feature mapFeature { LV2_URID__map, &map }, optionsFeature { LV2_OPTIONS__options, (void*) options },
            bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &bounded, nullptr };

        auto* instance = descriptor->instantiate (descriptor, c.rate, lv2Bundle.getFullPathName().toRawUTF8(), features);
        EXPECT_EQ (instance != nullptr, c.accepted);
        if (instance != nullptr)
            descriptor->cleanup (instance);
    }
    qorbhost::pumpMessages (50);
    dlclose (library);
}
} // namespace
