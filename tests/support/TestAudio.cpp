/*
 * Builds repeatable test signals in memory and saves buffers as audio files, the shorter
 * writeAudio handing a WAV format to the longer one, which does the file work.
 */
#include "support/TestAudio.h"

juce::AudioBuffer<float> qorbtest::program (int channels, int length, const Signal& signal)
{
    // One generator runs through the channels in turn, so each channel gets its own stretch of the
    // noise.
    juce::Random rng (signal.seed);
    juce::AudioBuffer<float> b (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
        {
            auto x = signal.level * (float) std::sin (signal.step * i * (ch + 1));
            if (signal.noise != 0.0f)
                x += signal.noise * (rng.nextFloat() - 0.5f);
            b.setSample (ch, i, x);
        }
    return b;
}

bool qorbtest::writeAudio (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    juce::WavAudioFormat wav;
    return writeAudio (wav, file, audio, sampleRate, bits);
}

bool qorbtest::writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                           int bits)
{
    // JUCE opens an existing file at its end, so without this the new audio would be appended to
    // the old.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    // Until a writer exists the stream still belongs to `stream`, which closes it on this return.
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
