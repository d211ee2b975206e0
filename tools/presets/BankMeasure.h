#pragma once

#include <array>

#include "FactoryBank.h"

/** Plays the factory bank through the plug-in and measures what each preset does. */
namespace bank
{
/** One render against its dry material: each measure of `Measure` in dB, and the peak in dBFS. */
struct Figures
{
    double level = 0.0, highs = 0.0, lows = 0.0, crest = 0.0;
    double peak = 0.0;

    double operator[] (Measure measure) const;
};

/** What a preset did to each material, in the order of `materials`. */
using Measured = std::array<Figures, std::size (materials)>;

/** The material as the bank is measured on it (two bars of it). */
const juce::AudioBuffer<float>& dryMaterial (Material material);

/** The material played through the plug-in with a preset's state, as an offline export does,
    aligned with the input. */
juce::AudioBuffer<float> render (const juce::ValueTree& state, const juce::AudioBuffer<float>& input);

/** The same from a state blob, as a preset file or a host holds it. */
juce::AudioBuffer<float> render (const juce::MemoryBlock& stateBlob, const juce::AudioBuffer<float>& input);

Figures measure (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& wet);

Measured measure (const juce::ValueTree& state);

juce::String nameOf (Material material);
juce::String nameOf (Measure measure);

/** A promise in words, with its measured figure ("above 6 kHz +4.1 dB on the groove"). */
juce::String describe (const Aim& aim, const Measured& measured);

/** The bands a preset drives (20 % and up), read from its state, with what sets its level
    ("Bass: Power A 55 %; silences Treble; output +1.0 dB"). */
juce::String bandsOf (const juce::ValueTree& state, const Settings& settings);

/** How far apart the three Limiter modes sound on the drums: each pair's null-test residual. */
juce::String limiterComparison (const Settings& settings);

/** What the gain compensation does on real material: the level of a few plain settings with it
    on and off, on each material, so the manual need not guess how far pink noise is from music. */
juce::String compensationTable (const Settings& settings);

/** The manual's table of the bank: one row per preset, by folder, every figure measured. */
juce::String table (const Settings& settings, const std::vector<Measured>& measured);
} // namespace bank
