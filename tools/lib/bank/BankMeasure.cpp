/*
 * Judges presets by how they change real material: it plays dry pieces through the processor in a
 * given state, reduces each dry and wet pair to a few figures, and holds those against the
 * preset's aims. A state is written to a blob once and loaded into a fresh processor for each
 * render. Results are matched to pieces by index alone, so the corpus must keep its order between
 * measuring and reading. The preset table formats figures measured beforehand, while the limiter
 * and compensation tables make their own renders.
 */
#include "BankMeasure.h"

#include <algorithm>
#include <cmath>

#include <juce_dsp/juce_dsp.h>

#include "plugin/PluginProcessor.h"

namespace
{
// Band edges in Hz, shared by the analysis and the text of table().
constexpr double highsFrom = 6000.0, lowsUpTo = 120.0;
// Where a snare cracks and a voice's consonants cut through.
constexpr double crackFrom = 2000.0, crackUpTo = 5000.0;
// The middle the ends are held against: where a voice, a snare and a telephone live.
constexpr double middleFrom = 300.0, middleUpTo = 3000.0;

// The floor turns silence into -300 dB instead of minus infinity. A doubled power gives about 3
// dB.
double decibels (double power) { return 10.0 * std::log10 (std::max (power, 1.0e-30)); }

// The mean square over all channels and samples, so the buffer must not be empty.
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

// Sums of squared magnitudes, with no scaling, so they mean something only as ratios. Low, middle
// and high never overlap, but the crack shares 2 to 3 kHz with the middle, and `whole` also holds
// the gaps between the bands.
struct Bands
{
    double low = 0.0, middle = 0.0, high = 0.0, crack = 0.0, whole = 0.0;
};

/** The power below `lowsUpTo`, in the middle, in the crack's band, above `highsFrom` and in all, summed over
    Hann-windowed frames of both channels (the same frames for dry and wet, so their ratio is what counts). */
Bands energies (const juce::AudioBuffer<float>& b, double sampleRate)
{
    // Frames of 4096 samples overlapping by half. At 48 kHz a bin is about 11.7 Hz wide, so bins 1
    // to 10 lie below 120 Hz.
    constexpr int order = 12, size = 1 << order, hop = size / 2;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);
    // The transform works in place and needs room for twice its size.
    std::vector<float> data ((size_t) size * 2);
    Bands bands;
    const auto binHz = sampleRate / size;
    // Only full frames count: 10000 samples give frames at 0, 2048 and 4096, and the rest is left
    // out. A buffer shorter than one frame leaves all sums at zero.
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int start = 0; start + size <= b.getNumSamples(); start += hop)
        {
            // The previous transform wrote its result here, so the half beyond the new samples has
            // to be cleared as well.
            std::fill (data.begin(), data.end(), 0.0f);
            std::copy_n (b.getReadPointer (ch, start), size, data.begin());
            window.multiplyWithWindowingTable (data.data(), (size_t) size);
            fft.performFrequencyOnlyForwardTransform (data.data());
            // Starting at bin 1 keeps a constant offset out of the lows and the whole.
            for (int k = 1; k < size / 2; ++k)
            {
                const auto p = (double) data[(size_t) k] * data[(size_t) k];
                const auto hz = k * binHz;
                bands.whole += p;
                if (hz < lowsUpTo)
                    bands.low += p;
                else if (hz > highsFrom)
                    bands.high += p;
                else if (hz >= middleFrom && hz <= middleUpTo)
                    bands.middle += p;
                // Tested apart from the chain above, because a bin at 2.5 kHz belongs to both the
                // middle and the crack.
                if (hz >= crackFrom && hz <= crackUpTo)
                    bands.crack += p;
            }
        }
    return bands;
}

