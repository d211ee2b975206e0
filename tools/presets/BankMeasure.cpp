/*
 * Plays dry test material through the plug-in with a given state and turns the difference between
 * input and output into decibel figures and Markdown text. A state goes through render, which
 * returns audio lined up with its input, and the two-buffer measure compares that pair by power,
 * peak and spectrum. table formats figures its caller has already measured, while
 * limiterComparison and compensationTable do their own rendering. The dry buffers are built once
 * and shared by all of these. Results are stored by the numeric value of Material, so that order
 * has to agree wherever it is used.
 */
#include "BankMeasure.h"

#include <cmath>

#include <juce_dsp/juce_dsp.h>

#include "Material.h"
#include "plugin/PluginProcessor.h"

namespace
{
// The introduction in table spells out "two bars" in words, so a change here needs that text
// changed too.
constexpr int bars = 2;
// Both are in Hz. The stretches from 120 to 300 Hz and from 3 to 6 kHz are left out, which keeps
// the ends clear of the middle they are compared with.
constexpr double highsFrom = 6000.0, lowsUpTo = 120.0;
// The middle the ends are held against: where a voice, a snare and a telephone live.
constexpr double middleFrom = 300.0, middleUpTo = 3000.0;

// Takes a ratio of powers, hence 10 and not 20: a doubling gives +3.0 dB. The floor turns a ratio
// of zero into -300 dB instead of minus infinity.
double decibels (double power) { return 10.0 * std::log10 (std::max (power, 1.0e-30)); }

// Mean square over the samples of all channels together, so buffers of different lengths can be
// compared. The buffer must hold at least one sample, or the division has a zero divisor.
double power (const juce::AudioBuffer<float>& b)
{
    double sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
    return sum / (b.getNumChannels() * b.getNumSamples());
}

double peak (const juce::AudioBuffer<float>& b)
{
    float p = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        p = std::max (p, b.getMagnitude (ch, 0, b.getNumSamples()));
    return (double) p;
}

// Unscaled sums of squared magnitudes. They grow with the number of frames, so they mean something
// only as a ratio between buffers of equal length.
struct Bands
{
    double low = 0.0, middle = 0.0, high = 0.0;
};

/** The power below `lowsUpTo`, in the middle and above `highsFrom`, summed over Hann-windowed frames
    of both channels (the same frames for dry and wet, so their ratio is what counts). */
Bands energies (const juce::AudioBuffer<float>& b)
{
    // Frames of 4096 samples, each starting 2048 after the last. Sound that the window fades out
    // at one frame's edge lies near the middle of the next.
    constexpr int order = 12, size = 1 << order, hop = size / 2;
    juce::dsp::FFT fft (order);
    // The last argument turns off the window's normalisation, as a constant scale cancels out in
    // the wet to dry ratios.
    juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);
    // The transform works in place and needs room for twice the frame size.
    std::vector<float> data ((size_t) size * 2);
    Bands bands;
    // Width of one bin. At 48 kHz, for example, it would be 48000 / 4096 = 11.7 Hz, and bins 1 to
    // 10 would count as low.
    const auto binHz = material::sampleRate / size;
    // Only whole frames count. With 10000 samples the frames start at 0, 2048 and 4096, and the
    // last 1808 samples are not looked at; under 4096 samples all three sums stay zero.
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int start = 0; start + size <= b.getNumSamples(); start += hop)
        {
            // The previous frame's spectrum is still in the buffer, so it is cleared before new
            // samples go in.
            std::fill (data.begin(), data.end(), 0.0f);
            std::copy_n (b.getReadPointer (ch, start), size, data.begin());
            window.multiplyWithWindowingTable (data.data(), (size_t) size);
            fft.performFrequencyOnlyForwardTransform (data.data());
            // Starts at 1 to leave out the constant offset in bin 0.
            for (int k = 1; k < size / 2; ++k)
            {
                const auto p = (double) data[(size_t) k] * data[(size_t) k];
                const auto hz = k * binHz;
                if (hz < lowsUpTo)
                    bands.low += p;
                else if (hz > highsFrom)
                    bands.high += p;
                else if (hz >= middleFrom && hz <= middleUpTo)
                    bands.middle += p;
            }
        }
    return bands;
}

/** A change to a tenth of a decibel with its sign ("+1.2", "-0.4", "0.0"). */
juce::String signedFigure (double value)
{
    // Rounded before the sign is chosen, so -0.04 becomes "0.0" and not "-0.0".
    const auto rounded = std::round (value * 10.0) / 10.0;
    return (rounded > 0.0 ? "+" : rounded < 0.0 ? "-" : "") + juce::String (std::abs (rounded), 1);
}

