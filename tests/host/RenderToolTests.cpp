/*
 * Runs the project's command-line tools as child processes and checks their exit codes, their
 * printed text and the files they leave. Most tests write audio or preset files into the fixture's
 * folder, run a renderer through the fixture's helpers, then read the result back or count the
 * files in that folder. The reference for a correct render is the plug-in's processor driven
 * inside the test process, which must match the tool bit for bit. Other tests hold figures in the
 * manual against what the tools print or what the processor reports. Since file counts are exact,
 * a test must finish creating its inputs before it takes or states a count.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <FLAC/stream_encoder.h>

#include "Settings.h"
#include "support/Bundles.h"
#include "support/TestAudio.h"
#include "support/ToolFixture.h"
#include "dsp/SaturationModes.h"
#include "plugin/PluginProcessor.h"

namespace
{
// Bound at namespace scope, so the bundle is looked up during static initialisation, before the
// first test starts.
const auto& bundle = qorbtest::vst3Bundle();

// Adds to the fixture what the render tests share: a call of the VST3 renderer, WAV writing and
// reading, and the in-process reference render.
struct RenderTool : ToolFixture
{
    // Puts the tool and its bundle in front of the test's own arguments. The array is taken by
    // value, so a caller can run the same list twice. A `--plugin` given by a test lands after the
    // one inserted here, which the bad-bundle cases depend on.
    Result run (juce::StringArray args)
    {
        args.insert (0, QORB_RENDER_TOOL);
        args.insert (1, "--plugin");
        args.insert (2, bundle.getFullPathName());
        return runTool (args);
    }

    // Writes `audio` into the fixture's folder and returns the file. A failed write is recorded as
    // a test failure but does not stop the test, because ASSERT macros cannot be used in a
    // function that returns a value.
    juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& audio, int bits, double rate = 48000.0)
    {
        auto file = folder.getChildFile (name);
        EXPECT_TRUE (qorbtest::writeAudio (file, audio, rate, bits));
        return file;
    }

    static juce::AudioBuffer<float> read (const juce::File& file, int* bits = nullptr) { return readWav (file, bits); }

    /** Each renderer with its bundle: `run` gives it the rest of the arguments. */
    struct Renderer
    {
        const char* name;
        juce::StringArray start;
        Result run (RenderTool&, const juce::StringArray& args) const
        {
            // Works on a copy, so `start` stays as it was and one Renderer can serve several runs.
            auto all = start;
            all.addArray (args);
            return runTool (all);
        }
    };
    // The two renderers differ in the option that names their bundle, `--plugin` or `--bundle`.
    // Keeping that difference here lets a test loop over both with the same remaining arguments.
    static std::vector<Renderer> renderers()
    {
        return { { "qorb-render", { QORB_RENDER_TOOL, "--plugin", bundle.getFullPathName() } },
                 { "qorb-lv2-render", { QORB_LV2_TOOL, "--bundle", qorbtest::lv2Bundle().getFullPathName() } } };
    }

    // The generator settings are fixed, so tests differ in channels and length but not in the kind
    // of signal they render.
    static juce::AudioBuffer<float> program (int channels, int length)
    {
        return qorbtest::program (channels, length, { 0.5f, 0.02, 0.2f, 77 });
    }

    // What the processor makes of `input` in this process, aligned like the tool's output.
    static juce::AudioBuffer<float> inProcess (const juce::AudioBuffer<float>& input, const juce::ValueTree& state, int block)
    {
        // A new processor for each call, so no filter or delay contents carry over from an earlier
        // render.
        TollvikAudioProcessor processor;
        const auto blob = Settings::writeState (state);
        // The state goes in before prepareToPlay, and the latency is read after both, because the
        // latency depends on the oversampling choice held in the state.
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        const auto channels = input.getNumChannels();
        processor.setPlayConfigDetails (channels, channels, 48000.0, block);
        processor.prepareToPlay (48000.0, block);
        const auto latency = processor.getLatencySamples();

        // The extra `latency` samples of silence push the delayed end of the signal out of the
        // processor. With 30000 samples in and a latency of 67, the buffer is 30067 long.
        juce::AudioBuffer<float> padded (channels, input.getNumSamples() + latency);
        padded.clear();
        for (int ch = 0; ch < channels; ++ch)
            padded.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());
        juce::MidiBuffer midi;
        for (int start = 0; start < padded.getNumSamples(); start += block)
        {
            // The view points into `padded`, so each block is processed in place and no result has
            // to be copied back. The last block may be shorter: 30067 samples in blocks of 300
            // make 100 full blocks and one of 67.
            juce::AudioBuffer<float> view (padded.getArrayOfWritePointers(), channels, start,
                                           std::min (block, padded.getNumSamples() - start));
            processor.processBlock (view, midi);
        }
        juce::AudioBuffer<float> out (channels, input.getNumSamples());
        // Skips the first `latency` samples, so output sample 0 lines up with input sample 0 and
        // the length equals the input's.
        for (int ch = 0; ch < channels; ++ch)
            out.copyFrom (ch, 0, padded, ch, latency, input.getNumSamples());
        return out;
    }
};

// Renders the same input and settings through the tool and through `inProcess`, in stereo and in
// mono, then runs the tool again to show that nothing in the output depends on the run.
TEST_F (RenderTool, OutputEqualsTheInProcessProcessorAndRepeatsBitForBit)
{
    for (int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        const auto input = program (channels, 30000);
        // The bit-exact comparison needs the tool to read the very floats that `inProcess` gets,
        // so the samples must not be rounded to a fixed-point format on the way.
        const auto in = writeWav ("in.wav", input, 32);
        // The list mixes a mode given by name, a fraction, whole-number settings and a negative
        // value, so it covers several kinds of text that `--set` has to turn into parameter
        // values.
        const juce::StringArray sets { "mode2=Dirty Tube", "lowmiddrive=70", "bassdrive=45.5", "hardness=1", "os=2",
                                       "crossover2=0.4", "output=-3" };
        // The block size equals the one passed to `inProcess` below, so both renders cut the
        // signal at the same places.
        juce::StringArray args { in.getFullPathName(), folder.getChildFile ("out.wav").getFullPathName(), "--block", "300" };
        for (const auto& s : sets)
            args.addArray ({ "--set", s });

        const auto first = run (args);
        ASSERT_EQ (first.exitCode, 0u) << first.output;
        // The 67 samples belong to `os=2`. Changing that setting in `sets` changes this figure
        // too.
        EXPECT_TRUE (first.output.contains ("Latency: 67 samples")) << first.output;
        const auto rendered = read (folder.getChildFile ("out.wav"));

        Settings settings;
        auto state = settings.defaultState();
        // Builds the same state without the tool: "mode2=Dirty Tube" splits at the first "=" into
        // the id "mode2" and the text "Dirty Tube". The result of `parse` is dereferenced
        // unchecked, so every entry in `sets` must be one that parses.
        for (const auto& s : sets)
        {
            juce::String error;
            Settings::store (state, s.upToFirstOccurrenceOf ("=", false, false),
                             *settings.parse (s.upToFirstOccurrenceOf ("=", false, false), s.fromFirstOccurrenceOf ("=", false, false), error));
        }
        const auto expected = inProcess (input, state, 300);

        // These two must stop the test on a mismatch, because the memcmp below reads 30000 floats
        // from each channel of both buffers.
        ASSERT_EQ (rendered.getNumChannels(), channels);
        ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples());
        // Compares bytes and not values, so even a difference in the last bit or in the sign of a
        // zero fails.
        for (int ch = 0; ch < channels; ++ch)
            EXPECT_EQ (0, std::memcmp (rendered.getReadPointer (ch), expected.getReadPointer (ch), 30000 * sizeof (float)));

        // Compares the whole file with that of the second run, header included. The `==` inside
        // EXPECT_TRUE keeps a failure from printing both files.
        const auto firstBytes = folder.getChildFile ("out.wav").loadFileAsString();
        ASSERT_EQ (run (args).exitCode, 0u);
        EXPECT_TRUE (folder.getChildFile ("out.wav").loadFileAsString() == firstBytes);
    }
}