/** A change to a tenth of a decibel with its sign ("+1.2", "-0.4", "0.0"). */
juce::String signedFigure (double value)
{
    // Rounding comes before choosing the sign, so -0.04 prints as "0.0" and not as "-0.0".
    const auto rounded = std::round (value * 10.0) / 10.0;
    return (rounded > 0.0 ? "+" : rounded < 0.0 ? "-" : "") + juce::String (std::abs (rounded), 1);
}


/** Each band's parameters, lowest band first. */
struct Band
{
    // The name is for the reader; the other fields are parameter IDs that settings are looked up
    // by.
    const char* name;
    const char* drive;
    const char* mix;
    const char* on;
    const char* solo;
    const char* mute;
    const char* mode;
};
// The bass has to stay first: compensationTable takes bands[0] for its "Bass alone" row.
constexpr Band bands[] { { "Bass", "bassdrive", "bassmix", "onbass", "sbass", "mbass", "mode1" },
                         { "Low Mid", "lowmiddrive", "lowmidmix", "onlowmids", "slowmids", "mlowmids", "mode2" },
                         { "High Mid", "highmiddrive", "highmidmix", "onhighmids", "shighmids", "mhighmids", "mode3" },
                         { "Treble", "trebledrive", "treblemix", "ontreble", "streble", "mtreble", "mode4" } };
} // namespace

// Hands out the stored figure even when `empty` marks it as unusable, so judge and spanOf ask
// measurable() first.
double bank::Figures::operator[] (Measure measure) const
{
    switch (measure)
    {
        case Measure::level: return level;
        case Measure::highs: return highs;
        case Measure::lows: return lows;
        case Measure::crest: return crest;
        case Measure::crack: return crack;
        case Measure::sub: return sub;
        case Measure::peak: return peak;
    }
    return 0.0;
}

// Writes the state anew on each call; to play many pieces through one state, write it once and use
// the overload below.
juce::AudioBuffer<float> bank::render (const juce::ValueTree& state, const juce::AudioBuffer<float>& input, double sampleRate)
{
    return render (Settings::writeState (state), input, sampleRate);
}

// Returns the wet signal at the input's length and in step with it. The input needs two channels.
// Each call has its own processor, so no tail or envelope carries over from one piece to the next.
juce::AudioBuffer<float> bank::render (const juce::MemoryBlock& stateBlob, const juce::AudioBuffer<float>& input, double sampleRate)
{
    constexpr int block = 512;
    TollvikAudioProcessor processor;
    processor.setStateInformation (stateBlob.getData(), (int) stateBlob.getSize());
    processor.setNonRealtime (true);
    processor.setPlayConfigDetails (2, 2, sampleRate, block);
    processor.prepareToPlay (sampleRate, block);

    // Asked for only now, since the state and the sample rate may both affect it.
    const auto latency = processor.getLatencySamples();
    // Silence after the input pushes the delayed end out: with 1000 samples and a latency of 100,
    // 1100 are played and samples 100 to 1099 are kept.
    juce::AudioBuffer<float> padded (2, input.getNumSamples() + latency);
    padded.clear();
    for (int ch = 0; ch < 2; ++ch)
        padded.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());
    juce::MidiBuffer midi;
    for (int start = 0; start < padded.getNumSamples(); start += block)
    {
        // A view into `padded`, not a copy, so the processor's output replaces the input there.
        // The last block may be shorter: 1100 samples run as 512, 512 and 76.
        juce::AudioBuffer<float> view (padded.getArrayOfWritePointers(), 2, start, std::min (block, padded.getNumSamples() - start));
        processor.processBlock (view, midi);
    }
    processor.releaseResources();

    juce::AudioBuffer<float> out (2, input.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        out.copyFrom (ch, 0, padded, ch, latency, input.getNumSamples());
    return out;
}

