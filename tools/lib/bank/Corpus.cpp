// The bank's materials. The real corpus is cut from lmms-common's recordings when it is measured,
// never stored in the repository: drum loops, bass lines, a choir and lead instruments, and mixes
// of them. Half of each kind is held out of the voicing.
#include "Corpus.h"

#include <cmath>
#include <cstdio>

#include <juce_audio_formats/juce_audio_formats.h>
#include <vorbis/vorbisfile.h>

#include "AudioFile.h"
#include "Material.h"

using namespace bank;

namespace
{
constexpr double corpusRate = 44100.0;
constexpr double clipSeconds = 3.0;
constexpr float peakTarget = 0.891f; // -1 dBFS

/** One recording in a piece: where in the sample it starts (seconds), and the RMS (dBFS) it is
    brought to before the parts are summed, so a mix's balance does not hang on how loud each
    sample happens to be stored. A part shorter than the piece repeats: the samples used so are loops. */
struct Part
{
    const char* sample;
    double from;
    double rms;
};

struct Clip
{
    Kind kind;
    const char* name;
    bool heldOut;
    std::vector<Part> parts;
};

// Drums and bass lines are loops; the voice kind is the package's closest to a voice (it holds no
// sung vocal): a choir, a flute and a trumpet playing lines. Mixes are a drum loop, a bass line and a
// pad, keys, guitar or choir, each from the same half (voicing or held out) as the piece.
const std::vector<Clip>& clips()
{
    static const std::vector<Clip> all {
        { Kind::mix, "909-acid-pad", false, { { "beats/909beat01.ogg", 0.0, -16.0 }, { "bassloops/tb303_01.ogg", 0.0, -19.0 }, { "stringsnpads/juno_pad01.ogg", 0.5, -23.0 } } },
        { Kind::mix, "break-techno-piano", false, { { "beats/break01.ogg", 0.0, -16.0 }, { "bassloops/techno_bass01.ogg", 0.0, -19.0 }, { "instruments/e_piano_accord01.ogg", 0.0, -22.0 } } },
        { Kind::mix, "electro-techno-choir", false, { { "beats/electro_beat02.ogg", 0.0, -17.0 }, { "bassloops/techno_bass01.ogg", 0.0, -19.0 }, { "stringsnpads/chorus02.ogg", 1.0, -20.0 } } },
        { Kind::mix, "jungle-rave-strings", true, { { "beats/jungle01.ogg", 0.0, -16.0 }, { "bassloops/rave_bass01.ogg", 0.0, -19.0 }, { "stringsnpads/strings01.ogg", 0.5, -23.0 } } },
        { Kind::mix, "electro-riff-guitar", true, { { "beats/electro_beat01.ogg", 0.0, -16.0 }, { "bassloops/briff01.ogg", 0.0, -19.0 }, { "latin/latin_guitar03.ogg", 0.0, -22.0 } } },
        { Kind::mix, "break-techno-trumpet", true, { { "beats/break02.ogg", 0.0, -17.0 }, { "bassloops/techno_bass02.ogg", 0.0, -19.0 }, { "instruments/trumpet01.ogg", 0.0, -20.0 } } },
        { Kind::drums, "909-beat", false, { { "beats/909beat01.ogg", 0.0, -16.0 } } },
        { Kind::drums, "break", false, { { "beats/break01.ogg", 0.0, -16.0 } } },
        { Kind::drums, "electro", false, { { "beats/electro_beat02.ogg", 0.0, -16.0 } } },
        { Kind::drums, "jungle", true, { { "beats/jungle01.ogg", 0.0, -16.0 } } },
        { Kind::drums, "break-2", true, { { "beats/break02.ogg", 0.0, -16.0 } } },
        { Kind::drums, "electro-2", true, { { "beats/electro_beat01.ogg", 0.0, -16.0 } } },
        { Kind::bass, "acid", false, { { "bassloops/tb303_01.ogg", 0.0, -16.0 } } },
        { Kind::bass, "techno", false, { { "bassloops/techno_bass01.ogg", 0.0, -16.0 } } },
        { Kind::bass, "rave", true, { { "bassloops/rave_bass01.ogg", 0.0, -16.0 } } },
        { Kind::bass, "riff", true, { { "bassloops/briff01.ogg", 0.0, -16.0 } } },
        { Kind::voice, "choir", false, { { "stringsnpads/chorus02.ogg", 1.0, -16.0 } } },
        { Kind::voice, "flute", false, { { "instruments/flute01.ogg", 0.5, -16.0 } } },
        { Kind::voice, "trumpet", true, { { "instruments/trumpet01.ogg", 0.0, -16.0 } } },
        { Kind::voice, "choir-short", true, { { "stringsnpads/chorus01.ogg", 0.0, -16.0 } } },
    };
    return all;
}

juce::String fileNameOf (const Clip& clip) { return juce::String (clip.heldOut ? "held-out-" : "") + clip.name + ".wav"; }

/** The recording as stereo at the corpus's rate. */
bool decode (const juce::File& file, juce::AudioBuffer<float>& out, juce::String& error)
{
    OggVorbis_File vf;
    if (ov_fopen (file.getFullPathName().toRawUTF8(), &vf) != 0)
    {
        error = "cannot read " + file.getFullPathName();
        return false;
    }
    const auto* info = ov_info (&vf, -1);
    const int channels = info->channels;
    const double rate = (double) info->rate;
    std::vector<float> left, right;
    for (;;)
    {
        float** pcm = nullptr;
        int section = 0;
        const auto n = ov_read_float (&vf, &pcm, 4096, &section);
        if (n < 0)
        {
            ov_clear (&vf);
            error = "cannot decode " + file.getFullPathName();
            return false;
        }
        if (n == 0)
            break;
        left.insert (left.end(), pcm[0], pcm[0] + n);
        right.insert (right.end(), pcm[channels > 1 ? 1 : 0], pcm[channels > 1 ? 1 : 0] + n);
    }
    ov_clear (&vf);

    const auto ratio = rate / corpusRate;
    const auto frames = (int) std::floor ((double) left.size() / ratio);
    out.setSize (2, frames);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& in = ch == 0 ? left : right;
        if (rate == corpusRate)
        {
            out.copyFrom (ch, 0, in.data(), frames);
            continue;
        }
        // The windowed sinc reads a few samples ahead: pad the end with silence.
        std::vector<float> padded (in);
        padded.resize (in.size() + 64, 0.0f);
        juce::WindowedSincInterpolator interpolator;
        interpolator.process (ratio, padded.data(), out.getWritePointer (ch), frames);
    }
    return true;
}