TEST_F (RenderTool, PresetsFormatsAndLatencyOptions)
{
    // Leaves a short burst: the left channel keeps samples 1 to 999 and the right is silent. The
    // long quiet tail means that the 55 samples lost at the end of the uncompensated render hold
    // none of the burst.
    auto input = program (2, 9600);
    input.clear (0, 1000, 8600);
    input.clear (1, 0, 9600);
    input.setSample (0, 0, 0.0f);
    const auto in = writeWav ("in.wav", input, 16);

    // A preset with 2x oversampling, all mixes at 0 and no gain compensation: transparent but late.
    Settings settings;
    auto state = settings.defaultState();
    for (auto* id : { "bassmix", "lowmidmix", "highmidmix", "treblemix", "agc" })
        Settings::store (state, id, 0.0f);
    Settings::store (state, "os", 1.0f);
    const auto preset = folder.getChildFile ("transparent.preset");
    const auto blob = Settings::writeState (state);
    ASSERT_TRUE (preset.replaceWithData (blob.getData(), blob.getSize()));

    const auto out = folder.getChildFile ("out.wav");
    // Without `--bits`, the output takes the input's 16 bits. A successful run with `--quiet` must
    // print nothing at all.
    auto result = run ({ in.getFullPathName(), out.getFullPathName(), "--preset", preset.getFullPathName(), "--quiet" });
    ASSERT_EQ (result.exitCode, 0u) << result.output;
    EXPECT_TRUE (result.output.isEmpty()) << result.output;
    int bits = 0;
    auto aligned = read (out, &bits);
    EXPECT_EQ (bits, 16); // as the input
    ASSERT_EQ (aligned.getNumSamples(), 9600);

    // The same preset without compensation. The file keeps the input's 9600 samples, so the signal
    // starts late and its last 55 samples fall off the end.
    result = run ({ in.getFullPathName(), out.getFullPathName(), "--preset", preset.getFullPathName(), "--bits", "24",
                    "--no-latency-compensation" });
    ASSERT_EQ (result.exitCode, 0u) << result.output;
    auto late = read (out, &bits);
    EXPECT_EQ (bits, 24);
    ASSERT_EQ (late.getNumSamples(), 9600);

    // The same signal, 55 samples apart; and the aligned one follows the input closely.
    for (int i = 0; i < 9600 - 55; ++i)
        ASSERT_NEAR (late.getSample (0, i + 55), aligned.getSample (0, i), 2.0e-4f) << i;
    // Measures the error against the signal's own energy over the burst. The limit of 1.0e-3 puts
    // the difference at least 30 dB below the input.
    double error = 0.0, energy = 0.0;
    for (int i = 0; i < 1000; ++i)
    {
        error += std::pow (aligned.getSample (0, i) - input.getSample (0, i), 2.0f);
        energy += std::pow (input.getSample (0, i), 2.0f);
    }
    EXPECT_LT (error / energy, 1.0e-3);

    result = run ({ "--list-params" });
    EXPECT_EQ (result.exitCode, 0u);
    // The newline in front and the space behind make each id match as a whole word at the start of
    // a line, so "os" is not found inside a longer word.
    for (auto* id : { "power", "mode4", "crossover3", "os", "streble" })
        EXPECT_TRUE (result.output.contains (juce::String ("\n") + id + " ")) << id;
}

// Each case spoils one thing in an otherwise usable command line. The tool must then fail, explain
// itself in one line, create no output and leave no temporary file.
TEST_F (RenderTool, BadInputFailsWithOneLineAndWritesNothing)
{
    const auto good = writeWav ("good.wav", program (2, 4800), 24);
    // A well-formed WAV whose channel count is the one thing wrong with it, so the refusal must
    // come from the channel check and not from reading the file.
    const auto three = writeWav ("three.wav", program (3, 4800), 24);
    const auto text = folder.getChildFile ("text.wav");
    text.replaceWithText ("this is not audio");
    const auto garbage = folder.getChildFile ("garbage.preset");
    garbage.replaceWithText ("QORB but not a state");
    const auto foreign = folder.getChildFile ("foreign.preset");
    {
        // A properly serialised tree with a foreign root type. It gets through the decoding, so
        // the tool has to look at the type, and its message names the type it found.
        juce::MemoryOutputStream s;
        juce::ValueTree ("OTHER").writeToStream (s);
        foreign.replaceWithData (s.getData(), s.getDataSize());
    }
    const auto out = folder.getChildFile ("out.wav").getFullPathName();
    const auto goodPath = good.getFullPathName();

    struct Case { juce::StringArray args; const char* expected; };
    // `run` has already put a working `--plugin` first, so the last two cases rely on the tool
    // using the later of two such options. The text in each case needs to be only a part of the
    // tool's message.
    const Case cases[] = {
        { { folder.getChildFile ("missing.wav").getFullPathName(), out }, "no such file" },
        { { text.getFullPathName(), out }, "not a WAV, AIFF or FLAC" },
        { { three.getFullPathName(), out }, "3 channels" },
        { { goodPath, out, "--set", "warmth=3" }, "unknown parameter 'warmth'" },
        { { goodPath, out, "--set", "bassdrive=101" }, "outside 0 .. 100" },
        { { goodPath, out, "--set", "bassdrive=loud" }, "not a number" },
        { { goodPath, out, "--set", "mode1=Fuzz" }, "not a number or a mode name" },
        { { goodPath, out, "--set", "os=1.5" }, "whole numbers" },
        { { goodPath, out, "--set", "bassdrive" }, "ID=VALUE" },
        { { goodPath, out, "--preset", garbage.getFullPathName() }, "not a QORB preset" },
        { { goodPath, out, "--preset", foreign.getFullPathName() }, "'OTHER'" },
        { { goodPath, out, "--preset", folder.getChildFile ("none.preset").getFullPathName() }, "cannot read preset" },
        { { goodPath, "/nonexistent/folder/out.wav" }, "cannot write" },
        { { goodPath, out, "--block", "0" }, "block size" },
        { { goodPath }, "expected INPUT and OUTPUT" },
        { { goodPath, out, "--plugin", folder.getChildFile ("Nothing.vst3").getFullPathName() }, "plug-in not found" },
        { { goodPath, out, "--plugin", folder.getFullPathName() }, "not a loadable VST3" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto result = run (c.args);
        EXPECT_NE (result.exitCode, 0u);
        EXPECT_TRUE (result.output.contains (c.expected)) << result.output;
        // trim takes off the final line break, so a newline that is still found means a second
        // line of output.
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << result.output;
        EXPECT_FALSE (juce::File (out).exists());
        // The five are the two WAV files, the text file and the two presets made above. Add to
        // this number when the test gets another input file.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 5); // nothing left behind
    }
}
} // namespace