// Both buffers must hold the same piece at the same sample rate. Every figure is a change from dry
// to wet except the peak, which is the wet signal's own.
bank::Figures bank::measure (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& wet, double sampleRate)
{
    const auto dryPower = power (dry), wetPower = power (wet);
    const auto d = energies (dry, sampleRate), w = energies (wet, sampleRate);
    Figures f;
    f.level = decibels (wetPower / dryPower);
    // The ends against the middle (300 Hz to 3 kHz), so a change of level alone moves neither,
    // and a material whose energy lies mostly at one end still shows that end's change.
    const auto middle = decibels (w.middle / d.middle);
    // If the highs rise by 5 dB and the middle by 2 dB, the figure is +3 dB.
    f.highs = decibels (w.high / d.high) - middle;
    f.lows = decibels (w.low / d.low) - middle;
    // The crack against the whole, so a preset that only turns the drums up does not crack them.
    f.crack = decibels (w.crack / d.crack) - f.level;
    // Unlike `lows`, this is not held against the middle, so turning the whole piece up raises it.
    f.sub = decibels (w.low / d.low);
    f.peak = 20.0 * std::log10 (std::max (peak (wet), 1.0e-15));
    // Peak over mean power in dB, about 3 dB for a sine. The peak's floor of 1e-15 matches the
    // power's floor of 1e-30, so silence comes out as 0 dB.
    const auto crestOf = [] (double p, double pw) { return 20.0 * std::log10 (std::max (p, 1.0e-15)) - decibels (pw); };
    f.crest = crestOf (peak (wet), wetPower) - crestOf (peak (dry), dryPower);
    // A band the dry piece hardly holds would be divided by almost nothing, and its ratio would
    // say little about the preset. A silent piece fails this for every band.
    const auto holds = [&] (double band) { return band > 1.0e-6 * d.whole; };
    // Sets the bit numbered by the measure when it cannot be judged. Level, crest and peak are
    // never marked, as they do not rest on a single band.
    const auto mark = [&] (Measure m, bool measurable) { f.empty |= measurable ? 0u : 1u << (unsigned) m; };
    mark (Measure::highs, holds (d.high) && holds (d.middle));
    mark (Measure::lows, holds (d.low) && holds (d.middle));
    mark (Measure::crack, holds (d.crack));
    mark (Measure::sub, holds (d.low));
    return f;
}

// Gives one entry per piece, in the order of the corpus; judge and spanOf rely on that to pair
// them again.
bank::Measured bank::measure (const juce::ValueTree& state, const Corpus& corpus)
{
    const auto blob = Settings::writeState (state);
    Measured measured;
    for (const auto& piece : corpus)
        measured.push_back (measure (piece.audio, render (blob, piece.audio, piece.sampleRate), piece.sampleRate));
    return measured;
}

// The limits are spelled out in these names, so they have to be changed together with the band
// constants above.
juce::String bank::nameOf (Measure measure)
{
    switch (measure)
    {
        case Measure::level: return "level";
        case Measure::highs: return "above 6 kHz";
        case Measure::lows: return "below 120 Hz";
        case Measure::crest: return "crest factor";
        case Measure::crack: return "2 to 5 kHz";
        case Measure::sub: return "sub level";
        case Measure::peak: return "peak";
    }
    return {};
}

// Switches are stored as numbers and count as on above 0.5. A solo matters here because it
// silences the bands that are not soloed.
bool bank::silencesBands (const juce::ValueTree& state, const Settings& settings)
{
    return std::any_of (std::begin (bands), std::end (bands),
                        [&] (const Band& b) { return settings.valueIn (state, b.solo) > 0.5f || settings.valueIn (state, b.mute) > 0.5f; });
}

// Adds the rules that hold for all presets to the preset's own aims: level and peak on the mixes,
// and for a preset of another kind its level on that kind too. A mix preset thus gains two aims, a
// drum preset three.
std::vector<bank::Aim> bank::aimsOf (const Preset& preset, const juce::ValueTree& state, const Settings& settings)
{
    auto aims = preset.aims;
    // Taking bands away changes the level by itself, so such presets have a tolerance of their
    // own.
    const auto mixWithin = silencesBands (state, settings) ? silencingMixTolerance : mixTolerance;
    aims.push_back ({ Measure::level, Kind::mix, -mixWithin, mixWithin });
    // A lower limit of minus infinity is met by any finite peak, and describe leaves it out of the
    // text.
    aims.push_back ({ Measure::peak, Kind::mix, -std::numeric_limits<double>::infinity(), mixPeakCeiling });
    if (const auto own = kindOf (preset); own != Kind::mix)
        aims.push_back ({ Measure::level, own, -ownKindTolerance, ownKindTolerance });
    return aims;
}