bool make (const Clip& clip, juce::AudioBuffer<float>& piece, juce::String& error)
{
    const auto length = (int) (clipSeconds * corpusRate);
    piece.setSize (2, length);
    piece.clear();
    for (const auto& part : clip.parts)
    {
        juce::AudioBuffer<float> sample;
        if (! decode (lmmsSamples().getChildFile (part.sample), sample, error))
            return false;
        const auto from = (int) (part.from * corpusRate);
        const auto available = sample.getNumSamples() - from;
        if (available < 1024)
        {
            error = juce::String (part.sample) + " is too short";
            return false;
        }
        juce::AudioBuffer<float> cut (2, length);
        for (int i = 0; i < length; i += available)
            for (int ch = 0; ch < 2; ++ch)
                cut.copyFrom (ch, i, sample, ch, from, std::min (available, length - i));
        double sum = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                sum += (double) cut.getSample (ch, i) * cut.getSample (ch, i);
        const auto rms = std::sqrt (sum / (2.0 * length));
        const auto gain = (float) (juce::Decibels::decibelsToGain (part.rms) / std::max (rms, 1.0e-9));
        for (int ch = 0; ch < 2; ++ch)
            piece.addFrom (ch, 0, cut, ch, 0, length, gain);
    }
    // Short fades, so a piece starts and ends as a cut from a song would, not with a click.
    const auto fade = (int) (0.005 * corpusRate);
    piece.applyGainRamp (0, fade, 0.0f, 1.0f);
    piece.applyGainRamp (length - fade, fade, 1.0f, 0.0f);
    const auto peak = std::max (piece.getMagnitude (0, 0, length), piece.getMagnitude (1, 0, length));
    piece.applyGain (peakTarget / peak);
    return true;
}

