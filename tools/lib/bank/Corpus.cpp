// The bank's materials. The real corpus is cut from lmms-common's recordings when it is measured,
// never stored in the repository: drum loops and kits played from one-shots, bass lines (loops,
// one-shots and subs played from single cycles), a choir, lead instruments and vowels, and mixes
// of them. Half of each kind is held out of the voicing.
#include "Corpus.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>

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

/** One strike of a sample in a piece: when (seconds), at what speed (2 plays an octave up; for a
    single cycle, the note's frequency in hertz), how loud (a gain) and for how long (seconds, 0
    for the whole sample; a cut ends with a short fade). */
struct Hit
{
    double at;
    double speed = 1.0;
    float gain = 1.0f;
    double length = 0.0;
};

/** One recording in a piece: where in the sample it starts (seconds), and the RMS (dBFS) it is
    brought to before the parts are summed, so a mix's balance does not hang on how loud each
    sample happens to be stored. Without hits, a part shorter than the piece repeats (the samples
    used so are loops); with hits, the sample is struck at each, as a drummer plays a kit from
    one-shots. A sample named "clip:NAME" is another piece of the list, made whole; a `cycle` is one
    period of a waveform, played as notes at its hits' frequencies. */
struct Part
{
    const char* sample;
    double from;
    double rms;
    std::vector<Hit> hits = {};
    bool cycle = false;
};

struct Clip
{
    Kind kind;
    const char* name;
    bool heldOut;
    std::vector<Part> parts;
};

/** A step sequence over the whole piece: one character per step ('X' a full strike, 'x' at
    -6 dB, 'o' a ghost at -12 dB, '.' none), `perBeat` steps to a beat, repeated to the end; the
    hits take the speeds in turn. */
std::vector<Hit> steps (double bpm, int perBeat, const char* pattern, std::vector<double> speeds = { 1.0 }, double length = 0.0)
{
    std::vector<Hit> hits;
    const auto step = 60.0 / bpm / perBeat;
    const auto count = (int) std::strlen (pattern);
    for (int i = 0; i * step < clipSeconds; ++i)
    {
        const auto c = pattern[i % count];
        if (c == '.')
            continue;
        const auto gain = c == 'X' ? 1.0f : c == 'x' ? 0.5f : 0.25f;
        hits.push_back ({ i * step, speeds[hits.size() % speeds.size()], gain, length });
    }
    return hits;
}

/** Notes one after another, `beats` each, taking the pitches in turn (a single cycle's
    frequencies in hertz, a sample's speeds), each held for `legato` of its length. */
std::vector<Hit> notes (double bpm, double beats, std::vector<double> pitches, double legato)
{
    std::vector<Hit> hits;
    const auto each = 60.0 / bpm * beats;
    for (int i = 0; i * each < clipSeconds; ++i)
        hits.push_back ({ i * each, pitches[(size_t) i % pitches.size()], 1.0f, each * legato });
    return hits;
}