juce::String signedDecibels (double value) { return signedFigure (value) + " dB"; }

/** Each band's parameters, lowest band first. */
struct Band
{
    const char* name;
    const char* drive;
    const char* mix;
    const char* on;
    const char* solo;
    const char* mute;
    const char* mode;
};
// Lowest first, because compensationTable takes bands[0] as the bass. Apart from the first string
// in each row, these are parameter ids and must match those Settings knows.
constexpr Band bands[] { { "Bass", "bassdrive", "bassmix", "onbass", "sbass", "mbass", "mode1" },
                         { "Low Mid", "lowmiddrive", "lowmidmix", "onlowmids", "slowmids", "mlowmids", "mode2" },
                         { "High Mid", "highmiddrive", "highmidmix", "onhighmids", "shighmids", "mhighmids", "mode3" },
                         { "Treble", "trebledrive", "treblemix", "ontreble", "streble", "mtreble", "mode4" } };
} // namespace

double bank::Figures::operator[] (Measure measure) const
{
    switch (measure)
    {
        case Measure::level: return level;
        case Measure::highs: return highs;
        case Measure::lows: return lows;
        case Measure::crest: return crest;
    }
    // A measure without a case above would read as no change at all, so a new one needs its case
    // here and in nameOf.
    return 0.0;
}

const juce::AudioBuffer<float>& bank::dryMaterial (Material m)
{
    // Built on the first call and kept until the program ends, so the returned references stay
    // valid. The order must follow the values of Material, which index it.
    static const juce::AudioBuffer<float> played[] { material::groove (bars), material::drums (bars), material::voice (bars) };
    return played[(size_t) m];
}

juce::AudioBuffer<float> bank::render (const juce::ValueTree& state, const juce::AudioBuffer<float>& input)
{
    // Going through the blob makes a state tree take the same loading path as a saved preset.
    return render (Settings::writeState (state), input);
}

juce::AudioBuffer<float> bank::render (const juce::MemoryBlock& stateBlob, const juce::AudioBuffer<float>& input)
{
    constexpr int block = 512;
    // A new processor for each render, so nothing left ringing or adapting from an earlier one
    // reaches this result.
    TollvikAudioProcessor processor;
    // The state is loaded before prepareToPlay, so preparation and the latency read after it work
    // from the preset's settings.
    processor.setStateInformation (stateBlob.getData(), (int) stateBlob.getSize());
    processor.setNonRealtime (true);
    processor.setPlayConfigDetails (2, 2, material::sampleRate, block);
    processor.prepareToPlay (material::sampleRate, block);

    const auto latency = processor.getLatencySamples();
    // Silence as long as the latency follows the input, to push its delayed end out. With 96000
    // samples and a latency of 64, 96064 are processed and samples 64 to 96063 are kept.
    juce::AudioBuffer<float> padded (2, input.getNumSamples() + latency);
    padded.clear();
    for (int ch = 0; ch < 2; ++ch)
        padded.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());
    juce::MidiBuffer midi;
    for (int start = 0; start < padded.getNumSamples(); start += block)
    {
        // Refers to the memory of padded without copying, so processBlock overwrites it in place.
        // The last block may be shorter: 96064 samples make 187 full blocks and one of 320.
        juce::AudioBuffer<float> view (padded.getArrayOfWritePointers(), 2, start, std::min (block, padded.getNumSamples() - start));
        processor.processBlock (view, midi);
    }
    processor.releaseResources();

    juce::AudioBuffer<float> out (2, input.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        out.copyFrom (ch, 0, padded, ch, latency, input.getNumSamples());
    return out;
}

// Both buffers must cover the same stretch of sound at equal length, as render gives them, since
// the band sums are not divided by the frame count.
bank::Figures bank::measure (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& wet)
{
    const auto dryPower = power (dry), wetPower = power (wet);
    const auto d = energies (dry), w = energies (wet);
    Figures f;
    f.level = decibels (wetPower / dryPower);
    // The ends against the middle (300 Hz to 3 kHz), so a change of level alone moves neither,
    // and a material whose energy lies mostly at one end still shows that end's change.
    const auto middle = decibels (w.middle / d.middle);
    // If the highs rise by 5 dB and the middle by 2 dB, this gives +3 dB.
    f.highs = decibels (w.high / d.high) - middle;
    f.lows = decibels (w.low / d.low) - middle;
    // Unlike the other figures this is not a change: it is the wet signal's own peak against full
    // scale.
    f.peak = 20.0 * std::log10 (std::max (peak (wet), 1.0e-15));
    // Peak over mean level, in dB. A sine of amplitude 1 has power 0.5, which gives 0 + 3.0 = 3.0
    // dB. Plain gain raises both parts alike and cancels out, so a negative change means flatter
    // peaks.
    const auto crestOf = [] (double p, double pw) { return 20.0 * std::log10 (std::max (p, 1.0e-15)) - decibels (pw); };
    f.crest = crestOf (peak (wet), wetPower) - crestOf (peak (dry), dryPower);
    return f;
}