namespace
{
// Sets the value straight in the tree, without `Settings::store` or `parse`, so that values such
// as a NaN or a word reach the preset. The id must exist in the default state: a failed search
// gives an invalid tree that can hold no property.
juce::MemoryBlock presetWith (const juce::String& id, const juce::var& value)
{
    Settings settings;
    auto state = settings.defaultState();
    state.getChildWithProperty ("id", id).setProperty ("value", value, nullptr);
    return Settings::writeState (state);
}

// Checks that the input survives when the output is the same file under another name, and that
// presets and WAV files with unusable contents are refused before an output exists.
TEST_F (RenderTool, RefusesWhatWouldHarmFilesOrMisreadSettings)
{
    const auto input = writeWav ("in.wav", program (2, 4800), 16);
    // Taken before the first run and compared after each case, so damage to the input shows up at
    // the case that caused it.
    const auto original = input.loadFileAsString();
    const auto link = folder.getChildFile ("link.wav");
    // The link is created at `link` and points to the input. Its path differs from the input's, so
    // comparing path texts would not find that they are one file.
    ASSERT_TRUE (input.createSymbolicLink (link, true));
    const auto hard = folder.getChildFile ("hard.wav");
    // The leading `::` is needed because the local variable `link` hides the system call of that
    // name. A hard link is a second name for the same file data and has no target to follow, so
    // resolving symbolic links does not reveal it.
    ASSERT_EQ (::link (input.getFullPathName().toRawUTF8(), hard.getFullPathName().toRawUTF8()), 0);

    // Writes a preset with one bad value and returns its path, ready for the argument lists below.
    auto presetFile = [&] (const char* name, const juce::String& id, const juce::var& value)
    {
        const auto file = folder.getChildFile (name);
        const auto data = presetWith (id, value);
        file.replaceWithData (data.getData(), data.getSize());
        return file.getFullPathName();
    };
    const auto nanPreset = presetFile ("nan.preset", "bassdrive", std::nan (""));
    const auto hugePreset = presetFile ("huge.preset", "input", 1.0e30);
    // Mode names are accepted after `--set`, but this stored word is no value for a mode and must
    // be refused.
    const auto wordPreset = presetFile ("word.preset", "mode2", "loud");

    // A 64-bit float WAV: RIFF, fmt (format 3, 2 channels, 48 kHz, 64 bits), a little data.
    const auto doubles = folder.getChildFile ("double.wav");
    {
        juce::MemoryOutputStream s;
        // 16 frames of 2 channels at 8 bytes each, 256 bytes in all.
        const juce::uint32 dataBytes = 16 * 8 * 2;
        s.write ("RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the fmt chunk, 8
        // for the data chunk's header and the 256 data bytes make 292.
        s.writeInt ((int) (36 + dataBytes));
        s.write ("WAVEfmt ", 8);
        s.writeInt (16);
        s.writeShort (3);
        s.writeShort (2);
        s.writeInt (48000);
        // Bytes per second: a frame takes 16 bytes (2 channels of 8), the same 16 that follows as
        // the frame size.
        s.writeInt (48000 * 16);
        s.writeShort (16);
        s.writeShort (64);
        s.write ("data", 4);
        s.writeInt ((int) dataBytes);
        for (juce::uint32 i = 0; i < dataBytes / 8; ++i)
            s.writeDouble (0.25);
        doubles.replaceWithData (s.getData(), s.getDataSize());
    }
    // Counted after all inputs exist, so each case can check that the number has not changed. An
    // input added later in the setup must come before this line.
    const auto filesBefore = folder.getNumberOfChildFiles (juce::File::findFiles);

    struct Case { juce::StringArray args; const char* expected; };
    const auto in = input.getFullPathName(), out = folder.getChildFile ("out.wav").getFullPathName();
    // The fourth case names the input by its symbolic link and the output by its hard link, so
    // neither path is the original's, yet both lead to the same data.
    const Case cases[] = {
        { { in, in }, "OUTPUT is the INPUT" },
        { { in, folder.getChildFile ("./in.wav").getFullPathName() }, "OUTPUT is the INPUT" },
        { { in, link.getFullPathName() }, "OUTPUT is the INPUT" },
        { { link.getFullPathName(), hard.getFullPathName() }, "OUTPUT is the INPUT" },
        { { in, out, "--preset", nanPreset }, "bad value for bassdrive" },
        { { in, out, "--preset", hugePreset }, "bad value for input" },
        { { in, out, "--preset", wordPreset }, "bad value for mode2" },
        { { doubles.getFullPathName(), out }, "64-bit float WAV files are not supported" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto result = run (c.args);
        EXPECT_NE (result.exitCode, 0u);
        EXPECT_TRUE (result.output.contains (c.expected)) << result.output;
        EXPECT_EQ (input.loadFileAsString(), original);
        EXPECT_FALSE (juce::File (out).exists());
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), filesBefore);
    }

    if (geteuid() != 0) // the superuser reads every file
    {
        // Created after the loop, because one more file in the folder would upset the comparison
        // with `filesBefore`.
        const auto locked = writeWav ("locked.wav", program (1, 480), 16);
        locked.setReadOnly (true);
        // setReadOnly takes away just the right to write, so chmod is needed to remove the right
        // to read as well.
        chmod (locked.getFullPathName().toRawUTF8(), 0);
        const auto result = run ({ locked.getFullPathName(), out });
        EXPECT_TRUE (result.output.contains ("cannot read input")) << result.output;
        // A file that cannot be opened says nothing about its format, so the message must not
        // blame the format.
        EXPECT_FALSE (result.output.contains ("not a WAV")) << result.output;
    }
}

// A header claiming more audio than the file holds is a file cut short: both renderers refuse
// it, naming the file and what is missing, and write nothing (a claim of 4 GB allocates nothing).
TEST_F (RenderTool, HeadersClaimingMoreAudioThanTheFileHoldsAreRefused)
{
    // Writes a correct WAV file and then overwrites the size in its data chunk. The samples
    // themselves stay, so `frames` tells what the file really holds and `claimedBytes` what its
    // header says.
    auto withClaim = [&] (const char* name, int frames, juce::uint32 claimedBytes)
    {
        const auto file = writeWav (name, program (2, frames), 16);
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        auto* d = static_cast<unsigned char*> (bytes.getData());
        // The search starts behind the 12 bytes of "RIFF", size and "WAVE". The limit of `i + 8`
        // keeps both the tag and the four size bytes after it inside the file.
        for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
            if (std::memcmp (d + i, "data", 4) == 0)
            {
                // WAV sizes are stored low byte first: 1920000, which is 0x001D4C00, becomes 00 4C
                // 1D 00.
                for (int k = 0; k < 4; ++k)
                    d[i + 4 + (size_t) k] = (unsigned char) (claimedBytes >> (8 * k));
                break;
            }
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    };

    struct Case { const char* name; int frames; juce::uint32 claimed; };
    // A frame takes 4 bytes, so the first file holds 192000 bytes and claims 1920000. The second
    // holds 19200 and claims 4294967280, close to the 32-bit limit, where signed arithmetic or
    // adding a header size would overflow.
    for (const auto& c : { Case { "tenfold.wav", 48000, 48000u * 4u * 10u }, Case { "huge.wav", 4800, 0xfffffff0u } })
        for (const auto& renderer : renderers())
        {
            SCOPED_TRACE (juce::String (c.name) + " through " + renderer.name);
            const auto in = withClaim (c.name, c.frames, c.claimed);
            const auto out = folder.getChildFile ("out.wav");
            const auto result = renderer.run (*this, { in.getFullPathName(), out.getFullPathName() });
            // Exit code 1 stands for a refused file. Errors in the command line itself give 2, as
            // the tests of unknown options expect.
            EXPECT_EQ (result.exitCode, 1u) << result.output;
            EXPECT_TRUE (result.output.contains (juce::String (c.name) + ": truncated: the data chunk holds " + juce::String (c.frames * 4)
                                                 + " of the " + juce::String (c.claimed) + " bytes its header gives"))
                << result.output;
            EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << result.output;
            EXPECT_FALSE (out.exists());
        }
}

// The other formats' headers are claims too: one second of audio claiming a hundred is refused.
TEST_F (RenderTool, AiffAndFlacHeadersClaimingMoreAudioAreRefused)
{
    constexpr int frames = 48000;
    constexpr juce::uint32 claimed = 100 * 48000;
    // Writes a real file in the given format and hands back its bytes for patching. The intact
    // file stays in the folder until the loop below replaces it.
    auto encode = [&] (juce::AudioFormat& format, const char* name)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (qorbtest::writeAudio (format, file, program (2, frames), 48000.0, 16));
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    };
    // AIFF stores its numbers high byte first: 4800000, which is 0x00493E00, becomes 00 49 3E 00.
    const auto putBigEndian32 = [] (juce::MemoryBlock& b, size_t at, juce::uint32 v) {
        for (int k = 0; k < 4; ++k)
            b[at + (size_t) k] = (char) (v >> (24 - 8 * k));
    };
    // Starts behind the 12-byte file header, so a real hit is at least 12 and a result of 0 can
    // mean "not found".
    const auto find = [] (const juce::MemoryBlock& b, const char* tag) {
        for (size_t i = 12; i + 4 <= b.getSize(); ++i)
            if (std::memcmp (b.begin() + i, tag, 4) == 0)
                return i;
        return (size_t) 0;
    };