/** What a corpus folder holds, written last: a folder whose description matches is that corpus. */
juce::String description()
{
    juce::String text = "QORB bank corpus 1: from lmms-common, " + juce::String (clipSeconds, 1) + " s at "
                        + juce::String ((int) corpusRate) + " Hz, 24-bit, each piece peaking at -1 dBFS\n";
    for (const auto& clip : clips())
    {
        text << nameOf (clip.kind) << "/" << fileNameOf (clip) << ":";
        for (const auto& part : clip.parts)
            text << " " << part.sample << " from " << part.from << " s at " << part.rms << " dB RMS;";
        text << "\n";
    }
    return text;
}
} // namespace

juce::String bank::nameOf (Kind kind)
{
    switch (kind)
    {
        case Kind::mix: return "mix";
        case Kind::drums: return "drums";
        case Kind::bass: return "bass";
        case Kind::voice: return "voice";
    }
    return {};
}

const Corpus& bank::syntheticCorpus()
{
    static const Corpus corpus = []
    {
        constexpr int bars = 2;
        Corpus c;
        c.push_back ({ Kind::mix, "groove", false, material::sampleRate, material::groove (bars) });
        c.push_back ({ Kind::drums, "drums", false, material::sampleRate, material::drums (bars) });
        c.push_back ({ Kind::bass, "bass line", false, material::sampleRate, material::bass (bars) });
        c.push_back ({ Kind::voice, "sung line", false, material::sampleRate, material::voice (bars) });
        return c;
    }();
    return corpus;
}

juce::File bank::lmmsSamples() { return juce::File ("/usr/share/lmms/samples"); }

bool bank::canMakeRealCorpus()
{
    for (const auto& clip : clips())
        for (const auto& part : clip.parts)
            if (! lmmsSamples().getChildFile (part.sample).existsAsFile())
                return false;
    return true;
}

bool bank::writeRealCorpus (const juce::File& folder, juce::String& error)
{
    const auto stamp = folder.getChildFile ("corpus.txt");
    if (stamp.loadFileAsString() == description())
        return true;
    stamp.deleteFile();
    for (const auto& clip : clips())
    {
        juce::AudioBuffer<float> piece;
        if (! make (clip, piece, error))
            return false;
        const auto file = folder.getChildFile (nameOf (clip.kind)).getChildFile (fileNameOf (clip));
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (
            stream ? juce::WavAudioFormat().createWriterFor (stream.get(), corpusRate, 2, 24, {}, 0) : nullptr);
        if (writer == nullptr)
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }
        stream.release(); // the writer owns it now
        if (! writer->writeFromAudioSampleBuffer (piece, 0, piece.getNumSamples()))
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }
    }
    if (! stamp.replaceWithText (description()))
    {
        error = "cannot write " + stamp.getFullPathName();
        return false;
    }
    return true;
}

Corpus bank::readMaterial (const juce::File& folder, juce::String& error)
{
    Corpus corpus;
    for (auto kind : kinds)
    {
        auto files = folder.getChildFile (nameOf (kind)).findChildFiles (juce::File::findFiles, false, "*");
        files.sort();
        for (const auto& file : files)
        {
            const auto extension = file.getFileExtension().toLowerCase();
            if (! juce::StringArray { ".wav", ".aif", ".aiff", ".aifc", ".flac" }.contains (extension))
                continue;
            qorbtools::AudioFileInfo info;
            std::vector<std::vector<float>> channels;
            std::string reason;
            if (! qorbtools::AudioFileReader::readAll (file.getFullPathName().toStdString(), info, channels, reason))
            {
                error = file.getFullPathName() + ": " + juce::String (reason);
                return {};
            }
            if (info.frames < 1 || channels.empty())
            {
                error = file.getFullPathName() + ": no audio";
                return {};
            }
            Piece piece { kind, file.getFileName(), file.getFileName().startsWith ("held-out-"), info.sampleRate, {} };
            piece.audio.setSize (2, (int) info.frames);
            for (int ch = 0; ch < 2; ++ch)
                piece.audio.copyFrom (ch, 0, channels[(size_t) std::min (ch, (int) channels.size() - 1)].data(), (int) info.frames);
            corpus.push_back (std::move (piece));
        }
    }
    if (corpus.empty())
        error = "no audio files in " + folder.getFullPathName() + "'s mix, drums, bass or voice folders";
    return corpus;
}
