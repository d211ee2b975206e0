#pragma once

// For tests that run the command-line tools: a scratch folder per test, a child-process runner
// and a WAV reader.
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

struct ToolFixture : ::testing::Test
{
    juce::TemporaryFile folderHolder;
    juce::File folder;

    void SetUp() override
    {
        folder = folderHolder.getFile();
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    struct Result
    {
        juce::uint32 exitCode;
        juce::String output;
    };

    /** Runs args[0] with the rest as its arguments, collecting stdout and stderr. */
    static Result runTool (const juce::StringArray& args)
    {
        juce::ChildProcess tool;
        if (! tool.start (args))
            return { 255, "could not start " + args[0] };
        const auto output = tool.readAllProcessOutput();
        tool.waitForProcessToFinish (60000);
        return { tool.getExitCode(), output };
    }

    /** runTool under a file-size limit of `blocks` 512-byte blocks (ulimit -f), as a user's shell
        sets it; `ignoreSignal` makes the limit's signal ignored, as on a disk that fills up. */
    static Result runWithFileSizeLimit (const juce::StringArray& args, int blocks, bool ignoreSignal)
    {
        auto command = juce::String (ignoreSignal ? "trap '' XFSZ; " : "") + "ulimit -f " + juce::String (blocks) + "; exec";
        for (const auto& arg : args)
            command << " '" << arg << "'";
        return runTool ({ "/bin/sh", "-c", command });
    }

    /** The file's audio, empty when it is missing or not a WAV file. */
    static juce::AudioBuffer<float> readWav (const juce::File& file, int* bits = nullptr)
    {
        auto stream = file.createInputStream();
        if (stream == nullptr)
            return {};
        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (stream.release(), true));
        if (reader == nullptr)
            return {};
        if (bits != nullptr)
            *bits = (int) reader->bitsPerSample;
        juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&b, 0, b.getNumSamples(), 0, true, true);
        return b;
    }
};