bank::Measured bank::measure (const juce::ValueTree& state)
{
    Measured measured;
    for (auto m : materials)
        measured[(size_t) m] = measure (dryMaterial (m), render (state, dryMaterial (m)));
    return measured;
}

juce::String bank::nameOf (Material m)
{
    switch (m)
    {
        case Material::groove: return "groove";
        case Material::drums: return "drums";
        case Material::voice: return "voice";
    }
    return {};
}

juce::String bank::nameOf (Measure measure)
{
    switch (measure)
    {
        case Measure::level: return "level";
        // The 6 kHz here and the 120 Hz below are written out and do not follow highsFrom and
        // lowsUpTo, so they must be changed together.
        case Measure::highs: return "above 6 kHz";
        case Measure::lows: return "below 120 Hz";
        case Measure::crest: return "crest factor";
    }
    return {};
}

juce::String bank::describe (const Aim& aim, const Measured& measured)
{
    return nameOf (aim.measure) + " " + signedDecibels (measured[(size_t) aim.on][aim.measure]) + " on the " + nameOf (aim.on);
}

juce::String bank::bandsOf (const juce::ValueTree& state, const Settings& settings)
{
    const auto anySolo = std::any_of (std::begin (bands), std::end (bands), [&] (const Band& b) { return settings.valueIn (state, b.solo) > 0.5f; });
    juce::StringArray driven, silent;
    for (const auto& b : bands)
    {
        // Once one band is soloed, the bands without solo fall silent, and mute wins over solo.
        // With both mid bands soloed, Bass and Treble are listed as silenced.
        const auto heard = (anySolo ? settings.valueIn (state, b.solo) > 0.5f : true) && settings.valueIn (state, b.mute) < 0.5f;
        if (! heard)
        {
            silent.add (b.name);
            continue;
        }
        if (settings.valueIn (state, b.on) < 0.5f)
            continue; // plays through unshaped
        const auto drive = settings.valueIn (state, b.drive), mix = settings.valueIn (state, b.mix);
        juce::String text = juce::String (b.name) + ": " + settings.describe (b.mode, settings.valueIn (state, b.mode)) + " "
                            + juce::String (juce::roundToInt (drive)) + " %";
        // From 99.5 up the mix would round to 100 %, so it is not mentioned.
        if (mix < 99.5f)
            text << ", mix " << juce::roundToInt (mix) << " %";
        if (drive >= 20.0f)
            driven.add (text);
    }
    juce::String out = driven.isEmpty() ? juce::String ("no band above 20 % drive") : driven.joinIntoString ("; ");
    if (! silent.isEmpty())
        out << "; silences " << silent.joinIntoString (", ");
    if (settings.valueIn (state, "agc") < 0.5f)
        out << "; ACG off";
    if (const auto output = settings.valueIn (state, "output"); output != 0.0f)
        out << "; output " << (output > 0.0f ? "+" : "") << juce::String (output, 1) << " dB";
    return out;
}

// Entry i of measured must belong to preset i of factoryPresets, as the two are matched by
// position alone.
juce::String bank::table (const Settings& settings, const std::vector<Measured>& measured)
{
    juce::String out;
    const auto hz = [] (double f) { return f >= 1000.0 ? juce::String (f / 1000.0) + " kHz" : juce::String (f) + " Hz"; };
    const auto peakOf = [] (Material m) { return juce::String (juce::roundToInt (20.0 * std::log10 (peak (dryMaterial (m))))); };
    out << "Measured on two bars of each material qorb-demo writes: the groove (peaks at " << peakOf (Material::groove)
        << " dBFS), its drums\nalone and a sung line (peaks at " << peakOf (Material::drums) << " and " << peakOf (Material::voice)
        << " dBFS). Figures are changes against the material\nplayed dry; above " << hz (highsFrom) << " and below " << hz (lowsUpTo)
        << " are held against " << hz (middleFrom) << " to " << hz (middleUpTo) << ". Every preset\nkeeps each material's level within "
        << juce::String (levelTolerance, 1) << " dB of the dry one and its peaks at or below " << juce::String (peakCeiling, 1) << " dBFS.\n";
    juce::String folder;
    const auto& presets = factoryPresets();
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& preset = presets[i];
        // A heading starts whenever the folder differs from the previous preset's, so presets of
        // one folder must stand together or its heading appears twice.
        if (folder != preset.folder)
        {
            folder = preset.folder;
            out << "\n**" << folder << "**\n\n"
                << "| Preset | Bands it drives, and level | What it does | Level: groove / drums / voice | Peak |\n"
                << "|---|---|---|---|---|\n";
        }
        juce::String error;
        const auto state = stateOf (preset, settings, error);
        juce::StringArray does;
        for (const auto& aim : preset.aims)
            does.add (describe (aim, measured[i]));
        juce::StringArray levels;
        double highest = -200.0;
        for (auto m : materials)
        {
            levels.add (signedFigure (measured[i][(size_t) m].level));
            highest = std::max (highest, measured[i][(size_t) m].peak);
        }
        out << "| " << preset.name << " | " << bandsOf (state, settings) << " | " << does.joinIntoString ("; ") << " | "
            << levels.joinIntoString (" / ") << " dB | " << juce::String (highest, 1) << " dBFS |\n";
    }
    return out;
}

