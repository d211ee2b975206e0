#pragma once

#include <limits>
#include <utility>
#include <vector>

#include "Corpus.h"
#include "Settings.h"

/** The factory bank: every preset's settings and what it promises, in measured terms. */
namespace bank
{
/** What a render is measured for, each against the piece played dry, in dB: the level (RMS); the
    energy above 6 kHz and below 120 Hz, each against the change of the energy from 300 Hz to 3 kHz
    (so a change of level alone moves neither); the crest factor (peak over RMS); the energy from
    2 to 5 kHz (a snare's crack, a voice's edge) against the change of the level; the energy below
    120 Hz itself (the sub's level); and the sample peak, in dBFS. */
enum class Measure { level, highs, lows, crest, crack, sub, peak };

/** One promise: a measure on every piece of a kind stays within [atLeast, atMost]. */
struct Aim
{
    Measure measure;
    Kind on;
    double atLeast = -std::numeric_limits<double>::infinity();
    double atMost = std::numeric_limits<double>::infinity();
};

struct Preset
{
    const char* folder;
    const char* name;
    std::vector<std::pair<const char*, const char*>> values;
    std::vector<Aim> aims;
};

/** On the synthesised corpus every preset keeps each material's RMS within this of the dry one... */
constexpr double levelTolerance = 2.0;
/** ...and its peaks at or below this (dBFS). */
constexpr double peakCeiling = -0.5;

/** On real mixes peaking at -1 dBFS every preset keeps the RMS within this of the dry one (a
    preset that silences bands, within `silencingMixTolerance`), and the sample peak at or under
    `mixPeakCeiling`; on material of its own kind, within `ownKindTolerance`. */
constexpr double mixTolerance = 2.0;
constexpr double silencingMixTolerance = 4.0;
constexpr double mixPeakCeiling = 0.0;
constexpr double ownKindTolerance = 3.0;

/** The kind of material a preset is meant for, by its folder (the mix for the buses and the rest). */
Kind kindOf (const Preset& preset);

const std::vector<Preset>& factoryPresets();

/** A preset's state as the plug-in saves it; empty, with `error` set, when a value is wrong. */
juce::ValueTree stateOf (const Preset& preset, const Settings& settings, juce::String& error);
} // namespace bank
