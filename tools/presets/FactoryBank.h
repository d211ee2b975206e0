#pragma once

#include <limits>
#include <utility>
#include <vector>

#include "Settings.h"

/** The factory bank: every preset's settings and what it promises, in measured terms. */
namespace bank
{
/** What the bank is measured on (the materials qorb-demo writes). */
enum class Material { groove, drums, voice };
constexpr Material materials[] { Material::groove, Material::drums, Material::voice };

/** What a render is measured for, each against the material played dry, in dB: the level
    (RMS), the energy above 6 kHz and below 120 Hz, each against the change of the energy from
    300 Hz to 3 kHz (so a change of level alone moves neither), and the crest factor (peak over RMS). */
enum class Measure { level, highs, lows, crest };

/** One promise: a measure on a material stays within [atLeast, atMost]. */
struct Aim
{
    Measure measure;
    Material on;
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

/** Every preset keeps each material's RMS within this of the dry one... */
constexpr double levelTolerance = 2.0;
/** ...and its peaks at or below this (dBFS). */
constexpr double peakCeiling = -0.5;

const std::vector<Preset>& factoryPresets();

/** A preset's state as the plug-in saves it; empty, with `error` set, when a value is wrong. */
juce::ValueTree stateOf (const Preset& preset, const Settings& settings, juce::String& error);
} // namespace bank
