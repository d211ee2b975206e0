// qorb-demo: synthesises a short stereo groove (drums, bass and chords) for trying the plug-in,
// or one of the other materials the factory bank is measured on. Seeded and sample-exact, so
// the same file comes out on every machine.
#include <cstring>
#include <iostream>

#include <juce_audio_formats/juce_audio_formats.h>
#include "Material.h"
#include "../../lib/Usage.h"

int main (int argc, char** argv)
{
    const char* const usage = "usage: qorb-demo [--part groove|drums|voice] OUT.wav [bars]\n"
                              "Synthesises a short stereo groove (or its drums alone, or a sung line) into OUT.wav.\n";
    if (const auto status = qorbtools::checkArguments (argc, argv, usage, { "--part" }); status >= 0)
        return status;
    juce::String part = "groove";
    std::vector<const char*> words;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--part") == 0 && i + 1 < argc)
            part = argv[++i];
        else
            words.push_back (argv[i]);
    }
    if (words.empty() || words.size() > 2 || ! juce::StringArray { "groove", "drums", "voice" }.contains (part))
    {
        std::cerr << usage;
        return 2;
    }
    const int bars = words.size() == 2 ? std::max (1, std::min (64, std::atoi (words[1]))) : 4;
    const auto buffer = part == "drums" ? material::drums (bars) : part == "voice" ? material::voice (bars) : material::groove (bars);

    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (words[0]);
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (stream != nullptr)
        writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), material::sampleRate, 2, 24, {}, 0));
    if (writer == nullptr)
    {
        std::cerr << "qorb-demo: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    writer.reset();
    std::cout << file.getFullPathName() << "\n";
    return 0;
}