    // AIFF: the frame count in the common chunk and the sound data chunk's size.
    juce::AiffAudioFormat aiff;
    auto aiffBytes = encode (aiff, "claims.aiff");
    const auto comm = find (aiffBytes, "COMM"), ssnd = find (aiffBytes, "SSND");
    ASSERT_TRUE (comm > 0 && ssnd > 0);
    // The frame count sits 10 bytes into the common chunk, after the 4-byte tag, the 4-byte size
    // and the 2-byte channel count.
    putBigEndian32 (aiffBytes, comm + 10, claimed);
    // The chunk size counts 4 bytes a frame plus 8 for the offset and block size fields that come
    // before the samples. The message expected below gives the sound bytes alone, 19200000 and not
    // 19200008.
    putBigEndian32 (aiffBytes, ssnd + 4, claimed * 4 + 8);

    // FLAC: the 36-bit total in the stream information block, right after "fLaC" and its header.
    auto flacBytes = [&] {
        const auto file = folder.getChildFile ("claims.flac");
        auto* encoder = FLAC__stream_encoder_new();
        // The encoder takes its format settings before it is initialised, so these calls have to
        // come before the init call.
        FLAC__stream_encoder_set_channels (encoder, 2);
        FLAC__stream_encoder_set_bits_per_sample (encoder, 16);
        FLAC__stream_encoder_set_sample_rate (encoder, 48000);
        EXPECT_EQ (FLAC__stream_encoder_init_file (encoder, file.getFullPathName().toRawUTF8(), nullptr, nullptr),
                   FLAC__STREAM_ENCODER_INIT_STATUS_OK);
        const auto audio = program (2, frames);
        std::vector<FLAC__int32> interleaved;
        // Lays the samples out frame by frame, left then right, as the encoder's interleaved call
        // expects. Scaling by 32767 keeps samples within ±1 inside the 16-bit range declared
        // above.
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < 2; ++ch)
                interleaved.push_back ((FLAC__int32) std::lround (audio.getSample (ch, i) * 32767.0f));
        // The last argument counts frames and not entries: 48000 for a vector of 96000 values.
        EXPECT_TRUE (FLAC__stream_encoder_process_interleaved (encoder, interleaved.data(), (unsigned) frames));
        // Writes out the remaining audio and goes back to complete the stream information,
        // including the total that is patched below. The file must not be read before this.
        FLAC__stream_encoder_finish (encoder);
        FLAC__stream_encoder_delete (encoder);
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }();
    ASSERT_EQ (std::memcmp (flacBytes.begin(), "fLaC", 4), 0);
    // Kept before the patch, because the cut-off stream further down needs an honest header.
    const auto flacWhole = flacBytes;
    juce::uint64 field = 0;
    // Reads bytes 18 to 25 as one big-endian number. Before them come 4 bytes of "fLaC", a 4-byte
    // block header and 10 bytes of block and frame sizes. The cast to uint8 stops a negative char
    // from spreading its sign over the bits already collected.
    for (int k = 0; k < 8; ++k)
        field = (field << 8) | (juce::uint8) flacBytes[18 + (size_t) k];
    // The upper 28 bits hold the sample rate, channel count and sample size and must survive. The
    // mask clears just the low 36 bits, which then take the claimed 4800000 frames.
    field = (field & ~((juce::uint64 (1) << 36) - 1)) | claimed;
    for (int k = 0; k < 8; ++k)
        flacBytes[18 + (size_t) k] = (char) (field >> (56 - 8 * k));

    // And a FLAC stream cut off part-way, as an interrupted download leaves it.
    auto flacCut = flacWhole;
    // The header still gives the full 48000 frames, but a third of the bytes decodes to fewer. How
    // many depends on where the cut falls, so the message expected below stops before the number.
    flacCut.setSize (flacWhole.getSize() / 3);

    const struct
    {
        const char* name;
        const juce::MemoryBlock* bytes;
        const char* reason;
    } cases[] = {
        { "claims.aiff", &aiffBytes, "claims.aiff: truncated: the sound data holds 192000 of the 19200000 bytes its header gives" },
        { "claims.flac", &flacBytes, "claims.flac: truncated: the FLAC stream decodes to 48000 of the 4800000 frames its header gives" },
        { "cut.flac", &flacCut, "cut.flac: truncated: the FLAC stream decodes to " },
    };
    for (const auto& c : cases)
        for (const auto& renderer : renderers())
        {
            SCOPED_TRACE (juce::String (c.name) + " through " + renderer.name);
            const auto in = folder.getChildFile (c.name);
            // Written again for each renderer, so both start from the same bytes. For the AIFF
            // file this also replaces the intact version that `encode` left.
            ASSERT_TRUE (in.replaceWithData (c.bytes->getData(), c.bytes->getSize()));
            const auto out = folder.getChildFile ("out.wav");
            const auto result = renderer.run (*this, { in.getFullPathName(), out.getFullPathName() });
            EXPECT_EQ (result.exitCode, 1u) << result.output;
            EXPECT_TRUE (result.output.contains (c.reason)) << result.output;
            EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << result.output;
            EXPECT_FALSE (out.exists());
        }
}

