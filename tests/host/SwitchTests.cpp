// Switches do not click: mute, solo, the power switch, a preset that changes them and the host's
// bypass each fade, so the output around a switch bends no more sharply than steady playing.
#include <gtest/gtest.h>

#include "../support/ParameterTable.h"
#include "../support/SineBend.h"
#include "PluginHost.h"
#include "StateWith.h"
#include "support/ToolFixture.h"
#include "support/Bundles.h"

#include <cmath>

namespace
{
const auto& lv2Bundle = qorbtest::lv2Bundle();
const auto& vst3Bundle = qorbtest::vst3Bundle();
constexpr double rate = 48000.0;
constexpr int block = 256;
// Around a switch its fade may bend the sine a little more than playing does, never jump.
constexpr double allowedFactor = 4.0;

/** A 100 Hz sine at -6 dBFS through a hosted plug-in, and the largest second difference of what comes out. */
struct SinePlayer
{
    juce::AudioPluginInstance& plugin;
    // Lives in the player and not in play, so one generator feeds the warm-up, the baseline and
    // the measurement after each switch.
    SineBend sine;

    // The plug-in overwrites the buffer that was just filled, so bend sees its output, not the
    // input. The maximum covers this call alone; zero blocks give 0. At 256 frames and 48 kHz, 20
    // blocks last about 107 ms.
    double play (int blocks)
    {
        juce::AudioBuffer<float> audio (2, block);
        juce::MidiBuffer midi;
        double largest = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            sine.fill (audio);
            plugin.processBlock (audio, midi);
            largest = std::max (largest, sine.bend (audio));
        }
        return largest;
    }
};
} // namespace

TEST (Switches, Vst3SwitchesFadeInsteadOfClicking)
{
    juce::String error;
    auto plugin = qorbhost::loadPlugin (vst3Bundle, rate, block, error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->setPlayConfigDetails (2, 2, rate, block);
    plugin->prepareToPlay (rate, block);
    // Finds the index by id in the expected table and uses it on the plug-in's own list, so both
    // must be in the same order. An unknown id gives nullptr, which the switches below dereference
    // unchecked.
    const auto parameter = [&] (const char* id) -> juce::AudioProcessorParameter* {
        for (int i = 0; i < (int) std::size (expectedParameters); ++i)
            if (juce::String (expectedParameters[i].id) == id)
                return plugin->getParameters()[i];
        return nullptr;
    };
    qorbhost::restoreRawState (*plugin, stateWith ({ { "agc", 0.0f } }));
    SinePlayer player { *plugin, {} };
    // About 1.07 s played and discarded, so that start-up stays out of the baseline.
    player.play (200);
    const auto steady = player.play (40);
    // The baseline is a divisor below; near-silence would make the ratios meaningless.
    ASSERT_GT (steady, 1.0e-5);

    // Both states hold the same agc value, so going from one to the other changes only the solo
    // and the mute.
    const auto soloed = stateWith ({ { "agc", 0.0f }, { "slowmids", 1.0f }, { "mbass", 1.0f } });
    const auto plain = stateWith ({ { "agc", 0.0f } });
    const struct
    {
        const char* name;
        // True engages the change and false takes it back; for Power that means writing 0 first,
        // then 1.
        std::function<void (bool)> flip;
    } switches[] = {
        { "Mute Bass", [&] (bool on) { parameter ("mbass")->setValue (on ? 1.0f : 0.0f); } },
        { "Solo Low Mids", [&] (bool on) { parameter ("slowmids")->setValue (on ? 1.0f : 0.0f); } },
        { "Power", [&] (bool on) { parameter ("power")->setValue (on ? 0.0f : 1.0f); } },
        { "a preset with solo and mute", [&] (bool on) { qorbhost::restoreRawState (*plugin, on ? soloed : plain); } },
        { "the host's bypass", [&] (bool on) { plugin->getBypassParameter()->setValue (on ? 1.0f : 0.0f); } },
    };
    for (const auto& s : switches)
    {
        // Ending on false returns each switch to its plain setting before the next one is tried.
        for (const auto on : { true, false })
        {
            s.flip (on);
            const auto around = player.play (20);
            EXPECT_LT (around / steady, allowedFactor) << s.name << (on ? " on" : " off") << ": " << around << " against " << steady;
            // Another 213 ms, unmeasured, so that what remains of this change does not count
            // against the next.
            player.play (40);
        }
    }
    plugin->releaseResources();
    plugin.reset();
    qorbhost::pumpMessages (50);
}

TEST_F (ToolFixture, Lv2SwitchesFadeInsteadOfClicking)
{
    const auto result = runTool ({ QORB_LV2_PROBE, "switches", lv2Bundle.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0u) << result.output;
    for (const auto* name : { "mute", "solo", "power", "bypass" })
    {
        // The newline and the space pin the whole name to the start of a line, so it is not found
        // inside another word.
        const auto at = result.output.indexOf (juce::String ("\n") + name + " ");
        ASSERT_GE (at, 0) << name << "\n" << result.output;
        // Skips the newline, the name and the space: for "mute" the number starts at offset 6.
        const auto ratio = result.output.substring (at + (int) std::strlen (name) + 2).getDoubleValue();
        EXPECT_LT (ratio, allowedFactor) << name << "\n" << result.output;
    }
}
