// The factory bank as hosts' preset browsers offer it: the LV2 presets lilv lists for the
// bundle, and the VST3 preset files, each giving exactly the settings and the sound of the
// ".preset" file the plug-in's own preset menu loads.
#include <gtest/gtest.h>

#include "PluginHost.h"
#include "plugin/PluginProcessor.h"
#include "probe/ProbeSignal.h"
#include "support/ToolFixture.h"
#include "support/Bundles.h"

#include <cmath>
#include <map>

namespace
{
// Renders and loads each factory preset by two routes and compares the results. For LV2, an
// external probe leaves a state and a raw audio file per preset in the test's folder, and the
// audio is set against the same preset played by a processor created here. For VST3, the preset
// files are loaded into one hosted instance and only the settings are compared. In both, the
// ".preset" files of the bank are the reference.
const auto& lv2Bundle = qorbtest::lv2Bundle();
const auto& vst3Bundle = qorbtest::vst3Bundle();
const juce::File bank (QORB_BINARY_DIR "/factory-presets");
const juce::File vst3Presets (QORB_BINARY_DIR "/host-presets/vst3/7RQ2/QORB");

// Keyed by parameter id, so the order in which a state stores its parameters does not matter. Data
// that cannot be read gives an empty map, and two empty maps are equal, which is why the LV2 test
// also checks the count.
std::map<juce::String, juce::var> valuesOf (const juce::MemoryBlock& state)
{
    std::map<juce::String, juce::var> values;
    for (const auto& child : juce::ValueTree::readFromData (state.getData(), state.getSize()))
        values[child.getProperty ("id").toString()] = child.getProperty ("value");
    return values;
}

juce::MemoryBlock fileData (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

/** Loads a .vstpreset file as a host's preset browser does, through the instance's VST3 extension. */
bool loadVstPreset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& preset)
{
    // The result stays false when the instance offers no VST3 client, since only that visit is
    // overridden. The preset is held by reference, which is enough because the visit ends before
    // this function returns.
    struct Loader : juce::ExtensionsVisitor
    {
        explicit Loader (const juce::MemoryBlock& p) : data (p) {}
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (data); }
        const juce::MemoryBlock& data;
        bool loaded = false;
    } loader (preset);
    plugin.getExtensions (loader);
    return loader.loaded;
}

// Sorted because a folder search promises no order.
juce::Array<juce::File> bankFiles()
{
    auto files = bank.findChildFiles (juce::File::findFiles, true, "*.preset");
    files.sort();
    return files;
}

/** The preset loaded as the editor's preset menu loads it, played as the LV2 probe plays it. */
std::vector<float> renderInProcess (const juce::MemoryBlock& preset)
{
    // 40 silent blocks are 20480 samples, about 0.43 s, and 60 blocks of signal follow. These
    // figures and the level below must match the probe's, or the two renders cannot be compared
    // sample by sample.
    constexpr int block = 512, silence = 40, blocks = 100;
    TollvikAudioProcessor processor;
    processor.setNonRealtime (true);
    processor.setPlayConfigDetails (2, 2, 48000.0, block);
    processor.prepareToPlay (48000.0, block);
    processor.setStateInformation (preset.getData(), (int) preset.getSize());
    juce::AudioBuffer<float> audio (2, block);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b)
    {
        // The processor works in place, so the buffer holds its last output and must be cleared or
        // refilled for each block. The signal's position counts from the end of the silence.
        if (b < silence)
            audio.clear();
        else
            probesignal::fill (audio.getWritePointer (0), audio.getWritePointer (1), (b - silence) * block, block, 0.3f, 48000.0);
        processor.processBlock (audio, midi);
        for (int i = 0; i < block; ++i)
        {
            out.push_back (audio.getSample (0, i));
            out.push_back (audio.getSample (1, i));
        }
    }
    return out;
}
} // namespace