// Gives one verdict for each aim and each piece of the aim's kind. Pieces that cannot be measured
// are passed over, so an aim may end up with no verdict at all, which is not the same as a pass.
// Verdicts point into `corpus`, which must outlive them unchanged.
std::vector<bank::Verdict> bank::judge (const std::vector<Aim>& aims, const Corpus& corpus, const Measured& measured)
{
    std::vector<Verdict> verdicts;
    for (const auto& aim : aims)
        for (size_t i = 0; i < corpus.size(); ++i)
            if (corpus[i].kind == aim.on && measured[i].measurable (aim.measure))
            {
                // Limits are inclusive and compared before rounding: 1.04 misses an upper limit of
                // 1.0 although both print as "+1.0".
                const auto value = measured[i][aim.measure];
                verdicts.push_back ({ aim, &corpus[i], value, value >= aim.atLeast && value <= aim.atMost });
            }
    return verdicts;
}

juce::String bank::describe (const Verdict& verdict)
{
    // The peak is an absolute level, the other measures are changes, hence the two units.
    const auto& aim = verdict.aim;
    const auto unit = aim.measure == Measure::peak ? " dBFS" : " dB";
    auto text = nameOf (aim.measure) + " " + signedFigure (verdict.value) + unit;
    if (std::isfinite (aim.atLeast) && std::isfinite (aim.atMost))
        text << ", within " << signedFigure (aim.atLeast) << " and " << signedFigure (aim.atMost);
    else if (std::isfinite (aim.atLeast))
        text << ", at least " << signedFigure (aim.atLeast);
    else
        text << ", at most " << signedFigure (aim.atMost);
    return text;
}

namespace
{
/** The figures of a measure across the pieces of a kind: "+1.2 dB", or "-0.4 to +1.2 dB". */
juce::String spanOf (bank::Measure measure, bank::Kind kind, const bank::Corpus& corpus, const bank::Measured& measured)
{
    // Starting from opposite infinities lets the first piece set both ends; if none qualifies,
    // `low` stays infinite and the test below catches it.
    auto low = std::numeric_limits<double>::infinity(), high = -low;
    for (size_t i = 0; i < corpus.size(); ++i)
        if (corpus[i].kind == kind && measured[i].measurable (measure))
        {
            low = std::min (low, measured[i][measure]);
            high = std::max (high, measured[i][measure]);
        }
    if (! std::isfinite (low))
        return "not measured";
    const auto unit = measure == bank::Measure::peak ? " dBFS" : " dB";
    // Compared as printed, so 1.21 and 1.24 give the single figure "+1.2 dB" and not a span
    // between equal numbers.
    return signedFigure (low) == signedFigure (high) ? signedFigure (low) + unit : signedFigure (low) + " to " + signedFigure (high) + unit;
}

juce::String plural (bank::Kind kind)
{
    switch (kind)
    {
        case bank::Kind::mix: return "mixes";
        case bank::Kind::drums: return "drum loops";
        case bank::Kind::bass: return "bass lines";
        case bank::Kind::voice: return "voice lines";
    }
    return {};
}
} // namespace

juce::String bank::describe (const Aim& aim, const Corpus& corpus, const Measured& measured)
{
    return nameOf (aim.measure) + " " + spanOf (aim.measure, aim.on, corpus, measured) + " on the " + plural (aim.on);
}