// Offers paths that exist but cannot be read like a normal preset file. The tool has to look at a
// file's type and size before it reads the contents.
TEST_F (RenderTool, PresetsThatCannotBePresetsAreRefusedWithOneLine)
{
    const auto in = writeWav ("in.wav", program (2, 4800), 16);
    // Opening a FIFO for reading normally waits for a writer, and there is none here. A tool that
    // opened it without looking at its type would hang and not fail.
    const auto fifo = folder.getChildFile ("fifo.preset");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto huge = folder.getChildFile ("huge.preset");
    {
        // 8 MiB of zeros. The expected complaint is about size, so the limit has to be applied
        // before the contents are judged.
        juce::MemoryBlock junk (8 << 20, true);
        huge.replaceWithData (junk.getData(), junk.getSize());
    }
    const auto directory = folder.getChildFile ("folder.preset");
    directory.createDirectory();

    struct Case { juce::String preset; const char* expected; };
    // "/dev/zero" gives bytes without end, so reading it to the end would never finish. It has to
    // be turned away by type, since a size check has no useful size to go by.
    const Case cases[] = {
        { "/dev/zero", "not a regular file" },
        { fifo.getFullPathName(), "not a regular file" },
        { directory.getFullPathName(), "not a regular file" },
        { huge.getFullPathName(), "too large" },
    };
    const auto out = folder.getChildFile ("out.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.preset);
        const auto result = run ({ in.getFullPathName(), out.getFullPathName(), "--preset", c.preset });
        EXPECT_EQ (result.exitCode, 1u) << result.output;
        EXPECT_TRUE (result.output.contains (c.expected)) << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << result.output;
        EXPECT_FALSE (out.exists());
    }
}

TEST_F (RenderTool, AFullDiskIsAnErrorAndLeavesNoOutput)
{
    const auto in = writeWav ("in.wav", program (2, 96000), 16); // 2 s: 384044 bytes of output
    const auto out = folder.getChildFile ("out.wav");
    // A file size limit (in the shell's 512-byte blocks) about 2 KB short of the output stands in
    // for a disk that fills up while the last buffered data goes out; the signal the limit raises
    // is ignored so that the write fails the way it does on a full disk.
    const auto result = runWithFileSizeLimit ({ QORB_RENDER_TOOL, "--plugin", bundle.getFullPathName(), in.getFullPathName(),
                                                out.getFullPathName() },
                                              746, true);
    const auto& output = result.output;
    EXPECT_NE (result.exitCode, 0u) << output;
    EXPECT_TRUE (output.contains ("failed")) << output;
    // The summary line with the output's name belongs to a finished render, so it must not appear
    // before the last write has succeeded.
    EXPECT_FALSE (output.contains ("Output:")) << output;
    EXPECT_FALSE (out.exists());
    // Just the input is left: neither the output nor a partly written temporary file.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST_F (RenderTool, InterruptedRendersLeaveNoTemporaryFile)
{
    // Thirty seconds of audio, so that the render is still running when the signal arrives.
    const auto in = writeWav ("long.wav", program (2, 48000 * 30), 16);
    const auto out = folder.getChildFile ("out.wav");
    // A shell without job control starts background commands with SIGINT ignored. The second round
    // therefore ends the tool only if it installs its own handler, as the default action would not
    // apply.
    for (const auto sig : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (sig);
        // Placed beside the folder and not in it, because the tests below count the files inside.
        const auto pidFile = folder.getSiblingFile (folder.getFileName() + ".pid");
        // 16x oversampling keeps it busy for seconds; the shell reports the tool's process id.
        const auto command = "'" + juce::String (QORB_RENDER_TOOL) + "' --plugin '" + bundle.getFullPathName() + "' --set os=4 --quiet '"
                             + in.getFullPathName() + "' '" + out.getFullPathName() + "' >/dev/null 2>&1 & echo $! > '"
                             + pidFile.getFullPathName() + "'";
        ASSERT_EQ (std::system (command.toRawUTF8()), 0);
        const auto pid = pidFile.loadFileAsString().trim().getIntValue();
        pidFile.deleteFile();
        // An empty or unreadable file gives 0, and `kill (0, sig)` would signal the test's own
        // process group.
        ASSERT_GT (pid, 0);

        // Wait for the temporary output to appear, then interrupt.
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        // Two files mean the input and the temporary output, so the temporary file has to be made
        // in the same folder. The deadline ends the wait if the tool fails early.
        while (folder.getNumberOfChildFiles (juce::File::findFiles) < 2 && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (20);
        ASSERT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2) << "no temporary file appeared";
        // Gives the render time to get past creating the file and into its work before the signal
        // comes.
        juce::Thread::sleep (200);
        ASSERT_EQ (kill (pid, sig), 0);
        // Signal 0 sends nothing and just asks whether the process exists. Its starting shell is
        // gone, so another process collects it when it ends, and the check then fails and ends the
        // loop.
        while (kill (pid, 0) == 0 && juce::Time::getMillisecondCounter() < deadline + 30000)
            juce::Thread::sleep (20);

        EXPECT_FALSE (out.exists());
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "a temporary file was left behind";
    }
}
} // namespace