// Drums are loops and kits struck from one-shots, from busy breaks to sparse kits whose peaks
// stand far above their body; bass lines are loops, one-shots and subs played from single cycles
// (a pure sine among them, the hottest a bass line gets); the voice kind is the package's closest
// to a voice (it holds no sung vocal): a choir, a flute, a trumpet, a violin, a synth lead and
// vowels playing lines. Mixes are a drum loop or kit, a bass line and a pad, keys, guitar or choir, some with a
// lead, each from the same half (voicing or held out) as the piece.
const std::vector<Clip>& clips()
{
    static const std::vector<Clip> all {
        { Kind::mix, "909-acid-pad", false, { { "beats/909beat01.ogg", 0.0, -16.0 }, { "bassloops/tb303_01.ogg", 0.0, -19.0 }, { "stringsnpads/juno_pad01.ogg", 0.5, -23.0 } } },
        { Kind::mix, "break-techno-piano", false, { { "beats/break01.ogg", 0.0, -16.0 }, { "bassloops/techno_bass01.ogg", 0.0, -19.0 }, { "instruments/e_piano_accord01.ogg", 0.0, -22.0 } } },
        { Kind::mix, "electro-techno-choir", false, { { "beats/electro_beat02.ogg", 0.0, -17.0 }, { "bassloops/techno_bass01.ogg", 0.0, -19.0 }, { "stringsnpads/chorus02.ogg", 1.0, -20.0 } } },
        { Kind::mix, "hiphop-sub-piano", false, { { "clip:hiphop-kit", 0.0, -16.0 }, { "clip:sine-sub", 0.0, -19.0 }, { "instruments/piano01.ogg", 0.0, -22.0 } } },
        { Kind::mix, "rave-acid-organ", false, { { "clip:rave-loop", 0.0, -16.0 }, { "clip:shot-line", 0.0, -19.0 }, { "instruments/church_organ01.ogg", 1.0, -23.0 } } },
        { Kind::mix, "soft-kit-round-sub-violin", false, { { "clip:soft-kit", 0.0, -16.0 }, { "clip:round-sub", 0.0, -19.0 }, { "stringsnpads/nord_ambient01.ogg", 0.0, -24.0 }, { "clip:violin-double-stop", 0.0, -22.0 } } },
        { Kind::mix, "clap-kit-shots-drone", false, { { "clip:clap-kit", 0.0, -16.0 }, { "clip:shot-line", 0.0, -20.0 }, { "stringsnpads/korg_poly6_drone01.ogg", 0.0, -26.0 } } },
        { Kind::mix, "top-loop-sub-violin", false,
          { { "clip:top-loop", 0.0, -17.0 }, { "clip:sine-sub", 0.0, -19.0 }, { "clip:violin-high", 0.0, -21.0 }, { "stringsnpads/nord_ambient01.ogg", 2.0, -25.0 } } },
        { Kind::mix, "bright-kit-sub-guitar-violin", false,
          { { "clip:bright-kit", 0.0, -16.0 }, { "clip:sine-sub", 0.0, -18.0 }, { "latin/latin_guitar01.ogg", 0.0, -21.0 }, { "clip:violin-high", 0.0, -23.0 } } },
        { Kind::mix, "jungle-rave-strings", true, { { "beats/jungle01.ogg", 0.0, -16.0 }, { "bassloops/rave_bass01.ogg", 0.0, -19.0 }, { "stringsnpads/strings01.ogg", 0.5, -23.0 } } },
        { Kind::mix, "electro-riff-guitar", true, { { "beats/electro_beat01.ogg", 0.0, -16.0 }, { "bassloops/briff01.ogg", 0.0, -19.0 }, { "latin/latin_guitar03.ogg", 0.0, -22.0 } } },
        { Kind::mix, "break-techno-trumpet", true, { { "beats/break02.ogg", 0.0, -17.0 }, { "bassloops/techno_bass02.ogg", 0.0, -19.0 }, { "instruments/trumpet01.ogg", 0.0, -20.0 } } },
        { Kind::mix, "kit-sub-strings", true, { { "clip:acoustic-kit", 0.0, -16.0 }, { "clip:sine-sub-2", 0.0, -19.0 }, { "stringsnpads/orion_string01.ogg", 0.0, -23.0 } } },
        { Kind::mix, "trap-sub-bells-vowel", true, { { "clip:trap-kit", 0.0, -16.0 }, { "clip:triangle-sub", 0.0, -19.0 }, { "stringsnpads/bell_choir01.ogg", 0.0, -24.0 }, { "clip:vowel-a", 0.0, -22.0 } } },
        { Kind::mix, "percussion-shots-strings", true,
          { { "clip:percussion-loop", 0.0, -17.0 }, { "clip:hard-shots", 0.0, -19.0 }, { "clip:strings-high", 0.0, -22.0 }, { "stringsnpads/space_strings02.ogg", 0.0, -25.0 } } },
        { Kind::mix, "ride-triangle-guitar-strings", true,
          { { "clip:ride-kit", 0.0, -16.0 }, { "clip:triangle-sub", 0.0, -18.0 }, { "latin/latin_guitar02.ogg", 0.0, -21.0 }, { "clip:strings-high", 0.0, -23.0 } } },
        { Kind::mix, "rave-hard-keys", true, { { "clip:rave-loop-2", 0.0, -16.0 }, { "clip:hard-shots", 0.0, -19.0 }, { "instruments/e_piano_accord02.ogg", 0.0, -23.0 } } },

        { Kind::drums, "909-beat", false, { { "beats/909beat01.ogg", 0.0, -16.0 } } },
        { Kind::drums, "break", false, { { "beats/break01.ogg", 0.0, -16.0 } } },
        { Kind::drums, "electro", false, { { "beats/electro_beat02.ogg", 0.0, -16.0 } } },
        { Kind::drums, "hiphop-kit", false,
          { { "drums/kick_hiphop01.ogg", 0.0, -18.0, steps (88.0, 4, "X......x..X.....") },
            { "drums/snare_hiphop01.ogg", 0.0, -20.0, steps (88.0, 4, "....X.......X..o") },
            { "drums/hihat_closed03.ogg", 0.0, -27.0, steps (88.0, 4, "x.x.x.x.x.x.xo..") },
            { "drums/hihat_opened01.ogg", 0.0, -34.0, steps (88.0, 4, "..............x.") } } },
        { Kind::drums, "rave-loop", false,
          { { "beats/rave_kick01.ogg", 0.0, -18.0 }, { "beats/rave_snare01.ogg", 0.0, -21.0 }, { "beats/rave_hihat01.ogg", 0.0, -25.0 } } },
        { Kind::drums, "soft-kit", false,
          { { "drums/kick_soft01.ogg", 0.0, -19.0, steps (76.0, 2, "X...x..o", { 1.0 }, 0.6) },
            { "drums/snare_muffled02.ogg", 0.0, -21.0, steps (76.0, 2, "..X...X.") },
            { "drums/ride02.ogg", 0.0, -26.0, steps (76.0, 2, "XxXxXxXo") },
            { "drums/shaker02.ogg", 0.0, -31.0, steps (76.0, 4, "oxox") },
            { "drums/tom_mid01.ogg", 0.0, -28.0, steps (76.0, 4, "..............xx") } } },
        { Kind::drums, "clap-kit", false,
          { { "drums/kick02.ogg", 0.0, -21.0, steps (96.0, 4, "X.........X.....", { 1.0 }, 0.4) },
            { "drums/snare02.ogg", 0.0, -17.0, steps (96.0, 4, "....X.......X...") },
            { "drums/clap02.ogg", 0.0, -18.0, steps (96.0, 4, "....X.......X...") },
            { "drums/hihat_closed05.ogg", 0.0, -29.0, steps (96.0, 4, "..x...x...x...xo") },
            { "drums/hihat_opened03.ogg", 0.0, -33.0, steps (96.0, 4, "...............................x") } } },
        { Kind::drums, "boom-kit", false,
          { { "drums/kick_soft02.ogg", 0.0, -16.0, steps (75.0, 4, "X.....x...X.....") },
            { "drums/snare06.ogg", 0.0, -22.0, steps (75.0, 4, "........X.......") },
            { "drums/rim01.ogg", 0.0, -29.0, steps (75.0, 4, "...o.........o..") },
            { "drums/shaker01.ogg", 0.0, -27.0, steps (75.0, 8, "xoxoxoxoXoxoxoxoxoxoxoxoXoxoxxxx") } } },
        { Kind::drums, "halftime-kit", false,
          { { "drums/kick01.ogg", 0.0, -20.0, steps (68.0, 4, "X.......x.x.....") },
            { "drums/snare_harsh01.ogg", 0.0, -20.0, steps (68.0, 4, "........X.......", { 1.0 }, 0.5) },
            { "drums/clap04.ogg", 0.0, -21.0, steps (68.0, 4, "........X.......") },
            { "drums/shaker03.ogg", 0.0, -28.0, steps (68.0, 4, "x.x.x.x.x.x.x.xx") } } },
        { Kind::drums, "top-loop", false,
          { { "drums/snare_short01.ogg", 0.0, -19.0, steps (122.0, 4, "....X..o....X.o.") },
            { "drums/clav01.ogg", 0.0, -24.0, steps (122.0, 4, "x..x..x...x..x..") },
            { "drums/wood01.ogg", 0.0, -27.0, steps (122.0, 4, "..o...o...o..o.o") },
            { "drums/hihat_opened01.ogg", 0.0, -24.0, steps (122.0, 4, "..x...x...x...x.", { 1.0 }, 0.2) },
            { "drums/tom_hi01.ogg", 0.0, -26.0, steps (122.0, 4, "...............................x") } } },
        { Kind::drums, "bright-kit", false,
          { { "drums/kick_soft01.ogg", 0.0, -19.0, steps (104.0, 4, "X.......X.x.....", { 1.0 }, 0.5) },
            { "drums/snare_muffled02.ogg", 0.0, -21.0, steps (104.0, 4, "....X.......X...") },
            { "drums/hihat_closed03.ogg", 0.0, -19.0, steps (104.0, 4, "XxXxXxXxXxXxXxXo") },
            { "drums/ride02.ogg", 0.0, -23.0, steps (104.0, 4, "x...x...x...x...") } } },
        { Kind::drums, "jungle", true, { { "beats/jungle01.ogg", 0.0, -16.0 } } },
        { Kind::drums, "break-2", true, { { "beats/break02.ogg", 0.0, -16.0 } } },
        { Kind::drums, "electro-2", true, { { "beats/electro_beat01.ogg", 0.0, -16.0 } } },
        { Kind::drums, "acoustic-kit", true,
          { { "drums/bassdrum_acoustic02.ogg", 0.0, -18.0, steps (100.0, 4, "X.....X...X.....", { 1.0 }, 0.5) },
            { "drums/snare_muffled01.ogg", 0.0, -20.0, steps (100.0, 4, "....X.......X...") },
            { "drums/sidestick01.ogg", 0.0, -30.0, steps (100.0, 4, "..o......o....o.") },
            { "drums/ride01.ogg", 0.0, -26.0, steps (100.0, 4, "x.x.x.x.x.x.x.x.", { 1.0 }, 0.4) },
            { "drums/crash01.ogg", 0.0, -27.0, steps (100.0, 4, "X...............................") },
            { "drums/tom_low01.ogg", 0.0, -26.0, steps (100.0, 4, "..............xX") } } },
        { Kind::drums, "trap-kit", true,
          { { "drums/kick_long01.ogg", 0.0, -17.0, steps (70.0, 4, "X......X..X.....") },
            { "drums/snare_hiphop02.ogg", 0.0, -22.0, steps (70.0, 4, "........X.......") },
            { "drums/clap03.ogg", 0.0, -23.0, steps (70.0, 4, "........X.......") },
            { "drums/hihat_closed04.ogg", 0.0, -27.0, steps (70.0, 8, "xoxoxoxoxoxxxxxoxoxoxoxoxoxoxxxx") } } },
        { Kind::drums, "rave-loop-2", true,
          { { "beats/rave_kick02.ogg", 0.0, -18.0 }, { "beats/rave_hihat02.ogg", 0.0, -25.0 },
            { "drums/snare_rim01.ogg", 0.0, -22.0, steps (90.3, 2, "..X...X.") } } },
        { Kind::drums, "ride-kit", true,
          { { "drums/bassdrum_acoustic02.ogg", 0.0, -19.0, steps (92.0, 4, "X.....X.X.......", { 1.0 }, 0.5) },
            { "drums/sidestick01.ogg", 0.0, -22.0, steps (92.0, 4, "....X.......X...") },
            { "drums/ride01.ogg", 0.0, -19.0, steps (92.0, 4, "X.xXX.xXX.xXX.xX", { 1.0 }, 0.5) },
            { "drums/hihat_foot_pedal01.ogg", 0.0, -26.0, steps (92.0, 4, "....x.......x...", { 1.0 }, 0.2) } } },
        { Kind::drums, "percussion-loop", true,
          { { "drums/snare04.ogg", 0.0, -19.0, steps (112.0, 4, "....X.......X..o") },
            { "drums/clav02.ogg", 0.0, -24.0, steps (112.0, 4, "x.x..x.x..x..x..") },
            { "drums/nasty_rim01.ogg", 0.0, -27.0, steps (112.0, 4, "...o.....o......", { 1.0 }, 0.2) },
            { "drums/hihat_foot_pedal01.ogg", 0.0, -25.0, steps (112.0, 4, "..x...x...x...x.", { 1.0 }, 0.25) },
            { "drums/zap01.ogg", 0.0, -30.0, steps (112.0, 4, "...............x") } } },

        { Kind::bass, "acid", false, { { "bassloops/tb303_01.ogg", 0.0, -16.0 } } },
        { Kind::bass, "techno", false, { { "bassloops/techno_bass01.ogg", 0.0, -16.0 } } },
        { Kind::bass, "sine-sub", false, { { "waveforms/10sine.flac", 0.0, -16.0, notes (100.0, 2.0, { 43.65, 38.89, 51.91, 46.25 }, 0.95), true } } },
        { Kind::bass, "round-sub", false, { { "shapes/roundbass.wav", 0.0, -16.0, notes (124.0, 0.5, { 55.0, 55.0, 65.41, 55.0, 49.0, 49.0, 73.42, 61.74 }, 0.8), true } } },
        { Kind::bass, "shot-line", false,
          { { "basses/bass_acid01.ogg", 0.0, -16.0, steps (124.0, 4, "X.xX..x.X.x..xX.", { 1.0, 1.0, 1.5, 1.0, 1.335, 0.89, 1.0, 1.189 }) } } },
        { Kind::bass, "rave", true, { { "bassloops/rave_bass01.ogg", 0.0, -16.0 } } },
        { Kind::bass, "riff", true, { { "bassloops/briff01.ogg", 0.0, -16.0 } } },
        { Kind::bass, "sine-sub-2", true, { { "waveforms/10sine.flac", 0.0, -16.0, notes (132.0, 0.5, { 36.71, 36.71, 36.71, 49.0, 36.71, 36.71, 55.0, 43.65 }, 0.7), true } } },
        { Kind::bass, "triangle-sub", true, { { "waveforms/10tri.flac", 0.0, -16.0, notes (96.0, 1.0, { 49.0, 58.27, 43.65, 55.0 }, 0.9), true } } },
        { Kind::bass, "hard-shots", true,
          { { "basses/bass_hard01.ogg", 0.0, -16.0, steps (110.0, 2, "XxX.xXx.", { 1.0, 1.0, 1.5, 1.335, 1.0, 0.75, 1.0, 1.125 }, 0.35) } } },

        { Kind::voice, "choir", false, { { "stringsnpads/chorus02.ogg", 1.0, -16.0 } } },
        { Kind::voice, "flute", false, { { "instruments/flute01.ogg", 0.5, -16.0 } } },
        { Kind::voice, "violin-double-stop", false, { { "instruments/violin_double_stop01.ogg", 0.0, -16.0 } } },
        { Kind::voice, "synth-lead", false, { { "bassloops/techno_synth01.ogg", 0.0, -16.0 } } },
        { Kind::voice, "violin-high", false,
          { { "instruments/violin_double_stop01.ogg", 0.0, -16.0, notes (96.0, 1.0, { 1.498, 1.682, 2.0, 1.782 }, 0.95) } } },
        { Kind::voice, "vowel-u", false, { { "shapes/vowel_u.wav", 0.0, -16.0, notes (90.0, 1.0, { 220.0, 246.94, 261.63, 196.0 }, 0.9), true } } },
        { Kind::voice, "trumpet", true, { { "instruments/trumpet01.ogg", 0.0, -16.0 } } },
        { Kind::voice, "choir-short", true, { { "stringsnpads/chorus01.ogg", 0.0, -16.0 } } },
        { Kind::voice, "strings-high", true,
          { { "stringsnpads/orion_string01.ogg", 0.0, -16.0, notes (88.0, 1.0, { 1.335, 1.498, 1.782, 1.587 }, 0.95) } } },
        { Kind::voice, "vowel-a", true, { { "shapes/vowel_a.wav", 0.0, -16.0, notes (84.0, 1.0, { 293.66, 261.63, 329.63, 246.94 }, 0.85), true } } },
    };
    return all;
}