// Sums up a state in one table cell: driven bands, then bands passed through, silenced bands, and
// gains that differ from zero.
juce::String bank::bandsOf (const juce::ValueTree& state, const Settings& settings)
{
    const auto anySolo = std::any_of (std::begin (bands), std::end (bands), [&] (const Band& b) { return settings.valueIn (state, b.solo) > 0.5f; });
    juce::StringArray driven, silent, unshaped;
    for (const auto& b : bands)
    {
        // With any solo on, only soloed bands are heard, and a mute wins over a solo.
        const auto heard = (anySolo ? settings.valueIn (state, b.solo) > 0.5f : true) && settings.valueIn (state, b.mute) < 0.5f;
        // Tested before the on switch, so a band that is both muted and switched off is listed
        // once, as silent.
        if (! heard)
        {
            silent.add (b.name);
            continue;
        }
        if (settings.valueIn (state, b.on) < 0.5f)
        {
            unshaped.add (b.name); // plays through as it came
            continue;
        }
        const auto drive = settings.valueIn (state, b.drive), mix = settings.valueIn (state, b.mix);
        juce::String text = juce::String (b.name) + ": " + settings.describe (b.mode, settings.valueIn (state, b.mode)) + " "
                            + juce::String (juce::roundToInt (drive)) + " %";
        // From 99.5 up the figure would round to 100 %, which goes without saying; 99.4 prints as
        // "mix 99 %".
        if (mix < 99.5f)
            text << ", mix " << juce::roundToInt (mix) << " %";
        // A band that is on and heard but driven by less than 20 % appears in none of the lists.
        if (drive >= 20.0f)
            driven.add (text);
    }
    juce::String out = driven.isEmpty() ? juce::String ("no band above 20 % drive") : driven.joinIntoString ("; ");
    if (! unshaped.isEmpty())
        out << "; " << unshaped.joinIntoString (", ") << " passed clean";
    if (! silent.isEmpty())
        out << "; silences " << silent.joinIntoString (", ");
    if (settings.valueIn (state, "agc") < 0.5f)
        out << "; ACG off";
    // Only the plus sign has to be added, as a negative number brings its own.
    if (const auto input = settings.valueIn (state, "input"); input != 0.0f)
        out << "; input " << (input > 0.0f ? "+" : "") << juce::String (input, 1) << " dB";
    if (const auto output = settings.valueIn (state, "output"); output != 0.0f)
        out << "; output " << (output > 0.0f ? "+" : "") << juce::String (output, 1) << " dB";
    return out;
}


