// QORB's VST3 in a real DAW: Ardour, headless through its Lua session tool, with a session, two
// tracks and the bundle of this build on them. What Ardour makes of each parameter, and how its
// automation lanes play the switches and the selectors.
#include <gtest/gtest.h>

#include "../support/ParameterTable.h"
#include "support/ToolFixture.h"
#include "support/Bundles.h"

#include <climits>
#include <cstdlib>
#include <map>

namespace
{
const auto& vst3Bundle = qorbtest::vst3Bundle();
const juce::File luaScript (juce::String (QORB_SOURCE_DIR) + "/tests/host/ardour/ParameterLanes.lua");
const juce::File manual (juce::String (QORB_SOURCE_DIR) + "/docs/MANUAL.md");

// Ardour's interpolation styles, as its Lua API numbers them.
constexpr int discreteLane = 0;

/** Ardour's Lua session tool ("ardour7-lua" and later majors) from PATH, and the folder of the
    libraries and helpers its launcher names. Both empty when Ardour is not installed. */
struct Ardour
{
    juce::File lua, helpers;

    static Ardour find()
    {
        for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", ""), ":", ""))
            for (const auto& candidate : juce::File (dir).findChildFiles (juce::File::findFiles, false, "ardour*-lua"))
            {
                // The launcher is a shell script that exports where Ardour keeps its parts.
                const auto text = candidate.loadFileAsString();
                const auto from = text.indexOf ("ARDOUR_DLL_PATH=");
                if (from < 0)
                    continue;
                const auto value = text.substring (from + 16).upToFirstOccurrenceOf ("\n", false, false).trim().unquoted();
                return { candidate, juce::File (value) };
            }
        return {};
    }
};

juce::String realPath (const juce::String& path)
{
    char resolved[PATH_MAX];
    return realpath (path.toRawUTF8(), resolved) != nullptr ? juce::String (resolved) : juce::String();
}

struct ParameterLine
{
    bool toggled = false;
    int steps = 0;
    bool enumeration = false;
    int interpolation = -1;
    juce::String label;
    int changesAsMade = -1, changesDiscrete = -1;
};
} // namespace

struct ArdourSession : ToolFixture
{
};