juce::String fileNameOf (const Clip& clip) { return juce::String (clip.heldOut ? "held-out-" : "") + clip.name + ".wav"; }

/** A recording at its own rate, one vector per channel: Ogg Vorbis as most of the package's
    samples are, or WAV, AIFF and FLAC. */
bool read (const juce::File& file, std::vector<std::vector<float>>& channels, double& rate, juce::String& error)
{
    if (! file.hasFileExtension ("ogg"))
    {
        qorbtools::AudioFileInfo info;
        std::string reason;
        if (! qorbtools::AudioFileReader::readAll (file.getFullPathName().toStdString(), info, channels, reason) || channels.empty())
        {
            error = "cannot read " + file.getFullPathName() + ": " + juce::String (reason);
            return false;
        }
        rate = info.sampleRate;
        return true;
    }
    OggVorbis_File vf;
    if (ov_fopen (file.getFullPathName().toRawUTF8(), &vf) != 0)
    {
        error = "cannot read " + file.getFullPathName();
        return false;
    }
    const auto* info = ov_info (&vf, -1);
    rate = (double) info->rate;
    channels.assign ((size_t) std::min (info->channels, 2), {});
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
        for (size_t ch = 0; ch < channels.size(); ++ch)
            channels[ch].insert (channels[ch].end(), pcm[ch], pcm[ch] + n);
    }
    ov_clear (&vf);
    return true;
}

