// The synthesised material: qorb-demo's groove and its parts, and a sung line.
#include "Material.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double rate = material::sampleRate;
constexpr double bpm = 96.0;
constexpr double twoPi = 6.283185307179586;

// Equal temperament from A4: midi 69 gives 440 Hz, 57 gives 220 and 33 gives 55.
double noteHz (int midi) { return 440.0 * std::pow (2.0, (midi - 69) / 12.0); }

// A stereo bus of fixed length, zeroed at the start, on which sounds pile up without clipping; the
// level is settled later by normalised().
struct Mix
{
    std::vector<float> left, right;
    explicit Mix (size_t n) : left (n), right (n) {}

    // Equal-power panning: the squares of the two gains sum to gain squared, so 0.5 puts about
    // 0.707 on each side. `pan` must stay within 0..1, or a square root goes NaN. A sound running
    // past the end is cut there.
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
        // The pitch falls from 158 Hz towards 48 Hz, so the phase is summed step by step;
        // multiplying the momentary frequency by t would give a different sweep.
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
        // `low` follows the slow part of the noise, so n - low below keeps the bright part, over a
        // 185 Hz body that dies away faster.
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
        // The difference of neighbouring samples favours high frequencies. It can reach 2 in size,
        // hence the 0.5.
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
        phase = std::fmod (phase + noteHz (midi) / rate, 1.0);
        const auto saw = (float) (2.0 * phase - 1.0);
        // A per-sample smoothing coefficient, not Hz: it closes from 0.12 to nearly 0.02, which
        // darkens the note after its onset.
        const auto cutoff = 0.02f + 0.1f * (float) std::exp (-t * 12.0);
        lp += cutoff * (saw - lp);
        // Fades over the last 25 ms; the matching attack below takes 2.5 ms. Both keep the note
        // from clicking.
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
            // `detune` is in semitones, so each note sounds twice, 6 cents below and 6 above, and
            // the pair beats slowly.
            const auto hz = noteHz (note) * std::pow (2.0, detune / 12.0);
            for (size_t i = 0; i < s.size(); ++i)
            {
                const auto t = (double) i / rate;
                const auto p = std::fmod (hz * t, 1.0);
                const auto tri = 4.0 * std::abs (p - 0.5) - 1.0;
                const auto envelope = std::min (1.0, t * 6.0) * std::min (1.0, (seconds - t) * 8.0);
                // Four notes with two voices each at 0.12 peak at 0.96 at most.
                s[i] += (float) (tri * envelope * 0.12);
            }
        }
    return s;
}

/** The groove's parts mixed, in the generator's fixed order, so every part is the same
    wherever it is used. */
enum class Parts { all, drums, bass };

// Places the sounds on a grid of sixteen steps a bar. At 96 bpm a step is 7500 samples and a bar
// 120000.
Mix ensemble (int bars, Parts parts)
{
    const auto tonal = parts != Parts::drums, beating = parts != Parts::bass;
    const auto beat = 60.0 / bpm;
    const auto step = beat / 4.0;
    // Half a second is added so that the last sounds can ring out: one bar gives 144000 samples.
    const auto length = (size_t) (bars * 4 * beat * rate + 0.5 * rate);
    Mix mix (length);
    std::mt19937 rng (20261216);

    const auto k = kick();
    // Snare and hats draw from one generator, so this order fixes their noise. They are built even
    // when only the bass is wanted; adding or moving a draw changes each sound after it.
    const auto sn = snare (rng);
    const auto closedHat = hat (rng, 60.0), openHat = hat (rng, 14.0);
    // Midi notes by step; 0 is a rest.
    const int bassLine[16] = { 33, 0, 33, 45, 0, 33, 0, 36, 31, 0, 31, 43, 0, 31, 38, 40 };
    const std::vector<std::vector<int>> chords { { 57, 60, 64, 67 }, { 55, 59, 62, 65 }, { 53, 57, 60, 64 }, { 55, 59, 62, 67 } };

    for (int bar = 0; bar < bars; ++bar)
    {
        for (int s = 0; s < 16; ++s)
        {
            const auto at = (size_t) ((bar * 16 + s) * step * rate);
            if (beating && (s == 0 || s == 6 || s == 10))
                mix.add (at, k, 0.9f, 0.5f);
            if (beating && (s == 4 || s == 12))
                mix.add (at, sn, 0.55f, 0.45f);
            // A hat on each step: open on 2, 6, 10 and 14, closed elsewhere, and softer on the odd
            // steps.
            if (beating)
                mix.add (at, s % 4 == 2 ? openHat : closedHat, s % 2 == 0 ? 0.35f : 0.2f, 0.7f);
            // A note lasts 1.8 steps, so it overlaps the one on the next step.
            if (tonal && bassLine[s] != 0)
                mix.add (at, bassNote (bassLine[(size_t) s], step * 1.8), 0.5f, 0.5f);
        }
        // Chords belong to the full groove only.
        if (parts != Parts::all)
            continue;
        const auto at = (size_t) (bar * 4 * beat * rate);
        const auto c = chord (chords[(size_t) bar % chords.size()], 4 * beat);
        mix.add (at, c, 1.0f, 0.35f);
        // The same chord again, 11 ms later, quieter and to the right, which widens it.
        mix.add (at + (size_t) (0.011 * rate), c, 0.8f, 0.65f);
    }
    return mix;
}