TEST_F (ToolFixture, EveryLv2PresetGivesItsPresetFilesSettingsAndSound)
{
    // The probe prints one line per preset with four tab-separated fields: "preset" and its
    // number, the label, the bank folder, and one not used here. The number names the files it
    // wrote.
    const auto output = runTool ({ QORB_LV2_PROBE, "presets", lv2Bundle.getFullPathName(), folder.getFullPathName() });
    ASSERT_EQ (output.exitCode, 0u) << output.output;
    const auto lines = juce::StringArray::fromLines (output.output.trim());
    const auto files = bankFiles();
    EXPECT_EQ (lines.size(), files.size()) << output.output;

    double worstNull = 0.0;
    juce::StringArray listed;
    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        ASSERT_EQ (fields.size(), 4) << line;
        const auto n = fields[0].fromFirstOccurrenceOf ("preset ", false, false);
        const auto label = fields[1], bankName = fields[2];
        listed.add (bankName + "/" + label);
        SCOPED_TRACE (bankName + "/" + label);
        const auto presetFile = bank.getChildFile (bankName).getChildFile (label + ".preset");
        ASSERT_TRUE (presetFile.existsAsFile());

        // The same settings as the preset file, parameter by parameter.
        juce::MemoryBlock stored;
        ASSERT_TRUE (stored.fromBase64Encoding (folder.getChildFile (n + ".state").loadFileAsString()));
        const auto expected = valuesOf (fileData (presetFile));
        EXPECT_EQ (expected.size(), 33u);
        EXPECT_EQ (valuesOf (stored), expected);

        // The same sound once settled: the LV2's output against the preset file loaded in-process.
        juce::MemoryBlock raw;
        ASSERT_TRUE (folder.getChildFile (n + ".raw").loadFileAsData (raw));
        const auto reference = renderInProcess (fileData (presetFile));
        // 100 blocks of 512 stereo frames are 102400 floats on each side. Sizes must agree before
        // the loop below indexes both.
        ASSERT_EQ (raw.getSize(), reference.size() * sizeof (float));
        const auto* lv2 = static_cast<const float*> (raw.getData());
        double signal = 0.0, difference = 0.0;
        // Half way is block 50, ten blocks (about 0.11 s) after the signal starts, so the sums
        // leave out the silence and the onset.
        for (size_t i = reference.size() / 2; i < reference.size(); ++i) // the settled second half
        {
            signal += (double) reference[i] * reference[i];
            difference += ((double) lv2[i] - reference[i]) * ((double) lv2[i] - reference[i]);
        }
        ASSERT_GT (signal, 0.0);
        // The energy of the difference relative to the signal, in dB: -90 means a billionth.
        // Identical renders would give the logarithm of zero, so -200 is used for them.
        const auto null = difference > 0.0 ? 10.0 * std::log10 (difference / signal) : -200.0;
        // 0.0 marks that nothing has been measured yet; without that case the maximum would stay
        // at 0 over all the negative values.
        worstNull = std::max (worstNull == 0.0 ? -200.0 : worstNull, null);
        EXPECT_LE (null, -90.0);
    }
    // Listed by name and folder, each once.
    for (const auto& file : files)
        EXPECT_TRUE (listed.contains (file.getParentDirectory().getFileName() + "/" + file.getFileNameWithoutExtension()))
            << file.getFileName();
    std::cout << "LV2 presets: " << lines.size() << ", worst null " << worstNull << " dB\n";
}

TEST (HostPresets, EveryVst3PresetFileLoadsTheSettingsOfItsPresetFile)
{
    juce::String error;
    // One instance takes all the presets in turn, so each must replace every setting the one
    // before it left.
    auto plugin = qorbhost::loadPlugin (vst3Bundle, 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    const auto files = bankFiles();
    int loaded = 0;
    for (const auto& presetFile : files)
    {
        const auto relative = presetFile.getRelativePathFrom (bank);
        SCOPED_TRACE (relative);
        const auto vstPreset = vst3Presets.getChildFile (relative).withFileExtension ("vstpreset");
        ASSERT_TRUE (vstPreset.existsAsFile());
        ASSERT_TRUE (loadVstPreset (*plugin, fileData (vstPreset)));
        EXPECT_EQ (valuesOf (qorbhost::rawState (*plugin)), valuesOf (fileData (presetFile)));
        ++loaded;
    }
    EXPECT_EQ (loaded, 33);
    // Equal counts rule out preset files with no counterpart in the bank, which the loop above
    // would not notice.
    EXPECT_EQ (vst3Presets.findChildFiles (juce::File::findFiles, true, "*.vstpreset").size(), files.size());
    // The instance goes first and the message loop runs after it, so that calls queued while it
    // closes are delivered within this test.
    plugin.reset();
    qorbhost::pumpMessages (50);
}
