#pragma once

// The material the tests play through the plug-in and the tools, and the files they hand it in.
#include <juce_audio_formats/juce_audio_formats.h>

namespace qorbtest
{
/** A test signal: on each channel a sine of `level` stepping `step` radians a sample times the
    channel's number (so the channels differ), plus uniform noise of `noise` from a generator
    seeded with `seed` (none drawn when `noise` is 0). The same figures give the same samples. */
struct Signal
{
    float level;
    double step;
    float noise = 0.0f;
    int seed = 0;
};

juce::AudioBuffer<float> program (int channels, int length, const Signal& signal);

/** Writes `audio` into `file` in `format` (WAV unless given); false when no writer takes it. */
bool writeAudio (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits);
bool writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits);
} // namespace qorbtest
