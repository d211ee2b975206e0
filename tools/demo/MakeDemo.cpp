// qorb-demo: synthesises a short stereo groove (drums, bass and chords) for trying the plug-in.
// Seeded and sample-exact, so the same file comes out on every machine.
#include <cmath>
#include <iostream>
#include <random>

#include <juce_audio_formats/juce_audio_formats.h>
#include "../common/Usage.h"

namespace
{
constexpr double rate = 48000.0;
constexpr double bpm = 96.0;
constexpr double twoPi = 6.283185307179586;

// Equal temperament around A4, note 69: note 33 lies 36 semitones lower, so it gives 440 / 8 = 55
// Hz.
double noteHz (int midi) { return 440.0 * std::pow (2.0, (midi - 69) / 12.0); }

struct Mix
{
    std::vector<float> left, right;
    explicit Mix (size_t n) : left (n), right (n) {}

    // Sums a sound into both channels from sample `at`, cutting off what runs past the end. The
    // square roots keep the power constant across the pan: 0.5 gives each side about 0.707 of the
    // gain, 0 is fully left and 1 fully right, and values outside that range have no real root.
    void add (size_t at, const std::vector<float>& sound, float gain, float pan)
    {
        const auto l = gain * std::sqrt (1.0f - pan), r = gain * std::sqrt (pan);
        for (size_t i = 0; i < sound.size() && at + i < left.size(); ++i)
        {
            left[at + i] += l * sound[i];
            right[at + i] += r * sound[i];
        }
    }
};

std::vector<float> kick()
{
    std::vector<float> s ((size_t) (0.45 * rate));
    double phase = 0.0;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const auto t = (double) i / rate;
        // The frequency falls from 158 Hz towards 48 Hz, so the phase is accumulated step by step;
        // multiplying the current frequency by t would bend the sweep.
        phase += twoPi * (48.0 + 110.0 * std::exp (-t * 28.0)) / rate;
        s[i] = (float) (std::sin (phase) * std::exp (-t * 7.0));
    }
    return s;
}

std::vector<float> snare (std::mt19937& rng)
{
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> s ((size_t) (0.3 * rate));
    float low = 0.0f;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const auto t = (double) i / rate;
        const auto n = noise (rng);
        // `low` follows the noise as a one-pole low-pass, so n - low below keeps its upper part
        // for the rattle, over a 185 Hz body.
        low += 0.35f * (n - low);
        s[i] = (float) ((n - low) * std::exp (-t * 16.0) * 0.8 + std::sin (twoPi * 185.0 * t) * std::exp (-t * 25.0) * 0.5);
    }
    return s;
}

std::vector<float> hat (std::mt19937& rng, double decay)
{
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> s ((size_t) (0.12 * rate));
    float previous = 0.0f;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const auto n = noise (rng);
        // The difference of neighbouring samples favours the highs, and halving it keeps it within
        // -1 to 1. `decay` is per second: 60 falls to 1/e in about 17 ms, 14 in about 71 ms.
        s[i] = (float) ((n - previous) * 0.5 * std::exp (-(double) i / rate * decay));
        previous = n;
    }
    return s;
}

// A saw through a one-pole low-pass with a short pluck envelope.
std::vector<float> bassNote (int midi, double seconds)
{
    std::vector<float> s ((size_t) (seconds * rate));
    double phase = 0.0;
    float lp = 0.0f;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const auto t = (double) i / rate;
        // The phase counts cycles, not radians, and wraps at 1 so that the saw below spans -1 to
        // 1.
        phase = std::fmod (phase + noteHz (midi) / rate, 1.0);
        const auto saw = (float) (2.0 * phase - 1.0);
        // A smoothing coefficient per sample rather than a frequency: it starts at 0.12 and
        // settles at 0.02, which gives the pluck.
        const auto cutoff = 0.02f + 0.1f * (float) std::exp (-t * 12.0);
        lp += cutoff * (saw - lp);
        // Fades out over the last 25 ms; the attack on the next line takes 2.5 ms. Both keep the
        // note from clicking.
        const auto release = std::min (1.0, (seconds - t) * 40.0);
        s[i] = lp * (float) (std::min (1.0, t * 400.0) * release);
    }
    return s;
}