// Ardour sees every switch as a toggle whose lane switches once at its point, and every selector
// stepped through exactly its values. A lane of a selector set to Discrete switches once: played
// from Off to 16x, the instance's latency changes once, from none to the 16x latency. The lane
// Ardour makes for a selector by default is a ramp, through every value in between; the manual
// tells Ardour users to set such lanes to Discrete exactly as long as Ardour does so.
TEST_F (ArdourSession, SwitchesToggleSelectorsStepAndADiscreteOversamplingLaneSwitchesOnce)
{
    if (QORB_INSTRUMENTED_BUILD)
        GTEST_SKIP() << "a sanitizer build's VST3 needs the sanitizer's runtime in the host, which Ardour does not load";
    const auto ardour = Ardour::find();
    if (! ardour.lua.existsAsFile())
        GTEST_SKIP() << "Ardour's Lua session tool (ardour7-lua, Debian package \"ardour\") is not installed: "
                        "QORB cannot be tried in Ardour here";
    const auto scanner = ardour.helpers.getChildFile ("ardour-vst3-scanner");
    ASSERT_TRUE (scanner.existsAsFile()) << "Ardour is installed without its VST3 scanner: " << scanner.getFullPathName();

    // A home of its own: the user's Ardour settings, plug-in caches and plug-in folders stay out
    // of it, and the only VST3 in it is this build's bundle.
    const auto home = folder.getChildFile ("home");
    const auto userVst3 = home.getChildFile (".vst3");
    ASSERT_TRUE (userVst3.createDirectory());
    const auto bundle = userVst3.getChildFile (vst3Bundle.getFileName());
    ASSERT_TRUE (vst3Bundle.createSymbolicLink (bundle, true));
    const juce::StringArray environment {
        "/usr/bin/env",
        "HOME=" + home.getFullPathName(),
        "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName(),
        "XDG_CACHE_HOME=" + home.getChildFile (".cache").getFullPathName(),
        "XDG_DATA_HOME=" + home.getChildFile (".local/share").getFullPathName(),
        "QORB_ARDOUR_SESSION=" + folder.getChildFile ("session").getFullPathName(),
    };

    // Ardour's session tool only lists plug-ins its scanner has indexed into the cache: index
    // this bundle alone, so no other copy (an installed QORB, say) can stand in for it.
    auto scan = environment;
    scan.addArray ({ "LD_LIBRARY_PATH=" + ardour.helpers.getFullPathName(), "/usr/bin/timeout", "60",
                     scanner.getFullPathName(), "-q", "-f", bundle.getFullPathName() });
    const auto scanned = runTool (scan);
    ASSERT_EQ (scanned.exitCode, 0u) << scanned.output;

    auto session = environment;
    session.addArray ({ "/usr/bin/timeout", "120", ardour.lua.getFullPathName(), luaScript.getFullPathName() });
    const auto run = runTool (session);
    ASSERT_TRUE (run.output.contains ("\ndone\n")) << run.output;

    juce::String module;
    std::map<int, ParameterLine> parameters;
    std::map<juce::String, juce::StringArray> latencies;
    for (const auto& line : juce::StringArray::fromLines (run.output))
    {
        auto words = juce::StringArray::fromTokens (line, " ", "");
        if (words[0] == "module")
            module = line.fromFirstOccurrenceOf (" ", false, false);
        else if (words[0] == "parameter" && words.size() >= 7)
        {
            auto& p = parameters[words[1].getIntValue()];
            p.toggled = words[2] == "1";
            p.steps = words[3].getIntValue();
            p.enumeration = words[4] == "1";
            p.interpolation = words[5].getIntValue();
            words.removeRange (0, 6);
            p.label = words.joinIntoString (" ");
        }
        else if (words[0] == "lane" && words.size() == 4)
        {
            auto& p = parameters[words[1].getIntValue()];
            p.changesAsMade = words[2].getIntValue();
            p.changesDiscrete = words[3].getIntValue();
        }
        else if (words[0] == "latency" && words.size() >= 2)
        {
            latencies[words[1]] = words;
            latencies[words[1]].removeRange (0, 2);
        }
    }

    const auto builtModule = vst3Bundle.getChildFile ("Contents/x86_64-linux").getChildFile (vst3Bundle.getFileNameWithoutExtension() + ".so");
    ASSERT_EQ (realPath (module), realPath (builtModule.getFullPathName())) << "Ardour loaded another QORB: " << module;

    // QORB's parameters in order, then the wrapper's bypass, which is a switch too.
    ASSERT_EQ (parameters.size(), std::size (expectedParameters) + 1) << run.output;
    EXPECT_EQ (parameters[(int) std::size (expectedParameters)].label, "Bypass");
    bool selectorLanesRamp = false;
    for (int i = 0; i <= (int) std::size (expectedParameters); ++i)
    {
        const auto& p = parameters[i];
        const auto isBypass = i == (int) std::size (expectedParameters);
        const auto& e = expectedParameters[isBypass ? 0 : i];
        const auto values = isBypass ? 2 : e.isInt ? (int) (e.maximum - e.minimum) + 1 : 0;
        SCOPED_TRACE (p.label);
        if (! isBypass)
        {
            EXPECT_EQ (p.label, e.name);
        }
        EXPECT_EQ (p.steps, values);
        EXPECT_EQ (p.toggled, values == 2);

        if (values == 0)
            continue; // a fader: Ardour's continuous lane is what it wants
        if (values == 2)
        {
            // A switch's lane as Ardour makes it already holds the old value up to the next point.
            EXPECT_EQ (p.interpolation, discreteLane);
            EXPECT_EQ (p.changesAsMade, 1);
            continue;
        }
        // A selector's lane set to Discrete jumps from the first value to the last.
        EXPECT_EQ (p.changesDiscrete, 1);
        if (p.interpolation != discreteLane && p.changesAsMade > 1)
            selectorLanesRamp = true;
        // What Ardour does with a selector's lane by default, for the record.
        RecordProperty (("ardour_" + juce::String (e.id) + "_default_lane_choices").toStdString(), p.changesAsMade + 1);
    }

    // Played: the Discrete lane changes the oversampling once, from Off (no latency) to 16x.
    const auto& discrete = latencies["discrete"];
    ASSERT_EQ (discrete.size(), 2) << discrete.joinIntoString (" ");
    EXPECT_EQ (discrete[0], "0");
    EXPECT_GT (discrete[1].getIntValue(), 0);
    const auto& asMade = latencies["default"];
    ASSERT_FALSE (asMade.isEmpty());
    EXPECT_EQ (asMade[asMade.size() - 1], discrete[1]) << "both lanes end at 16x";
    std::cout << "Ardour's default Oversampling lane, Off to 16x: latencies " << asMade.joinIntoString (" ")
              << "; the lane set to Discrete: " << discrete.joinIntoString (" ") << std::endl;

    const auto advised = manual.loadFileAsString().contains ("set the lane to Discrete");
    EXPECT_EQ (advised, selectorLanesRamp) << (selectorLanesRamp ? "Ardour ramps selector lanes: the manual must say how to make them step"
                                                                 : "Ardour steps selector lanes now: the manual's advice is out of date");
}
