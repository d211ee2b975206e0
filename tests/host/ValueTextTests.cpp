// The values a producer reads in a host, in both formats, and types into the renderer.
#include <gtest/gtest.h>

#include "../support/ParameterTable.h"
#include "PluginHost.h"
#include "support/ToolFixture.h"
#include "support/Bundles.h"
#include "support/TestAudio.h"

namespace
{
const auto& lv2Bundle = qorbtest::lv2Bundle();
const auto& vst3Bundle = qorbtest::vst3Bundle();
} // namespace

// A VST3 host's automation lane and value field: the texts, and typed texts read back.
TEST (ValueTexts, Vst3HostsShowAndReadTextsWithUnits)
{
    juce::String error;
    auto plugin = qorbhost::loadPlugin (vst3Bundle, 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    const auto parameter = [&] (const char* id) -> juce::AudioProcessorParameter* {
        // The table's index is used as the plug-in's parameter index, so the table has to keep the
        // plug-in's order.
        for (int i = 0; i < (int) std::size (expectedParameters); ++i)
            if (juce::String (expectedParameters[i].id) == id)
                return plugin->getParameters()[i];
        // The calls below use the result without a check, so each id they pass must be in the
        // table.
        return nullptr;
    };
    // Positions run from 0 to 1 whatever the unit: 1.0 for the input is the top of its -64 to 24
    // dB range. The two crossovers cover both sides of the change from Hz to kHz.
    const struct
    {
        const char* id;
        float normalised;
        const char* text;
    } shown[] = {
        { "crossover1", 0.25f, "113 Hz" }, { "crossover3", 0.75f, "3.62 kHz" }, { "input", 1.0f, "24.0 dB" },
        { "bassdrive", 0.5f, "50.0 %" },  { "hardness", 1.0f, "Hard" },        { "agc", 0.0f, "Off" },
        { "sbass", 1.0f, "On" },          { "os", 0.25f, "2x" },
    };
    for (const auto& s : shown)
        EXPECT_EQ (parameter (s.id)->getText (s.normalised, 64), s.text) << s.id;

    // Typed in the host: read as the value it names.
    EXPECT_NEAR (parameter ("crossover1")->getValueForText ("3.62 kHz"), 0.75f, 0.006f);
    EXPECT_EQ (parameter ("output")->getValueForText ("-6 dB"), parameter ("output")->getValueForText ("-6"));
    // The equality above would also hold if both texts were misread alike; this shows that -6
    // really lands below the default.
    EXPECT_LT (parameter ("output")->getValueForText ("-6 dB"), parameter ("output")->getDefaultValue());
    // Three labels numbered 0 to 2, so Medium is 1 / 2 = 0.5.
    EXPECT_EQ (parameter ("hardness")->getValueForText ("Medium"), 0.5f);
    EXPECT_EQ (parameter ("mtreble")->getValueForText ("On"), 1.0f);
    // Destroyed by hand instead of at the end of the scope, so that the messages are pumped after
    // the plug-in is gone.
    plugin.reset();
    qorbhost::pumpMessages (50);
}

// An LV2 host reads the units and the labelled values from the bundle's description.
TEST_F (ToolFixture, Lv2DescriptionGivesUnitsAndLabelledValues)
{
    const auto listed = runTool ({ QORB_LV2_TOOL, "--bundle", lv2Bundle.getFullPathName(), "--list" });
    ASSERT_EQ (listed.exitCode, 0u) << listed.output;
    // Two parameters share the name "Power", so the symbol in front is what tells their lines
    // apart.
    for (const auto* line : { "input \"Input\" -64 .. 24 default 0 unit db", "bassmix \"Bass Mix\" 0 .. 100 default 100 unit pc",
                              "hardness \"Power\" 0 .. 2 default 0 [Soft = 0; Medium = 1; Hard = 2]",
                              "power \"Power\" 0 .. 1 default 1 [Off = 0; On = 1]", "mbass \"Mute Bass\" 0 .. 1 default 0 [Off = 0; On = 1]" })
        EXPECT_TRUE (listed.output.contains (line)) << line << "\n" << listed.output;
}

// The renderer takes the texts hosts show: the same render as with plain numbers.
TEST_F (ToolFixture, RendererTakesTheTextsHostsShow)
{
    const auto input = folder.getChildFile ("in.wav");
    ASSERT_TRUE (qorbtest::writeAudio (input, qorbtest::program (2, 9600, { 0.4f, 0.01 }), 48000.0, 24));
    const auto render = [&] (const juce::StringArray& sets, const char* name) {
        juce::StringArray args { QORB_RENDER_TOOL, "--plugin", vst3Bundle.getFullPathName(), "--quiet" };
        for (const auto& s : sets)
            args.addArray ({ "--set", s });
        args.addArray ({ input.getFullPathName(), folder.getChildFile (name).getFullPathName() });
        const auto result = runTool (args);
        EXPECT_EQ (result.exitCode, 0u) << result.output;
        juce::MemoryBlock data;
        folder.getChildFile (name).loadFileAsData (data);
        return data;
    };
    const auto byText = render ({ "hardness=Hard", "agc=Off", "crossover1=113Hz", "output=-6 dB", "bassdrive=50%", "sbass=On" }, "text.wav");
    const auto byNumber = render ({ "hardness=2", "agc=0", "crossover1=0.25", "output=-6", "bassdrive=50", "sbass=1" }, "number.wav");
    EXPECT_GT (byText.getSize(), 9600u * 6);
    EXPECT_EQ (byText, byNumber);

    // A text of another unit is named, not guessed.
    const auto wrong = runTool ({ QORB_RENDER_TOOL, "--plugin", vst3Bundle.getFullPathName(), "--set", "output=3 kHz",
                                  input.getFullPathName(), folder.getChildFile ("wrong.wav").getFullPathName() });
    EXPECT_EQ (wrong.exitCode, 2u) << wrong.output;
    EXPECT_TRUE (wrong.output.contains ("or a value in dB")) << wrong.output;
}