// measured[i] must belong to the i-th factory preset and hold its figures in the order of
// `corpus`. The average length divides by the number of pieces, so there has to be at least one.
juce::String bank::table (const Settings& settings, const Corpus& corpus, const std::vector<Measured>& measured)
{
    juce::String out;
    const auto hz = [] (double f) { return f >= 1000.0 ? juce::String (f / 1000.0) + " kHz" : juce::String (f) + " Hz"; };
    juce::StringArray counts;
    double seconds = 0.0;
    float highestPeak = 0.0f;
    for (auto kind : kinds)
    {
        const auto n = std::count_if (corpus.begin(), corpus.end(), [&] (const Piece& p) { return p.kind == kind; });
        if (n > 0)
            counts.add (juce::String ((int) n) + " " + plural (kind));
    }
    for (const auto& piece : corpus)
    {
        seconds += piece.audio.getNumSamples() / piece.sampleRate;
        // Reads channels 0 and 1, so pieces have to be stereo, as for render.
        highestPeak = std::max ({ highestPeak, piece.audio.getMagnitude (0, 0, piece.audio.getNumSamples()),
                                  piece.audio.getMagnitude (1, 0, piece.audio.getNumSamples()) });
    }
    const auto heldOut = std::count_if (corpus.begin(), corpus.end(), [] (const Piece& p) { return p.heldOut; });
    out << "Measured on " << counts.joinIntoString (", ") << " (" << juce::String (seconds / (double) corpus.size(), 1)
        << " s each, peaking at up to " << juce::String (20.0 * std::log10 (highestPeak), 1) << " dBFS; " << (int) heldOut
        << " of the " << (int) corpus.size() << " pieces\nwere held out of the voicing). Figures are changes against the piece played dry, "
        << "from the lowest to the highest\nacross the pieces of a kind; above " << hz (highsFrom) << " and below " << hz (lowsUpTo)
        << " are held against " << hz (middleFrom) << " to " << hz (middleUpTo) << ", " << hz (crackFrom) << " to "
        << hz (crackUpTo) << "\nagainst the whole level; the sub level is the level below " << hz (lowsUpTo)
        << "; a piece holding next to nothing in a band\n(a millionth of its energy) gives no figure about it. "
        << "Every preset keeps the mixes' level within " << juce::String (mixTolerance, 0) << " dB\n(within "
        << juce::String (silencingMixTolerance, 0) << " dB where it silences bands) and their peaks at or under "
        << juce::String (mixPeakCeiling, 0) << " dBFS, and the level of its own kind within " << juce::String (ownKindTolerance, 0)
        << " dB.\n";
    juce::String folder;
    const auto& presets = factoryPresets();
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& preset = presets[i];
        // A new heading starts whenever the folder changes from one preset to the next, so presets
        // of one folder have to stand together or its heading is repeated.
        if (folder != preset.folder)
        {
            folder = preset.folder;
            out << "\n**" << folder << "**\n\n"
                << "| Preset | Bands it drives, and level | What it does | Level on the mixes | On its own kind | Peak on the mixes |\n"
                << "|---|---|---|---|---|---|\n";
        }
        juce::String error;
        const auto state = stateOf (preset, settings, error);
        juce::StringArray does;
        // Only the preset's own aims are listed; the rules that aimsOf adds are told once in the
        // text above the tables.
        for (const auto& aim : preset.aims)
            does.add (describe (aim, corpus, measured[i]));
        const auto own = kindOf (preset);
        out << "| " << preset.name << " | " << bandsOf (state, settings) << " | " << does.joinIntoString ("; ") << " | "
            << spanOf (Measure::level, Kind::mix, corpus, measured[i]) << " | "
            << (own == Kind::mix ? juce::String ("(mixes)") : plural (own) + ": " + spanOf (Measure::level, own, corpus, measured[i])) << " | "
            << spanOf (Measure::peak, Kind::mix, corpus, measured[i]) << " |\n";
    }
    return out;
}

// Shows how far the limiters differ in sound by subtracting their renders from each other; the
// lower the figure, the more alike they are.
juce::String bank::limiterComparison (const Settings& settings, const Corpus& corpus)
{
    // Every band on one limiter at drive 80 %, the rest as a new instance has it.
    constexpr float drive = 80.0f;
    const char* const names[] { "Limiter A", "Limiter B", "Limiter C" };
    // Indexed by limiter, then by drum loop, in the same loop order for each limiter.
    std::vector<std::vector<juce::AudioBuffer<float>>> renders;
    for (const auto* name : names)
    {
        auto state = settings.defaultState();
        // The position found in the list of "mode1" is stored for all four bands, so their lists
        // have to share one order.
        const auto mode = (float) settings.valueNames ("mode1").indexOf (name);
        for (const auto& b : bands)
        {
            Settings::store (state, b.drive, drive);
            Settings::store (state, b.mode, mode);
        }
        const auto blob = Settings::writeState (state);
        renders.emplace_back();
        for (const auto& piece : corpus)
            if (piece.kind == Kind::drums)
                renders.back().push_back (render (blob, piece.audio, piece.sampleRate));
    }

    // Each limiter plays the same loops, so the first list stands for all three.
    if (renders.front().empty())
        return "No drum loops in the material.\n";
    juce::String out;
    out << "On the drum loops, every band on one limiter at drive " << juce::roundToInt (drive)
        << " %, what is left when one's render is taken from another's (against the render, over all the loops):\n\n"
        << "| | Limiter B | Limiter C |\n|---|---|---|\n";
    // Rows are A and B, columns B and C. The cell of B against itself stays blank, which leaves
    // the three distinct pairs.
    for (size_t a = 0; a < 2; ++a)
    {
        out << "| " << names[a] << " |";
        for (size_t b = 1; b < 3; ++b)
        {
            if (b <= a)
            {
                out << " |";
                continue;
            }
            double left = 0.0, whole = 0.0;
            for (size_t p = 0; p < renders[a].size(); ++p)
            {
                juce::AudioBuffer<float> difference (renders[a][p]);
                // Adding at a gain of -1 subtracts sample by sample, which works because render
                // has already taken the latency out.
                for (int ch = 0; ch < difference.getNumChannels(); ++ch)
                    difference.addFrom (ch, 0, renders[b][p], ch, 0, difference.getNumSamples(), -1.0f);
                // power() is a mean, so it is multiplied by the length again to let longer loops
                // weigh more. The channel count cancels out in the ratio.
                left += power (difference) * difference.getNumSamples();
                whole += power (renders[a][p]) * difference.getNumSamples();
            }
            // A remainder with a hundredth of the render's power reads -20.0 dB.
            out << " " << juce::String (decibels (left / whole), 1) << " dB |";
        }
        out << "\n";
    }
    return out;
}