// A fixed-point file cannot hold what goes past full scale: the render says how much was cut.
TEST_F (RenderTool, ClippedFixedPointOutputIsReportedEvenWhenQuiet)
{
    juce::AudioBuffer<float> loud (2, 24000);
    // A peak of 0.9 fits into fixed point as it is. Going by gain alone, +12 dB is a factor of
    // about 3.98 and takes it to about 3.6, far past full scale.
    for (int i = 0; i < loud.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            loud.setSample (ch, i, 0.9f * (float) std::sin (0.03 * i));
    const auto in = writeWav ("loud.wav", loud, 24);
    // All three cases use `--quiet`, so the warning has to get through it. The float case has the
    // same gain as the first but can store values above 1.0, which shows that the warning depends
    // on the output format and not on the level alone.
    const struct
    {
        const char* what;
        juce::StringArray args;
        bool warned;
    } cases[] = {
        { "24-bit, +12 dB out", { "--quiet", "--set", "output=12", "--set", "agc=0" }, true },
        { "float, +12 dB out", { "--quiet", "--bits", "32", "--set", "output=12", "--set", "agc=0" }, false },
        { "24-bit, as it comes", { "--quiet" }, false },
    };
    for (const auto& c : cases)
    {
        auto args = c.args;
        args.add (in.getFullPathName());
        args.add (folder.getChildFile ("out.wav").getFullPathName());
        const auto result = run (args);
        // Clipping is a warning: the file is still written and the exit code stays 0.
        EXPECT_EQ (result.exitCode, 0u) << c.what << ": " << result.output;
        EXPECT_EQ (result.output.contains ("samples clipped"), c.warned) << c.what << ": " << result.output;
        if (c.warned)
        {
            EXPECT_TRUE (result.output.contains ("24-bit output (peak +")) << result.output;
        }
    }
}

// A name that begins with "-" (a loop over a folder passes "-6 dB mix.wav") is an unknown option
// to both renderers, never taken for a file, until "--" ends the options: after it, it is the file.
TEST_F (RenderTool, NamesBeginningWithADashAreFilesAfterTheEndOfOptions)
{
    writeWav ("-6 dB mix.wav", program (2, 4800), 16);
    // The output name starts with a dash too, so "--" must cover both names. The spaces and
    // brackets in it are why the words are quoted in the shell command below.
    const auto out = folder.getChildFile ("-6 dB mix (rendered).wav");
    for (const auto& renderer : renderers())
    {
        SCOPED_TRACE (renderer.name);
        // Run in the folder, with the names as a shell loop gives them.
        const auto inFolder = [&] (const juce::StringArray& args) {
            // The names must reach the tool without a folder in front, or they would not begin
            // with a dash, so the shell changes into the folder first. `exec` puts the tool in the
            // shell's place, which makes its exit code the one that is returned.
            auto command = "cd '" + folder.getFullPathName() + "' && exec";
            for (const auto& word : renderer.start)
                command << " '" << word << "'";
            for (const auto& word : args)
                command << " '" << word << "'";
            return runTool ({ "/bin/sh", "-c", command });
        };
        auto result = inFolder ({ "--quiet", "-6 dB mix.wav", out.getFileName() });
        // Code 2 marks an error in the command line, as opposed to the 1 given for a file that is
        // refused.
        EXPECT_EQ (result.exitCode, 2u) << result.output;
        EXPECT_TRUE (result.output.contains ("unknown option -6 dB mix.wav")) << result.output;
        EXPECT_FALSE (out.exists());

        result = inFolder ({ "--quiet", "--", "-6 dB mix.wav", out.getFileName() });
        EXPECT_EQ (result.exitCode, 0u) << result.output;
        EXPECT_EQ (read (out).getNumSamples(), 4800);
        // Removed so that the next renderer's check that no output exists is about its own run.
        out.deleteFile();
    }
}

// With no --plugin, the renderer takes the user's bundle first and says which it used.
TEST_F (RenderTool, WithoutAPluginNamedTheUsersBundleIsUsedAndNamed)
{
    // A made-up home inside the fixture's folder keeps the test independent of the plug-ins
    // installed for the user who runs it.
    const auto home = folder.getChildFile ("home");
    ASSERT_TRUE (home.getChildFile (".vst3").createDirectory());
    ASSERT_TRUE (bundle.createSymbolicLink (home.getChildFile (".vst3/QORB.vst3"), false));
    const auto in = writeWav ("in.wav", program (2, 4800), 16);
    // Calls the tool directly, because `run` would add `--plugin`. `env` changes HOME for this one
    // process and leaves the test's own environment alone.
    const auto result = runTool ({ "env", "HOME=" + home.getFullPathName(), QORB_RENDER_TOOL, in.getFullPathName(),
                                   folder.getChildFile ("out.wav").getFullPathName() });
    EXPECT_EQ (result.exitCode, 0u) << result.output;
    // The path expected is that of the link in the home and not of the bundle it points to, so the
    // tool has to name the place where it found the plug-in.
    EXPECT_TRUE (result.output.contains ("Plug-in: " + home.getChildFile (".vst3/QORB.vst3").getFullPathName())) << result.output;
}

// The manual's figures on the modes are the tool's: its tables, as qorb-curves measures them now,
// stand in the manual as they are, and every mode has its picture.
TEST_F (ToolFixture, TheManualsModeTablesAreWhatTheToolMeasures)
{
    const auto result = runTool ({ QORB_CURVES_TOOL, folder.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0u) << result.output;
    // One picture for each mode, searched in the folder itself and not below it. A new mode
    // without a picture changes the count on one side only.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.png").size(), qorbmodes::count);
    const auto measured = folder.getChildFile ("modes.md").loadFileAsString();
    // Makes sure that a real table was measured before it is compared, so an empty file cannot
    // match an empty section.
    ASSERT_TRUE (measured.contains ("| Limiter B |")) << measured;

    const auto manual = juce::File (QORB_SOURCE_DIR "/docs/MANUAL.md").loadFileAsString();
    // `begin` includes its line break and `end` does not, so the text between them starts with the
    // table's first character and keeps its last line break, as in modes.md.
    const juce::String begin ("<!-- qorb-curves modes.md: begin -->\n"), end ("<!-- qorb-curves modes.md: end -->");
    // Both markers must be present, because the cutting below gives other text and no error when
    // one is missing.
    ASSERT_TRUE (manual.contains (begin) && manual.contains (end));
    const auto inManual = manual.fromFirstOccurrenceOf (begin, false, false).upToFirstOccurrenceOf (end, false, false);
    EXPECT_EQ (inManual, measured) << "run qorb-curves docs/pictures/modes and copy modes.md into the manual";
}

// The manual's latency table is the one `qorb-host --latency` prints from what the VST3 tells a
// host at every choice and rate, as it prints it.
TEST_F (ToolFixture, TheManualsLatencyTableIsWhatTheHostToolPrints)
{
    const auto result = runTool ({ QORB_HOST_TOOL, "--latency", qorbtest::vst3Bundle().getFullPathName() });
    ASSERT_EQ (result.exitCode, 0u) << result.output;
    // Also guards the search below: an empty output would be found in any manual.
    ASSERT_TRUE (result.output.startsWith ("| Oversampling | Off | 2x | 4x | 8x | 16x |\n")) << result.output;
    const auto manual = juce::File (QORB_SOURCE_DIR "/docs/MANUAL.md").loadFileAsString();
    // The whole output must appear as one piece, so an extra printed line or a changed space fails
    // as surely as a wrong number.
    EXPECT_TRUE (manual.contains (result.output)) << "copy the output of qorb-host --latency into the manual:\n" << result.output;

    // Only a VST3 host's view is read: an LV2 bundle is refused, not measured.
    EXPECT_EQ (runTool ({ QORB_HOST_TOOL, "--latency", qorbtest::lv2Bundle().getFullPathName() }).exitCode, 2u);
}

// The manual's other figures on what a host sees are the plug-in's own: the latency of every
// oversampling choice (as the processor reports it, at two rates; `qorb-host --latency` writes
// the table), the crossover positions' frequencies and the parameter count.
TEST (ManualFigures, LatencyTableCrossoversAndParameterCountAreThePluginsOwn)
{
    const auto manual = juce::File (QORB_SOURCE_DIR "/docs/MANUAL.md").loadFileAsString();
    const auto row = manual.fromFirstOccurrenceOf ("| Latency (samples, at any rate) |", false, false).upToFirstOccurrenceOf ("\n", false, false);
    // The row reads like " 55 | 67 |", and splitting at the bars gives padded cells and an empty
    // one after the last bar. Trimming and removing empties leaves just the figures.
    auto cells = juce::StringArray::fromTokens (row, "|", "");
    cells.trim();
    cells.removeEmptyStrings();
    // One cell for each oversampling choice, from Off to 16x. A row that is missing from the
    // manual gives no cells and stops here.
    ASSERT_EQ (cells.size(), 5) << row;

    TollvikAudioProcessor processor;
    auto* os = processor.gearModule.getParameterManager()->treeState.getParameter ("os");
    // Both rates are compared with the same five cells, since the manual's row says that the
    // figures hold at any rate.
    for (const auto rate : { 44100.0, 96000.0 })
        for (int choice = 0; choice < 5; ++choice)
        {
            // The host's call takes a value from 0 to 1, so the choice's index is converted first.
            // It is set before prepareToPlay so that the latency read afterwards belongs to this
            // choice.
            os->setValueNotifyingHost (os->convertTo0to1 ((float) choice));
            processor.setPlayConfigDetails (2, 2, rate, 256);
            processor.prepareToPlay (rate, 256);
            EXPECT_EQ (juce::String (processor.getLatencySamples()), cells[choice]) << "oversampling " << choice << " at " << rate;
            processor.releaseResources();
        }

    // The crossover positions, as the host shows them.
    auto* crossover = processor.gearModule.getParameterManager()->treeState.getParameter ("crossover1");
    for (const auto position : { 0.25f, 0.5f, 0.75f, 1.0f })
    {
        // getText takes a position from 0 to 1 and gives the text a host would show, so a phrase
        // starts like "0.25 is" and goes on with the parameter's own wording.
        const auto phrase = juce::String (position) + " is " + crossover->getText (position, 32);
        // The manual's sentence may be broken over two lines, so line breaks are turned into
        // spaces before the search.
        EXPECT_TRUE (manual.replace ("\n", " ").contains (phrase)) << phrase;
    }

    // The sentence holds two numbers, the plug-in's own count and one more for the host's bypass,
    // so adding a parameter means changing both.
    const auto count = processor.getParameters().size();
    EXPECT_TRUE (manual.contains ("QORB publishes " + juce::String (count) + " parameters (your host adds its own bypass, so it lists "
                                  + juce::String (count + 1) + ")"));
}

// Every tool answers --help with its usage and leaves the folder it ran in as it was.
TEST_F (ToolFixture, EveryToolAnswersHelpAndCreatesNothing)
{
    for (const auto* tool : { QORB_RENDER_TOOL, QORB_LV2_TOOL, QORB_HOST_TOOL, QORB_SCREENSHOT_TOOL, QORB_CURVES_TOOL,
                              QORB_DEMO_TOOL, QORB_PRESETS_TOOL, QORB_PINK_TOOL, QORB_BANK_TOOL })
        for (const auto* word : { "--help", "-h" })
        {
            const auto name = juce::File (tool).getFileName() + " " + word;
            // The folder, the tool and the option go in as `$0`, `$1` and `$2` and not as part of
            // the command text, so spaces or quotes in a path need no escaping.
            const auto result = runTool ({ "/bin/sh", "-c", "cd \"$0\" && exec \"$1\" \"$2\"", folder.getFullPathName(), tool, word });
            EXPECT_EQ (result.exitCode, 0u) << name << ": " << result.output;
            EXPECT_TRUE (result.output.startsWith ("usage:")) << name << ": " << result.output;
            // Directories count here as well. The folder is never cleared between runs, so a file
            // left by one tool would also fail the runs after it.
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << name;
        }
    // An option a tool does not take is an error, never a folder to create.
    const auto result = runTool ({ "/bin/sh", "-c", "cd \"$0\" && exec \"$1\" --out", folder.getFullPathName(), QORB_CURVES_TOOL });
    EXPECT_EQ (result.exitCode, 2u) << result.output;
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

namespace
{
// "--preset NAME" takes a preset as the plug-in's preset menu shows it: from the factory folder
// in the user's home and the user's own folder, sub-folders as the menu's sub-menus; while the
// home holds no factory presets, from the folder installed beside the plug-in. Both renderers
// take the same names and give what the preset's file gives.
TEST_F (RenderTool, PresetsByNameAsThePresetMenuFindsThem)
{
    // A home of the test's own, so that presets belonging to the user who runs the tests play no
    // part.
    const auto home = folder.getChildFile ("home");
    const auto factory = home.getChildFile ("7rq2/PluginData/QORB/Presets");
    const auto user = home.getChildFile ("7rq2/UserData/QORB/User Presets");
    // Each preset its own output level, so a render shows which one was taken.
    const auto writePreset = [] (const juce::File& file, float output) {
        Settings settings;
        auto state = settings.defaultState();
        Settings::store (state, "output", output);
        Settings::store (state, "bassdrive", 60.0f);
        const auto blob = Settings::writeState (state);
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (file.replaceWithData (blob.getData(), blob.getSize()));
        return file;
    };
    const auto glue = writePreset (factory.getChildFile ("Mix Bus/Warm Glue.preset"), -3.0f);
    const auto kick = writePreset (factory.getChildFile ("Drums/Kick.preset"), -6.0f);
    const auto mine = writePreset (user.getChildFile ("Mine.preset"), -9.0f);
    // The second preset named "Kick", in another folder. It makes the bare name ambiguous for the
    // refusal below, while the name with its folder still works.
    const auto liveKick = writePreset (user.getChildFile ("Live/Kick.preset"), -12.0f);
    const auto in = writeWav ("in.wav", program (2, 4800), 24);
    const auto out = folder.getChildFile ("out.wav");

    // A prefix the product was installed under, with its factory presets and the plug-ins.
    const auto prefix = folder.getChildFile ("prefix");
    // Shares its name with the factory preset in the home but has another level, so the render
    // shows which of the two places was used.
    const auto installedGlue = writePreset (prefix.getChildFile ("share/qorb/Presets/Mix Bus/Warm Glue.preset"), -15.0f);
    ASSERT_TRUE (prefix.getChildFile ("lib/vst3").createDirectory() && prefix.getChildFile ("lib/lv2").createDirectory());
    // The bundles in the prefix are links, so the presets at share/qorb/Presets can be found from
    // the path given to the tool, but not from the place the link points to.
    ASSERT_TRUE (bundle.createSymbolicLink (prefix.getChildFile ("lib/vst3/QORB.vst3"), false));
    ASSERT_TRUE (qorbtest::lv2Bundle().createSymbolicLink (prefix.getChildFile ("lib/lv2/QORB.lv2"), false));
    const auto emptyHome = folder.getChildFile ("empty-home");
    ASSERT_TRUE (emptyHome.createDirectory());

    struct Tool { const char* name; const char* program; const char* bundleOption; juce::File bundle, installed; };
    const Tool tools[] = {
        { "qorb-render", QORB_RENDER_TOOL, "--plugin", bundle, prefix.getChildFile ("lib/vst3/QORB.vst3") },
        { "qorb-lv2-render", QORB_LV2_TOOL, "--bundle", qorbtest::lv2Bundle(), prefix.getChildFile ("lib/lv2/QORB.lv2") },
    };
    for (const auto& tool : tools)
    {
        const auto render = [&] (const juce::File& inHome, const juce::File& plugin, const juce::StringArray& options) {
            juce::StringArray args { "env", "HOME=" + inHome.getFullPathName(), tool.program, tool.bundleOption, plugin.getFullPathName() };
            args.addArray (options);
            return runTool (args);
        };
        // Deletes the old output first, so a failed render gives an empty block and not the bytes
        // of the render before.
        const auto renderedWith = [&] (const juce::File& inHome, const juce::File& plugin, const juce::String& preset) {
            out.deleteFile();
            const auto result = render (inHome, plugin, { "--quiet", "--preset", preset, in.getFullPathName(), out.getFullPathName() });
            EXPECT_EQ (result.exitCode, 0u) << preset << ": " << result.output;
            juce::MemoryBlock bytes;
            out.loadFileAsData (bytes);
            return bytes;
        };

        struct Case { const char* name; juce::File file; };
        // The names cover a bare name, one in other letter case, a name with its folder, one with
        // its extension and a user preset in a sub-folder.
        const Case byName[] = {
            { "Warm Glue", glue },
            { "warm GLUE", glue },
            { "Mix Bus/Warm Glue", glue },
            { "Drums/Kick", kick },
            { "Drums/Kick.preset", kick },
            { "Mine", mine },
            { "User Presets/Live/Kick", liveKick },
        };
        for (const auto& c : byName)
        {
            SCOPED_TRACE (juce::String (tool.name) + " --preset \"" + c.name + "\"");
            // The expected bytes come from the same tool, given the preset's full path, so the two
            // runs differ in nothing but how the preset was named.
            const auto expected = renderedWith (home, tool.bundle, c.file.getFullPathName());
            // 4800 frames of 2 channels at 3 bytes are 28800 bytes, and the header makes the file
            // larger. Without this check, two empty results would count as equal.
            EXPECT_GT (expected.getSize(), 4800u * 6);
            EXPECT_TRUE (renderedWith (home, tool.bundle, c.name) == expected);
        }
        // Two presets must give different files, or the equal results above would not show which
        // preset had been taken.
        EXPECT_FALSE (renderedWith (home, tool.bundle, glue.getFullPathName()) == renderedWith (home, tool.bundle, mine.getFullPathName()));

        {
            SCOPED_TRACE (juce::String (tool.name) + " with no factory presets in the home");
            // The home holds no presets, so the name has to lead to the installed file with its
            // own level of -15.
            EXPECT_TRUE (renderedWith (emptyHome, tool.installed, "Warm Glue") == renderedWith (emptyHome, tool.installed, installedGlue.getFullPathName()));
        }

        struct Refused { const char* preset; const char* expected; };
        // A bare name that fits two presets is refused with both listed, and a misspelt one is
        // answered with near names. "Gone.preset" could be a path or a name, so its message covers
        // both readings.
        const Refused refused[] = {
            { "Kick", "more than one preset is named 'Kick': \"Drums/Kick\", \"User Presets/Live/Kick\" (give FOLDER/NAME)" },
            { "Warm Glu", "no preset is named 'Warm Glu'; near names: \"Mix Bus/Warm Glue\"" },
            { "Mien", "no preset is named 'Mien'; near names: \"User Presets/Mine\"" },
            { "Nothing Like It", "no preset is named 'Nothing Like It' (" },
            { "Gone.preset", "cannot read preset Gone.preset: no such file, and no preset is named 'Gone'" },
        };
        for (const auto& r : refused)
        {
            SCOPED_TRACE (juce::String (tool.name) + " --preset \"" + r.preset + "\"");
            out.deleteFile();
            const auto result = render (home, tool.bundle, { "--preset", r.preset, in.getFullPathName(), out.getFullPathName() });
            EXPECT_EQ (result.exitCode, 1u) << result.output;
            EXPECT_TRUE (result.output.contains (r.expected)) << result.output;
            // Each refusal points to `--list-presets` except the one for "Kick", whose message
            // already gives the full names to choose from.
            EXPECT_TRUE (result.output.contains (juce::String (tool.name) + " --list-presets lists them") || juce::String (r.preset) == "Kick")
                << result.output;
            EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << result.output;
            EXPECT_FALSE (out.exists());
        }

        // Listed by folder, in the menu's order.
        const auto listed = render (home, tool.bundle, { "--list-presets" });
        EXPECT_EQ (listed.exitCode, 0u) << listed.output;
        // Within the user's part the sub-folder "Live" comes before the presets that lie directly
        // in the user's folder. The comparison covers headings, indents and folder paths, so a
        // change to the layout has to be made here as well.
        EXPECT_TRUE (listed.output.startsWith ("Factory presets (" + factory.getFullPathName() + ")\n"
                                               "  Drums\n    Kick\n  Mix Bus\n    Warm Glue\n"
                                               "User presets (" + user.getFullPathName() + ")\n"
                                               "  User Presets/Live\n    Kick\n  User Presets\n    Mine\n"))
            << listed.output;
    }
}
} // namespace
