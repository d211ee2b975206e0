#pragma once

#include "FactoryBank.h"

/** Plays the factory bank through the plug-in and measures what each preset does. */
namespace bank
{
/** One render against its dry piece: each measure of `Measure` in dB, the peak in dBFS. */
struct Figures
{
    double level = 0.0, highs = 0.0, lows = 0.0, crest = 0.0, crack = 0.0, sub = 0.0;
    double peak = 0.0;
    /** The measures (bits by `Measure`) whose bands the dry piece holds (almost) nothing in, a
        millionth of its energy or less: a sine sub has no top to brighten nor crack to sharpen,
        so a figure there would be a ratio of next to nothing. */
    unsigned empty = 0;

    double operator[] (Measure measure) const;
    bool measurable (Measure measure) const { return (empty & (1u << (unsigned) measure)) == 0; }
};

/** What a preset did to each piece of a corpus, in the corpus's order. */
using Measured = std::vector<Figures>;

/** The audio played through the plug-in with a preset's state, as an offline export does,
    aligned with the input. */
juce::AudioBuffer<float> render (const juce::ValueTree& state, const juce::AudioBuffer<float>& input, double sampleRate = 48000.0);

/** The same from a state blob, as a preset file or a host holds it. */
juce::AudioBuffer<float> render (const juce::MemoryBlock& stateBlob, const juce::AudioBuffer<float>& input, double sampleRate = 48000.0);

Figures measure (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& wet, double sampleRate);

Measured measure (const juce::ValueTree& state, const Corpus& corpus);

juce::String nameOf (Measure measure);

/** Whether a state silences a band (mutes one, or solos some). */
bool silencesBands (const juce::ValueTree& state, const Settings& settings);

/** Everything a preset is held to: its own aims, and the levels and peaks every preset keeps. */
std::vector<Aim> aimsOf (const Preset& preset, const juce::ValueTree& state, const Settings& settings);

/** One aim on one piece. */
struct Verdict
{
    Aim aim;
    const Piece* piece;
    double value;
    bool held;
};

/** Every aim of `aimsOf` on every piece of its kind in the corpus where it can be measured. */
std::vector<Verdict> judge (const std::vector<Aim>& aims, const Corpus& corpus, const Measured& measured);

/** A figure with its bound, as qorb-bank's lines give it ("crest factor -2.1 dB, at most -1.0"). */
juce::String describe (const Verdict& verdict);

/** A promise in words, with its measured figures across the pieces of its kind
    ("above 6 kHz +1.2 to +4.1 dB on the drums"). */
juce::String describe (const Aim& aim, const Corpus& corpus, const Measured& measured);

/** The bands a preset drives (20 % and up), read from its state, with the bands it switches off
    or silences and what sets its level ("Bass: Power A 55 %; Treble passed clean; input -2.0 dB;
    output +1.0 dB"). */
juce::String bandsOf (const juce::ValueTree& state, const Settings& settings);

/** How far apart the three Limiter modes sound on the corpus's drums: each pair's null-test residual. */
juce::String limiterComparison (const Settings& settings, const Corpus& corpus);

/** What the gain compensation does on real material: the level of a few plain settings with it
    on and off, on each kind, so the manual need not guess how far pink noise is from music. */
juce::String compensationTable (const Settings& settings, const Corpus& corpus);

/** The manual's table of the bank: one row per preset, by folder, every figure measured. */
juce::String table (const Settings& settings, const Corpus& corpus, const std::vector<Measured>& measured);
} // namespace bank