// Shows what the "agc" setting does to the level, by measuring each row of settings once with it
// on and once with it off.
juce::String bank::compensationTable (const Settings& settings, const Corpus& corpus)
{
    struct Row
    {
        juce::String label;
        // Parameter IDs and the values that replace the defaults; everything not named stays as it
        // is in a new instance.
        std::vector<std::pair<juce::String, float>> values;
    };
    Row everyBand { "Every band at drive 100 %", {} };
    for (const auto& b : bands)
        everyBand.values.push_back ({ b.drive, 100.0f });
    std::vector<Row> rows { everyBand, { "Bass alone at drive 100 %", { { bands[0].drive, 100.0f } } } };
    // Only the solo switch is set here, so each band plays at its default drive.
    for (const auto& b : bands)
        rows.push_back ({ juce::String (b.name) + " soloed", { { b.solo, 1.0f } } });

    // The first piece of each kind: the table shows how far kinds differ, which one of each tells.
    std::vector<const Piece*> pieces;
    // Points into the corpus without copying audio; a kind without pieces simply gets no column.
    for (auto kind : kinds)
        if (auto it = std::find_if (corpus.begin(), corpus.end(), [&] (const Piece& p) { return p.kind == kind; }); it != corpus.end())
            pieces.push_back (&*it);

    juce::String out;
    out << "Level against the piece played dry (dB), every other setting as a new instance has it:\n\n| Setting | ACG |";
    for (const auto* piece : pieces)
        out << " " << nameOf (piece->kind).substring (0, 1).toUpperCase() << nameOf (piece->kind).substring (1) << " ("
            << piece->name.upToLastOccurrenceOf (".", false, false) << ") |";
    out << "\n|---|---|" << juce::String::repeatedString ("---|", (int) pieces.size()) << "\n";
    for (const auto& row : rows)
        for (const auto agc : { 1.0f, 0.0f })
        {
            // Built afresh for each line, so nothing set for one line reaches the next.
            auto state = settings.defaultState();
            for (const auto& [id, value] : row.values)
                Settings::store (state, id, value);
            Settings::store (state, "agc", agc);
            out << "| " << row.label << " | " << (agc > 0.5f ? "On" : "Off") << " |";
            // Each cell is a render of its own: six rows, twice each, over four pieces would make
            // 48.
            for (const auto* piece : pieces)
                out << " " << signedFigure (measure (piece->audio, render (state, piece->audio, piece->sampleRate), piece->sampleRate).level) << " |";
            out << "\n";
        }
    return out;
}