/** The channels as stereo (a mono recording on both sides), `ratio` input samples to each
    output sample. */
juce::AudioBuffer<float> resample (const std::vector<std::vector<float>>& channels, double ratio)
{
    const auto frames = (int) std::floor ((double) channels[0].size() / ratio);
    juce::AudioBuffer<float> out (2, std::max (frames, 0));
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& in = channels[(size_t) std::min (ch, (int) channels.size() - 1)];
        if (ratio == 1.0)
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
    return out;
}

/** A gain ramp over the first and the last samples of a note or a cut hit, so neither clicks. */
float envelope (int i, int length, int attack, int release)
{
    if (i < attack)
        return (float) i / (float) attack;
    if (i >= length - release)
        return (float) (length - i) / (float) release;
    return 1.0f;
}

/** One period played as notes, summed from its harmonics below 20 kHz, so a note of any pitch is
    as clean as the period itself (read at a step, it would alias). */
juce::AudioBuffer<float> playCycle (const std::vector<float>& period, const std::vector<Hit>& hits, int length)
{
    const auto size = (int) period.size();
    const auto lowest = std::min_element (hits.begin(), hits.end(), [] (const Hit& a, const Hit& b) { return a.speed < b.speed; })->speed;
    const auto most = std::min (size / 2 - 1, (int) std::floor (0.45 * corpusRate / lowest));
    // The period's harmonics (the mean left out), each a phasor at its phase and amplitude.
    std::vector<std::complex<double>> harmonics;
    for (int k = 1; k <= most; ++k)
    {
        std::complex<double> sum, turn = 1.0;
        const auto step = std::polar (1.0, -juce::MathConstants<double>::twoPi * k / size);
        for (int n = 0; n < size; ++n, turn *= step)
            sum += (double) period[(size_t) n] * turn;
        harmonics.push_back (2.0 / size * sum);
    }
    const auto strongest = std::abs (*std::max_element (harmonics.begin(), harmonics.end(),
                                                        [] (auto a, auto b) { return std::abs (a) < std::abs (b); }));

    juce::AudioBuffer<float> out (2, length);
    out.clear();
    for (const auto& hit : hits)
    {
        std::vector<std::complex<double>> phasors, turns;
        for (size_t k = 0; k < harmonics.size() && (double) (k + 1) * hit.speed < 0.45 * corpusRate; ++k)
            if (std::abs (harmonics[k]) > 1.0e-6 * strongest)
            {
                phasors.push_back (harmonics[k]);
                turns.push_back (std::polar (1.0, juce::MathConstants<double>::twoPi * (double) (k + 1) * hit.speed / corpusRate));
            }
        const auto start = (int) std::round (hit.at * corpusRate);
        const auto frames = std::min ((int) std::round (hit.length * corpusRate), length - start);
        const auto attack = (int) (0.003 * corpusRate), release = (int) (0.015 * corpusRate);
        for (int i = 0; i < frames; ++i)
        {
            double y = 0.0;
            for (size_t k = 0; k < phasors.size(); ++k)
            {
                y += phasors[k].real();
                phasors[k] *= turns[k];
            }
            const auto v = (float) y * hit.gain * envelope (i, frames, attack, release);
            out.addSample (0, start + i, v);
            out.addSample (1, start + i, v);
        }
    }
    return out;
}