juce::String bank::limiterComparison (const Settings& settings)
{
    // Every band on one limiter at drive 80 %, the rest as a new instance has it.
    constexpr float drive = 80.0f;
    const char* const names[] { "Limiter A", "Limiter B", "Limiter C" };
    std::vector<juce::AudioBuffer<float>> renders;
    for (const auto* name : names)
    {
        auto state = settings.defaultState();
        // The position in the list of mode1 is stored for all four bands, which relies on their
        // modes sharing one order. The names must match that list exactly, as indexOf gives -1 for
        // a name it lacks.
        const auto mode = (float) settings.valueNames ("mode1").indexOf (name);
        for (const auto& b : bands)
        {
            Settings::store (state, b.drive, drive);
            Settings::store (state, b.mode, mode);
        }
        renders.push_back (render (state, dryMaterial (Material::drums)));
    }

    juce::String out;
    out << "On the drums, every band on one limiter at drive " << juce::roundToInt (drive)
        << " %, what is left when one's render is taken from another's (against the render):\n\n"
        << "| | Limiter B | Limiter C |\n|---|---|---|\n";
    for (size_t a = 0; a < 2; ++a)
    {
        out << "| " << names[a] << " |";
        for (size_t b = 1; b < 3; ++b)
        {
            // A pair is shown once, above the diagonal: A with B, A with C and B with C.
            if (b <= a)
            {
                out << " |";
                continue;
            }
            // A copy, because the subtraction overwrites it. A difference with a tenth of the
            // render's amplitude gives -20 dB, and identical renders give the floor of -300 dB.
            juce::AudioBuffer<float> difference (renders[a]);
            for (int ch = 0; ch < difference.getNumChannels(); ++ch)
                difference.addFrom (ch, 0, renders[b], ch, 0, difference.getNumSamples(), -1.0f);
            out << " " << juce::String (decibels (power (difference) / power (renders[a])), 1) << " dB |";
        }
        out << "\n";
    }
    return out;
}

juce::String bank::compensationTable (const Settings& settings)
{
    struct Row
    {
        juce::String label;
        std::vector<std::pair<juce::String, float>> values;
    };
    Row everyBand { "Every band at drive 100 %", {} };
    for (const auto& b : bands)
        everyBand.values.push_back ({ b.drive, 100.0f });
    // With the four solo rows added below there are six settings, and each is printed with the
    // compensation on and then off, making twelve lines.
    std::vector<Row> rows { everyBand, { "Bass alone at drive 100 %", { { bands[0].drive, 100.0f } } } };
    for (const auto& b : bands)
        rows.push_back ({ juce::String (b.name) + " soloed", { { b.solo, 1.0f } } });

    juce::String out;
    out << "Level against the material played dry (dB), every other setting as a new instance has it:\n\n"
        << "| Setting | ACG | Groove | Drums | Voice |\n|---|---|---|---|---|\n";
    for (const auto& row : rows)
        for (const auto agc : { 1.0f, 0.0f })
        {
            // Started afresh for each line, so one row's settings do not carry over into the next.
            auto state = settings.defaultState();
            for (const auto& [id, value] : row.values)
                Settings::store (state, id, value);
            Settings::store (state, "agc", agc);
            out << "| " << row.label << " | " << (agc > 0.5f ? "On" : "Off") << " |";
            for (auto m : materials)
                out << " " << signedFigure (measure (dryMaterial (m), render (state, dryMaterial (m))).level) << " |";
            out << "\n";
        }
    return out;
}
