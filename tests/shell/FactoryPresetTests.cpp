// The factory bank as a producer meets it: every preset loads, keeps a mixed groove at its level,
// survives a save, and sounds unlike the others.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include <juce_dsp/juce_dsp.h>

#include "BankMeasure.h"
#include "plugin/PluginProcessor.h"

namespace
{
// Returns `made` unchanged, so a call can stand where the finished file is wanted. The checks are
// non-fatal: after a failed start or a non-zero exit code the test goes on, with the tool's output
// in the message.
juce::File runTool (const juce::StringArray& args, const juce::File& made)
{
    juce::ChildProcess tool;
    EXPECT_TRUE (tool.start (args));
    // Reading comes before waiting: a tool that fills the output pipe would stall until someone
    // empties it.
    const auto output = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (60000);
    EXPECT_EQ (tool.getExitCode(), 0u) << output;
    return made;
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    // The stream is released because the format takes it over; `true` has it deleted even if no
    // reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// Mean power over all channels and samples, in decibels: a constant 0.5 gives 0.25, so -6.02 dB.
// Digital silence gives minus infinity.
double rmsDecibels (const juce::AudioBuffer<float>& b)
{
    double sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
    return 10.0 * std::log10 (sum / (b.getNumChannels() * b.getNumSamples()));
}

/** Where the power of the mono sum is centred (Hz). */
double spectralCentroid (const juce::AudioBuffer<float>& b, double rate)
{
    // 2^18 is 262144 samples, about 5.5 s at 48 kHz. Longer audio is cut there and shorter audio
    // is padded with zeros. The buffer holds twice that because the transform works in place.
    constexpr int order = 18;
    const int size = 1 << order;
    std::vector<float> data ((size_t) size * 2, 0.0f);
    for (int i = 0; i < std::min (size, b.getNumSamples()); ++i)
        data[(size_t) i] = 0.5f * (b.getSample (0, i) + b.getSample (b.getNumChannels() - 1, i));
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());
    double weighted = 0.0, total = 0.0;
    // Bin 0, the constant offset, is left out. Bin k lies at k * rate / size, so at 48 kHz bin
    // 5461 is about 1000 Hz.
    for (int k = 1; k < size / 2; ++k)
    {
        const auto power = (double) data[(size_t) k] * data[(size_t) k];
        weighted += power * k * rate / size;
        total += power;
    }
    return weighted / total;
}

TEST (FactoryPresets, EveryPresetLoadsKeepsTheLevelRoundTripsAndSoundsItsOwn)
{
    const juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto groove = readWav (runTool ({ QORB_DEMO_TOOL, folder.getChildFile ("groove.wav").getFullPathName(), "2" },
                                          folder.getChildFile ("groove.wav")));
    const auto bank = folder.getChildFile ("Presets");
    runTool ({ QORB_PRESETS_TOOL, bank.getFullPathName() }, bank);

    auto files = bank.findChildFiles (juce::File::findFiles, true, "*.preset");
    files.sort();
    EXPECT_GE (files.size(), 30);
    EXPECT_GE (bank.getNumberOfChildFiles (juce::File::findDirectories), 5);

    const auto dry = rmsDecibels (groove);
    std::map<juce::String, juce::AudioBuffer<float>> renders;
    for (const auto& file : files)
    {
        // The subfolder stays in the name, so equal file names in two folders keep separate
        // entries in `renders`.
        const auto name = file.getRelativePathFrom (bank).upToLastOccurrenceOf (".preset", false, false);
        SCOPED_TRACE (name);
        juce::MemoryBlock stored;
        ASSERT_TRUE (file.loadFileAsData (stored));

        // Loads, and saves back the values it loaded; a second load of the save changes nothing.
        TollvikAudioProcessor processor;
        processor.setStateInformation (stored.getData(), (int) stored.getSize());
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        const auto before = juce::ValueTree::readFromData (stored.getData(), stored.getSize());
        const auto after = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
        EXPECT_EQ (after.getNumChildren(), before.getNumChildren());
        // Values are matched by id, so the order of the children may differ between the two
        // states.
        for (const auto& child : before)
        {
            const auto id = child.getProperty ("id").toString();
            EXPECT_EQ ((float) after.getChildWithProperty ("id", id).getProperty ("value"), (float) child.getProperty ("value")) << id;
        }
        EXPECT_EQ (after.getProperty ("filename"), before.getProperty ("filename"));
        // A fresh processor, so what it saves can't be left over from the first load. The two
        // saves must agree byte for byte.
        TollvikAudioProcessor reloaded;
        reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
        juce::MemoryBlock savedAgain;
        reloaded.getStateInformation (savedAgain);
        EXPECT_EQ (savedAgain, saved);

        const auto wet = bank::render (stored, groove);
        const auto level = rmsDecibels (wet) - dry;
        EXPECT_LT (std::abs (level), 3.0) << "level change " << level << " dB";
        renders[name] = wet;
        // The centroid is only printed; no check depends on it.
        std::printf ("%-34s %+6.2f dB  centroid %6.0f Hz\n", name.toRawUTF8(), level, spectralCentroid (wet, 48000.0));
    }

    // Unlike each other: with the level set aside, what remains of one render after the other
    // is taken from it (a null test) is far from silence for any two.
    std::printf ("closest pairs (residual of a null test):\n");
    for (auto a = renders.begin(); a != renders.end(); ++a)
    {
        // The empty name means no partner yet, so the first one compared is taken whatever its
        // residual.
        auto closest = std::make_pair (0.0, juce::String());
        for (auto b = renders.begin(); b != renders.end(); ++b)
        {
            if (a == b)
                continue;
            double ab = 0.0, aa = 0.0, bb = 0.0;
            // Both renders are read over the length of `a` and two channels, so they must match in
            // size.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < a->second.getNumSamples(); ++i)
                {
                    const double x = a->second.getSample (ch, i), y = b->second.getSample (ch, i);
                    ab += x * y;
                    aa += x * x;
                    bb += y * y;
                }
            // The share of power left after subtracting the best-fitting scaled copy. A
            // correlation of 0.9 leaves 1 - 0.81 = 0.19, or -7.2 dB; a plain gain or polarity
            // change leaves nothing. The floor keeps the logarithm finite, at -120 dB, when
            // rounding brings the share to zero or below.
            const auto residual = 10.0 * std::log10 (std::max (1.0e-12, 1.0 - ab * ab / (aa * bb)));
            if (closest.second.isEmpty() || residual < closest.first)
                closest = { residual, b->first };
        }
        std::printf ("  %-34s %-34s %6.1f dB\n", a->first.toRawUTF8(), closest.second.toRawUTF8(), closest.first);
        // -24 dB is about 0.4 % of the power, which two renders reach at a correlation near 0.998.
        EXPECT_GT (closest.first, -24.0) << a->first << " and " << closest.second << " sound alike";
    }
}
} // namespace