// Soft detuned triangles with a slow attack.
std::vector<float> chord (const std::vector<int>& notes, double seconds)
{
    std::vector<float> s ((size_t) (seconds * rate));
    for (auto note : notes)
        for (double detune : { -0.06, 0.06 })
        {
            // `detune` is in semitones, so each note is played 6 cents flat and 6 cents sharp; at
            // 440 Hz the pair beats about three times a second.
            const auto hz = noteHz (note) * std::pow (2.0, detune / 12.0);
            for (size_t i = 0; i < s.size(); ++i)
            {
                const auto t = (double) i / rate;
                const auto p = std::fmod (hz * t, 1.0);
                // Runs from 1 at p = 0 down to -1 at p = 0.5 and back up.
                const auto tri = 4.0 * std::abs (p - 0.5) - 1.0;
                const auto envelope = std::min (1.0, t * 6.0) * std::min (1.0, (seconds - t) * 8.0);
                s[i] += (float) (tri * envelope * 0.12);
            }
        }
    return s;
}
} // namespace

int main (int argc, char** argv)
{
    const char* const usage = "usage: qorb-demo OUT.wav [bars]\nSynthesises a short stereo groove into OUT.wav.\n";
    if (const auto status = qorbtools::checkArguments (argc, argv, usage); status >= 0)
        return status;
    if (argc < 2 || argc > 3)
    {
        std::cerr << usage;
        return 2;
    }
    // Text that is not a number reads as 0 and so becomes one bar.
    const int bars = argc == 3 ? std::max (1, std::min (64, std::atoi (argv[2]))) : 4;

    const auto beat = 60.0 / bpm;
    const auto step = beat / 4.0;
    // At 96 bpm a beat lasts 0.625 s, so four bars take 10 s, and the extra half second leaves
    // room for the last sounds to ring out.
    const auto length = (size_t) (bars * 4 * beat * rate + 0.5 * rate);
    Mix mix (length);
    // The snare and both hats draw from this one generator in turn, so reordering them changes how
    // they sound.
    std::mt19937 rng (20261216);

    const auto k = kick();
    const auto sn = snare (rng);
    const auto closedHat = hat (rng, 60.0), openHat = hat (rng, 14.0);
    // MIDI notes, one for each sixteenth of the bar; 0 is a rest.
    const int bassLine[16] = { 33, 0, 33, 45, 0, 33, 0, 36, 31, 0, 31, 43, 0, 31, 38, 40 };
    const std::vector<std::vector<int>> chords { { 57, 60, 64, 67 }, { 55, 59, 62, 65 }, { 53, 57, 60, 64 }, { 55, 59, 62, 67 } };

    for (int bar = 0; bar < bars; ++bar)
    {
        for (int s = 0; s < 16; ++s)
        {
            // Worked out from the start of the piece each time, so rounding to a sample never adds
            // up from step to step.
            const auto at = (size_t) ((bar * 16 + s) * step * rate);
            if (s == 0 || s == 6 || s == 10)
                mix.add (at, k, 0.9f, 0.5f);
            if (s == 4 || s == 12)
                mix.add (at, sn, 0.55f, 0.45f);
            mix.add (at, s % 4 == 2 ? openHat : closedHat, s % 2 == 0 ? 0.35f : 0.2f, 0.7f);
            if (bassLine[s] != 0)
                mix.add (at, bassNote (bassLine[(size_t) s] + (bar % 2) * 0, step * 1.8), 0.5f, 0.5f);
        }
        const auto at = (size_t) (bar * 4 * beat * rate);
        const auto c = chord (chords[(size_t) bar % chords.size()], 4 * beat);
        mix.add (at, c, 1.0f, 0.35f);
        // The same chord again, 11 ms later and leaning to the other side, widens the stereo
        // image.
        mix.add (at + (size_t) (0.011 * rate), c, 0.8f, 0.65f);
    }

    // Normalise to -3 dBFS peak.
    float peak = 0.0f;
    for (size_t i = 0; i < length; ++i)
        peak = std::max ({ peak, std::abs (mix.left[i]), std::abs (mix.right[i]) });
    // One gain for both channels keeps their balance, and a silent mix is left alone instead of
    // dividing by zero.
    const auto gain = peak > 0.0f ? 0.708f / peak : 1.0f;

    juce::AudioBuffer<float> buffer (2, (int) length);
    for (size_t i = 0; i < length; ++i)
    {
        buffer.setSample (0, (int) i, mix.left[i] * gain);
        buffer.setSample (1, (int) i, mix.right[i] * gain);
    }

    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (stream != nullptr)
        writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    if (writer == nullptr)
    {
        std::cerr << "qorb-demo: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    // The writer deletes the stream from here on, so keeping it here too would free it twice.
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, (int) length);
    // Destroying the writer completes the WAV header and closes the file before its path is
    // printed.
    writer.reset();
    std::cout << file.getFullPathName() << "\n";
    return 0;
}
