#pragma once

#include <optional>

#include <juce_core/juce_core.h>

/** What a continuous parameter's value means to a producer, as the parameter document's "unit"
    attribute names it, and the texts hosts, the editor and the renderer show and read for it. */
namespace valuetexts
{
enum class Unit
{
    none,
    decibels,   // "dB": a gain, e.g. "-17.5 dB"
    percent,    // "%": a drive or mix, e.g. "65.0 %"
    crossoverHz // "Hz": a crossover's position, shown as the frequency the engine uses, e.g. "113 Hz"
};

Unit unitNamed (const juce::String& attribute);

/** The text for a value in the parameter's own units (a position, for a crossover). */
juce::String textFor (Unit unit, float value);

/** The value a text stands for, in the parameter's own units: a number with or without the
    unit ("-6", "-6 dB"; "50", "50%"; "200Hz", "3.6 kHz", "3.6k"). A crossover also takes its plain
    position from 0 to 1, as hosts stored it before it had a text. Nothing for anything else. */
std::optional<float> valueFor (Unit unit, const juce::String& text);
} // namespace valuetexts