/** A sample struck at each hit, at its speed and gain, cut to its length. */
juce::AudioBuffer<float> strike (const std::vector<std::vector<float>>& channels, double rate, const std::vector<Hit>& hits, int length)
{
    juce::AudioBuffer<float> out (2, length);
    out.clear();
    for (const auto& hit : hits)
    {
        const auto played = resample (channels, rate / corpusRate * hit.speed);
        const auto start = (int) std::round (hit.at * corpusRate);
        const auto cut = hit.length > 0.0 ? std::min (played.getNumSamples(), (int) std::round (hit.length * corpusRate)) : played.getNumSamples();
        const auto frames = std::min (cut, length - start);
        const auto fade = cut < played.getNumSamples() ? (int) (0.01 * corpusRate) : 1;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                out.addSample (ch, start + i, played.getSample (ch, i) * hit.gain * envelope (i, cut, 0, fade));
    }
    return out;
}

const Clip* clipNamed (const juce::String& name)
{
    for (const auto& clip : clips())
        if (name == clip.name)
            return &clip;
    return nullptr;
}

bool make (const Clip& clip, juce::AudioBuffer<float>& piece, juce::String& error)
{
    const auto length = (int) (clipSeconds * corpusRate);
    piece.setSize (2, length);
    piece.clear();
    for (const auto& part : clip.parts)
    {
        juce::AudioBuffer<float> cut;
        if (const juce::String name (part.sample); name.startsWith ("clip:"))
        {
            const auto* other = clipNamed (name.fromFirstOccurrenceOf ("clip:", false, false));
            if (other == nullptr || other == &clip)
            {
                error = name + " names no other piece";
                return false;
            }
            if (! make (*other, cut, error))
                return false;
        }
        else
        {
            std::vector<std::vector<float>> channels;
            double rate = corpusRate;
            if (! read (lmmsSamples().getChildFile (part.sample), channels, rate, error))
                return false;
            if (part.cycle)
                cut = playCycle (channels[0], part.hits, length);
            else
            {
                const auto sample = resample (channels, rate / corpusRate);
                const auto from = (int) (part.from * corpusRate);
                const auto available = sample.getNumSamples() - from;
                if (available < 1024)
                {
                    error = juce::String (part.sample) + " is too short";
                    return false;
                }
                if (! part.hits.empty())
                {
                    std::vector<std::vector<float>> trimmed (2);
                    for (int ch = 0; ch < 2; ++ch)
                        trimmed[(size_t) ch].assign (sample.getReadPointer (ch, from), sample.getReadPointer (ch, from) + available);
                    cut = strike (trimmed, corpusRate, part.hits, length);
                }
                else
                {
                    cut.setSize (2, length);
                    for (int i = 0; i < length; i += available)
                        for (int ch = 0; ch < 2; ++ch)
                            cut.copyFrom (ch, i, sample, ch, from, std::min (available, length - i));
                }
            }
        }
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
    juce::String text = "QORB bank corpus 2: from lmms-common, " + juce::String (clipSeconds, 1) + " s at "
                        + juce::String ((int) corpusRate) + " Hz, 24-bit, each piece peaking at -1 dBFS\n";
    for (const auto& clip : clips())
    {
        text << nameOf (clip.kind) << "/" << fileNameOf (clip) << ":";
        for (const auto& part : clip.parts)
        {
            text << " " << part.sample << " from " << part.from << " s at " << part.rms << " dB RMS";
            if (! part.hits.empty())
            {
                text << (part.cycle ? ", notes" : ", struck");
                for (const auto& hit : part.hits)
                    text << " " << juce::String (hit.at, 4) << "/" << juce::String (hit.speed, 4) << "/" << hit.gain << "/" << juce::String (hit.length, 4);
            }
            text << ";";
        }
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
            if (! juce::String (part.sample).startsWith ("clip:") && ! lmmsSamples().getChildFile (part.sample).existsAsFile())
                return false;
    return true;
}

bool bank::writeRealCorpus (const juce::File& folder, juce::String& error)
{
    const auto stamp = folder.getChildFile ("corpus.txt");
    if (stamp.loadFileAsString() == description())
        return true;
    stamp.deleteFile();
    // The pieces of an earlier corpus go, so none is measured as one of this corpus.
    for (auto kind : kinds)
        for (const auto& old : folder.getChildFile (nameOf (kind)).findChildFiles (juce::File::findFiles, false, "*.wav"))
            old.deleteFile();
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