/** Two-pole resonator (a formant), its centre and width in Hz. */
struct Resonator
{
    double y1 = 0.0, y2 = 0.0;

    double process (double x, double hz, double width)
    {
        // The pole radius, below 1 for a positive width, so the ringing decays; a wider band
        // decays sooner. The factor 1 - r on the input offsets the gain that a narrow band would
        // add.
        const auto r = std::exp (-juce::MathConstants<double>::pi * width / rate);
        const auto y = (1.0 - r) * x + 2.0 * r * std::cos (twoPi * hz / rate) * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

Mix sung (int bars)
{
    const auto beat = 60.0 / bpm;
    const auto length = (size_t) (bars * 4 * beat * rate + 0.5 * rate);
    Mix mix (length);
    std::mt19937 rng (20261217);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);

    // Vowels as their first three formants (Hz): a, e, i, o, u.
    const double vowels[5][3] { { 800, 1150, 2900 }, { 400, 1700, 2600 }, { 300, 2200, 3000 }, { 450, 800, 2830 }, { 325, 700, 2530 } };
    const int melody[8] = { 57, 60, 62, 64, 62, 60, 59, 55 };
    // Each formant needs its own resonator, as the filter memory carries over from sample to
    // sample and across vowels.
    Resonator formant[3];
    double phase = 0.0, hiss1 = 0.0;

    // Each beat one syllable: a sibilant onset, then a sung vowel; the last eighth of the beat breathes.
    for (size_t i = 0; i < length; ++i)
    {
        const auto t = (double) i / rate;
        const auto syllable = (int) (t / beat);
        const auto within = t - syllable * beat;
        // False in the half-second tail, where source and noise are silent and only the resonators
        // ring on.
        const auto sung = syllable < bars * 4;
        // Five vowels against eight notes: the pairing repeats after 40 syllables, or ten bars.
        const auto* vowel = vowels[syllable % 5];
        // Vibrato of 1.2 % at 5.5 Hz, faded in over the first quarter second of each syllable.
        const auto hz = noteHz (melody[syllable % 8]) * (1.0 + 0.012 * std::sin (twoPi * 5.5 * t) * std::min (1.0, within * 4.0));

        // A glottal source: a saw with a softened edge, which falls at about 12 dB per octave.
        phase = std::fmod (phase + hz / rate, 1.0);
        // The cube of a 0..1 ramp averages 0.25; subtracting that removes the DC offset.
        const auto source = std::pow (phase, 3.0) - 0.25;
        // The voice opens from 0.06 s to about 0.093 s and is shut again by 0.531 s of the 0.625 s
        // beat. Note and vowel thus change while the source is silent.
        const auto opening = sung ? std::min (1.0, std::max (0.0, (within - 0.06) * 30.0)) * std::min (1.0, std::max (0.0, (beat * 0.85 - within) * 20.0)) : 0.0;
        double voiced = 0.0;
        for (int f = 0; f < 3; ++f)
            voiced += formant[f].process (source * opening, vowel[f], 60.0 + 40.0 * f) * (f == 0 ? 1.0 : f == 1 ? 0.7 : 0.4);

        // Sibilants ("s") at the start of every other syllable, breath at the end of each phrase.
        const auto n = noise (rng);
        const auto white = n - hiss1;
        hiss1 = n;
        const auto sibilant = sung && syllable % 2 == 0 && within < 0.07 ? std::sin (juce::MathConstants<double>::pi * within / 0.07) : 0.0;
        const auto breath = sung && syllable % 4 == 3 && within > beat * 0.88 ? 0.15 : 0.0;
        const auto sample = (float) (voiced * 6.0 + white * (0.18 * sibilant + breath * 0.2));
        mix.left[i] = sample;
        mix.right[i] = sample;
    }
    return mix;
}

// Scales by the larger peak of both channels, with one gain so that the stereo balance stays.
// Silence, as from groove (0), keeps gain 1 instead of dividing by zero.
juce::AudioBuffer<float> normalised (const Mix& mix, float target)
{
    float peak = 0.0f;
    for (size_t i = 0; i < mix.left.size(); ++i)
        peak = std::max ({ peak, std::abs (mix.left[i]), std::abs (mix.right[i]) });
    const auto gain = peak > 0.0f ? target / peak : 1.0f;
    juce::AudioBuffer<float> buffer (2, (int) mix.left.size());
    for (size_t i = 0; i < mix.left.size(); ++i)
    {
        buffer.setSample (0, (int) i, mix.left[i] * gain);
        buffer.setSample (1, (int) i, mix.right[i] * gain);
    }
    return buffer;
}
} // namespace

// Each part is scaled to its own peak, so drums() and bass() do not sit at the levels they have
// inside groove().
juce::AudioBuffer<float> material::groove (int bars) { return normalised (ensemble (bars, Parts::all), 0.708f); }
juce::AudioBuffer<float> material::drums (int bars) { return normalised (ensemble (bars, Parts::drums), 0.501f); }
juce::AudioBuffer<float> material::bass (int bars) { return normalised (ensemble (bars, Parts::bass), 0.501f); }
juce::AudioBuffer<float> material::voice (int bars) { return normalised (sung (bars), 0.501f); }
