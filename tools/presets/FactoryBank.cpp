// The factory bank. Each preset's aims are what the manual says it does; the bank's test holds
// every preset to them on every material, and qorb-bank writes the manual's table from the
// same measurements.
#include "FactoryBank.h"

using namespace bank;

namespace
{
// Short names for the table of presets below. The groove is the mix kind, the same one kindOf
// falls back to. Kind::bass has no short name because no aim in the table uses it: the presets in
// the Bass folder make their promises on the groove.
constexpr auto groove = Kind::mix;
constexpr auto drums = Kind::drums;
constexpr auto voice = Kind::voice;
// Figures are in dB relative to the dry material, so an aim's bound is a change and not an
// absolute level: 0 means the same as the input, a positive figure more of it and a negative one
// less.
constexpr auto highs = Measure::highs;
constexpr auto lows = Measure::lows;
// A negative bound here asks for peaks flattened against the body of the sound, as the limiter
// presets promise; a positive one asks for transients that stand out more than in the input.
constexpr auto crest = Measure::crest;

// A promise with a floor alone. The upper end is infinite, so a reader of the aim can compare
// against both ends without a special case: atLeast (crest, drums, 0.5) spans 0.5 dB to infinity,
// and a figure of 3 dB keeps it while 0.2 dB does not.
Aim atLeast (Measure measure, Kind on, double bound) { return { measure, on, bound, std::numeric_limits<double>::infinity() }; }
// The mirror image, with a ceiling alone. Mind the sign when the promise is a cut: atMost (lows,
// groove, -8.0) asks for a loss of 8 dB or more, so -9 keeps it and -7 breaks it.
Aim atMost (Measure measure, Kind on, double bound) { return { measure, on, -std::numeric_limits<double>::infinity(), bound }; }
// Bounded on both sides, for presets that promise to change little. The lower bound goes first:
// within (crest, drums, -1.0, 0.0) allows up to 1 dB of loss and no gain. Swapped bounds would
// make a range no figure can meet.
Aim within (Measure measure, Kind on, double low, double high) { return { measure, on, low, high }; }
} // namespace

// Folders by use. Every preset keeps each material's level within 2 dB and its peaks below
// -0.5 dBFS (the gain compensation does most of it; the output trims the rest), and does what
// its aims say. Presets that solo or mute bands, or drive limiters without the compensation,
// set their level with the output.
const std::vector<bank::Preset>& bank::factoryPresets()
{
    // Built once, on the first call. Each entry gives folder, name, settings and aims. Settings
    // are text that stateOf parses, so a misspelt id or mode name still compiles and shows up when
    // the state is made. Modes go by their value names, drives by number, and crossovers by
    // position from 0 to 1 rather than frequency. A parameter not listed keeps its default, so
    // changing a default in the parameter document also changes the sound of each preset that
    // leaves it out, and its aims need measuring again.
    static const std::vector<Preset> presets {
        // Drums
        { "Drums", "Drum Smash",
          { { "output", "2.2" }, { "mode1", "Limiter B" }, { "mode2", "Limiter B" }, { "mode3", "Limiter A" }, { "mode4", "Power B" },
            { "bassdrive", "65" }, { "lowmiddrive", "60" }, { "highmiddrive", "55" }, { "trebledrive", "45" },
            { "bassmix", "75" }, { "lowmidmix", "70" }, { "highmidmix", "65" }, { "treblemix", "50" },
            { "hardness", "2" }, { "os", "2" } },
          { atMost (crest, drums, -1.5) } },
        { "Drums", "Kick Punch",
          { { "mode1", "Asym A" }, { "mode2", "Crusher" }, { "bassdrive", "40" }, { "lowmiddrive", "25" },
            { "lowmidmix", "50" }, { "crossover1", "0.3" }, { "hardness", "1" }, { "os", "1" } },
          { atLeast (crest, drums, 0.5), atLeast (lows, groove, -1.0) } },
        { "Drums", "Snare Crack",
          { { "output", "-0.9" }, { "mode2", "Transistor" }, { "mode3", "Power B" }, { "mode4", "Asym A" }, { "lowmiddrive", "50" },
            { "highmiddrive", "60" }, { "trebledrive", "35" }, { "highmidmix", "70" }, { "crossover2", "0.55" },
            { "crossover3", "0.8" }, { "hardness", "1" }, { "os", "2" } },
          { atLeast (crest, drums, 1.0) } },
        { "Drums", "Room Crush",
          { { "output", "1.8" }, { "mode1", "Limiter C" }, { "mode2", "Limiter C" }, { "mode3", "Limiter C" }, { "mode4", "Limiter C" },
            { "bassdrive", "80" }, { "lowmiddrive", "80" }, { "highmiddrive", "80" }, { "trebledrive", "80" },
            { "bassmix", "45" }, { "lowmidmix", "45" }, { "highmidmix", "45" }, { "treblemix", "45" },
            { "hardness", "2" }, { "os", "1" } },
          { atMost (crest, drums, -1.0), atLeast (highs, groove, 1.5) } },
        { "Drums", "Parallel Drum Bus",
          { { "output", "1" }, { "mode1", "QORB B" }, { "mode2", "QORB B" }, { "mode3", "QORB B" }, { "mode4", "QORB B" },
            { "bassdrive", "60" }, { "lowmiddrive", "60" }, { "highmiddrive", "60" }, { "trebledrive", "60" },
            { "bassmix", "30" }, { "lowmidmix", "30" }, { "highmidmix", "30" }, { "treblemix", "30" }, { "hardness", "1" } },
          { within (crest, drums, -1.0, 0.0), atLeast (highs, groove, 0.5) } },
        { "Drums", "Tight Transients",
          { { "output", "2.5" }, { "mode1", "Asym A" }, { "mode2", "Power B" }, { "bassdrive", "35" }, { "lowmiddrive", "20" },
            { "crossover1", "0.28" }, { "os", "1" } },
          { atLeast (crest, drums, 1.0), atMost (lows, groove, -1.0) } },

        // Bass
        { "Bass", "Bass Grit",
          { { "output", "-0.8" }, { "mode1", "Dirty Tube" }, { "mode2", "Transistor" }, { "bassdrive", "62" }, { "lowmiddrive", "40" },
            { "bassmix", "80" }, { "lowmidmix", "60" }, { "crossover1", "0.22" }, { "crossover2", "0.45" },
            { "highmiddrive", "0" }, { "trebledrive", "0" }, { "os", "1" } },
          { atLeast (lows, groove, 1.0) } },
        { "Bass", "Sub Warmth",
          { { "output", "-1.9" }, { "mode1", "Tube" }, { "bassdrive", "70" }, { "crossover1", "0.3" }, { "hardness", "1" }, { "os", "1" } },
          { atLeast (lows, groove, 1.5) } },
        { "Bass", "Growl Bass",
          { { "output", "3.6" }, { "mode1", "QORB A" }, { "mode2", "Dirty Tube" }, { "mode3", "Transistor" }, { "mode4", "Power C" },
            { "bassdrive", "20" }, { "lowmiddrive", "70" }, { "highmiddrive", "55" }, { "trebledrive", "30" },
            { "treblemix", "40" }, { "crossover1", "0.22" }, { "crossover2", "0.48" }, { "hardness", "2" }, { "os", "2" } },
          { atMost (crest, groove, -1.5) } },
        { "Bass", "Fuzz Bass",
          { { "output", "1.4" }, { "mode2", "Rectify" }, { "mode3", "Asym B" }, { "lowmiddrive", "60" }, { "highmiddrive", "70" },
            { "lowmidmix", "60" }, { "highmidmix", "50" }, { "os", "2" } },
          { atLeast (crest, groove, 1.0) } },
        { "Bass", "Clean Sub Dirty Top",
          { { "output", "2.3" }, { "mode2", "Dirty Tube" }, { "mode3", "Crusher" }, { "mode4", "QORB C" }, { "lowmiddrive", "50" },
            { "highmiddrive", "70" }, { "trebledrive", "70" }, { "highmidmix", "80" }, { "crossover1", "0.3" } },
          { atLeast (lows, groove, -2.0), atLeast (highs, groove, 3.0) } },

        // Vocals
        { "Vocals", "Vocal Presence",
          { { "output", "2.4" }, { "mode2", "Power A" }, { "mode3", "Tube" }, { "lowmiddrive", "20" }, { "highmiddrive", "65" },
            { "highmidmix", "70" }, { "crossover2", "0.52" }, { "crossover3", "0.78" }, { "os", "1" } },
          { atLeast (highs, voice, 1.0) } },
        { "Vocals", "Boxy Voice",
          { { "output", "1" }, { "agc", "Off" }, { "mbass", "1" }, { "mtreble", "1" }, { "mode2", "Limiter A" }, { "mode3", "Power B" },
            { "lowmiddrive", "90" }, { "highmiddrive", "60" }, { "crossover1", "0.38" }, { "crossover3", "0.68" } },
          { atMost (lows, groove, -8.0), atMost (highs, groove, -10.0) } },
        { "Vocals", "Warm Vocal",
          { { "output", "0.4" }, { "mode1", "QORB A" }, { "mode2", "Dirty Tube" }, { "mode3", "QORB A" }, { "mode4", "QORB A" },
            { "bassdrive", "10" }, { "lowmiddrive", "45" }, { "highmiddrive", "25" }, { "trebledrive", "10" } },
          { atMost (highs, voice, 1.0) } },
        { "Vocals", "Rap Vocal Edge",
          { { "output", "1.4" }, { "mode2", "Power A" }, { "mode3", "Asym A" }, { "lowmiddrive", "30" }, { "highmiddrive", "50" },
            { "highmidmix", "55" }, { "hardness", "1" } },
          { atLeast (highs, voice, 1.0) } },
        { "Vocals", "Vocal Air",
          { { "output", "1.8" }, { "mode3", "QORB A" }, { "mode4", "QORB C" }, { "highmiddrive", "20" }, { "trebledrive", "75" },
            { "treblemix", "60" }, { "crossover3", "0.78" }, { "os", "2" } },
          { atLeast (highs, voice, 3.0) } },

        // Mix bus
        { "Mix Bus", "Warm Glue",
          { { "mode1", "Tube" }, { "mode2", "Tube" }, { "mode3", "Tube" }, { "mode4", "Tube" },
            { "bassdrive", "35" }, { "lowmiddrive", "30" }, { "highmiddrive", "26" }, { "trebledrive", "20" },
            { "bassmix", "70" }, { "lowmidmix", "65" }, { "highmidmix", "60" }, { "treblemix", "55" },
            { "hardness", "1" }, { "os", "1" } },
          { atMost (crest, groove, -0.5), atMost (highs, groove, 0.0) } },
        { "Mix Bus", "Tape Sheen",
          { { "output", "0.8" }, { "mode1", "QORB A" }, { "mode2", "QORB A" }, { "mode3", "QORB A" }, { "mode4", "QORB C" },
            { "bassdrive", "45" }, { "lowmiddrive", "35" }, { "highmiddrive", "25" }, { "trebledrive", "60" },
            { "treblemix", "70" }, { "crossover3", "0.75" }, { "os", "1" } },
          { atLeast (highs, groove, 1.5) } },
        { "Mix Bus", "Gentle Console",
          { { "mode1", "Transistor" }, { "mode2", "Transistor" }, { "mode3", "Transistor" }, { "mode4", "Transistor" },
            { "bassdrive", "30" }, { "lowmiddrive", "30" }, { "highmiddrive", "30" }, { "trebledrive", "30" },
            { "bassmix", "80" }, { "lowmidmix", "80" }, { "highmidmix", "80" }, { "treblemix", "80" } },
          { within (highs, groove, -0.5, 0.5), within (lows, groove, -0.5, 0.5), within (crest, drums, -0.5, 0.5) } },
        { "Mix Bus", "Punchy Mix Bus",
          { { "output", "1.7" }, { "mode1", "Asym A" }, { "mode2", "Power B" }, { "mode3", "Power B" }, { "mode4", "Power A" },
            { "bassdrive", "25" }, { "lowmiddrive", "30" }, { "highmiddrive", "30" }, { "trebledrive", "20" },
            { "bassmix", "70" }, { "hardness", "1" } },
          { atLeast (crest, drums, 0.5) } },
        { "Mix Bus", "Tube Bus",
          { { "output", "-0.3" }, { "mode1", "Dirty Tube" }, { "mode2", "Dirty Tube" }, { "mode3", "Tube" }, { "mode4", "Tube" },
            { "bassdrive", "40" }, { "lowmiddrive", "35" }, { "highmiddrive", "30" }, { "trebledrive", "25" },
            { "bassmix", "60" }, { "lowmidmix", "60" }, { "highmidmix", "60" }, { "treblemix", "60" },
            { "hardness", "1" }, { "os", "1" } },
          { atMost (crest, groove, -0.5) } },

        // Mastering
        { "Mastering", "Master Glow",
          { { "output", "1.5" }, { "mode2", "QORB C" }, { "mode3", "QORB C" }, { "mode4", "QORB C" }, { "bassdrive", "25" },
            { "lowmiddrive", "35" }, { "highmiddrive", "35" }, { "trebledrive", "55" }, { "treblemix", "70" },
            { "hardness", "1" }, { "os", "2" } },
          { atLeast (highs, groove, 1.0) } },
        { "Mastering", "Soft Clip Master",
          { { "output", "2.6" }, { "mode1", "Limiter A" }, { "mode2", "Limiter A" }, { "mode3", "Limiter A" }, { "mode4", "Limiter A" },
            { "bassdrive", "55" }, { "lowmiddrive", "55" }, { "highmiddrive", "55" }, { "trebledrive", "55" },
            { "hardness", "1" }, { "os", "2" } },
          { atMost (crest, groove, -1.5) } },
        { "Mastering", "Loudness Edge",
          { { "output", "0.6" }, { "mode1", "Limiter B" }, { "mode2", "Limiter B" }, { "mode3", "Limiter A" }, { "mode4", "Power A" },
            { "bassdrive", "45" }, { "lowmiddrive", "45" }, { "highmiddrive", "40" }, { "trebledrive", "25" }, { "os", "3" } },
          { atMost (crest, groove, -1.0) } },
        { "Mastering", "Low-End Tighten",
          { { "output", "0.8" }, { "mode1", "Power B" }, { "bassdrive", "35" }, { "crossover1", "0.3" }, { "os", "1" } },
          { atMost (lows, groove, -1.0), atLeast (crest, drums, 0.0) } },
        { "Mastering", "Air Lift",
          { { "output", "3.4" }, { "mode3", "Tube" }, { "mode4", "Asym A" }, { "highmiddrive", "25" }, { "trebledrive", "60" },
            { "treblemix", "70" }, { "crossover3", "0.7" }, { "hardness", "2" }, { "os", "2" } },
          { atLeast (highs, groove, 1.5) } },

        // Creative and lo-fi
        { "Creative", "Lo-Fi Digital",
          { { "output", "2.4" }, { "mode2", "Crusher" }, { "mode3", "Digi A" }, { "mode4", "Digi B" }, { "lowmiddrive", "55" },
            { "highmiddrive", "80" }, { "trebledrive", "85" }, { "lowmidmix", "50" }, { "highmidmix", "70" },
            { "treblemix", "60" }, { "hardness", "2" } },
          { atLeast (highs, groove, 3.0) } },
        { "Creative", "Parallel Crunch",
          { { "output", "1.5" }, { "mode1", "Asym A" }, { "mode2", "Asym A" }, { "mode3", "Asym B" }, { "mode4", "Asym B" },
            { "bassdrive", "70" }, { "lowmiddrive", "75" }, { "highmiddrive", "70" }, { "trebledrive", "60" },
            { "bassmix", "35" }, { "lowmidmix", "35" }, { "highmidmix", "30" }, { "treblemix", "25" },
            { "hardness", "1" }, { "os", "2" } },
          { atLeast (highs, voice, 1.5), atLeast (crest, drums, 0.0) } },
        { "Creative", "Broken Speaker",
          { { "output", "1.4" }, { "mbass", "1" }, { "mtreble", "1" }, { "mode2", "Digi A" }, { "mode3", "Crusher" }, { "lowmiddrive", "70" },
            { "highmiddrive", "75" }, { "hardness", "2" } },
          { atMost (lows, groove, -5.0), atMost (crest, groove, -3.0) } },
        { "Creative", "Octave Fuzz",
          { { "output", "2.7" }, { "mode1", "Rectify" }, { "mode2", "Rectify" }, { "mode3", "Rectify" }, { "mode4", "Rectify" },
            { "bassdrive", "60" }, { "lowmiddrive", "60" }, { "highmiddrive", "60" }, { "trebledrive", "60" },
            { "bassmix", "70" }, { "lowmidmix", "70" }, { "highmidmix", "70" }, { "treblemix", "70" },
            { "hardness", "2" }, { "os", "2" } },
          { atLeast (crest, drums, 2.0) } },
        { "Creative", "Small Speaker",
          { { "output", "1" }, { "agc", "Off" }, { "slowmids", "1" }, { "shighmids", "1" }, { "mode2", "Limiter C" }, { "mode3", "Limiter C" },
            { "lowmiddrive", "100" }, { "highmiddrive", "100" }, { "crossover1", "0.45" }, { "crossover2", "0.52" },
            { "crossover3", "0.58" } },
          { atMost (lows, groove, -10.0), atMost (highs, groove, -10.0) } },
        { "Creative", "Bit Grinder",
          { { "output", "2.4" }, { "mode1", "Digi B" }, { "mode2", "Digi B" }, { "mode3", "Digi B" }, { "mode4", "Digi B" },
            { "bassdrive", "70" }, { "lowmiddrive", "70" }, { "highmiddrive", "70" }, { "trebledrive", "70" },
            { "bassmix", "60" }, { "lowmidmix", "60" }, { "highmidmix", "60" }, { "treblemix", "60" }, { "hardness", "2" } },
          { atLeast (highs, groove, 2.0) } },
        { "Creative", "Destroyer",
          { { "output", "3.1" }, { "mode1", "Power C" }, { "mode2", "Power C" }, { "mode3", "Power C" }, { "mode4", "Power C" },
            { "bassdrive", "95" }, { "lowmiddrive", "95" }, { "highmiddrive", "95" }, { "trebledrive", "95" },
            { "hardness", "2" }, { "os", "3" } },
          { atLeast (highs, groove, 2.0), atMost (crest, groove, -2.0) } },
    };
    // The vector is static and constant, so the reference, and pointers to presets inside it, stay
    // valid until the program ends.
    return presets;
}

// Makes the full state of a preset: the defaults with its listed values laid over them. One bad
// value abandons the whole preset and returns an invalid tree, with the parser's reason in
// `error`. Success does not clear `error`, so a caller that reuses the string should test the tree
// and not the text.
juce::ValueTree bank::stateOf (const Preset& preset, const Settings& settings, juce::String& error)
{
    // A fresh copy for each preset, so nothing carries over from the one before. The root's
    // "filename" and "version" come from it as well, and the loop below leaves them alone.
    auto state = settings.defaultState();
    // Values are applied in the order listed; an id given twice would keep the later one, because
    // storing replaces the entry already there.
    for (const auto& [id, text] : preset.values)
    {
        // The texts follow the same rules as a value given to a tool: a name first, then a number
        // with or without its unit, then the range. "Limiter B" is found among the mode's names,
        // while "65" for a drive is read as a number.
        const auto value = settings.parse (id, text, error);
        // Tests whether there is a value, not whether it is zero: the "0" that Bass Grit gives its
        // two upper drives is a valid setting and must be stored.
        if (! value)
            return {};
        // Stored as the plug-in holds it (on the parameter's steps), so a load and a save give
        // back the same file.
        auto* parameter = settings.find (id);
        // Going to the normalised value and back is what rounds to the steps. On a parameter from
        // 0 in steps of 0.5, a text of "2.2" would be stored as 2.0. Without it the tree would
        // keep 2.2 until the plug-in loaded it, and the next save would differ. The pointer needs
        // no null check, since parse has already failed for an unknown id.
        Settings::store (state, id, parameter->convertFrom0to1 (parameter->convertTo0to1 (*value)));
    }
    return state;
}

// Picks the kind of material a preset is meant for from its folder alone; its aims play no part
// and may name another kind, as Kick Punch in Drums does with its aim on the groove.
bank::Kind bank::kindOf (const Preset& preset)
{
    const juce::String folder (preset.folder);
    // Mix Bus, Mastering and Creative all end at the mix. So does a new or misspelt folder,
    // without any error, and the comparison minds case: "drums" would count as mix. Renaming a
    // folder in the table therefore means changing its name here too.
    return folder == "Drums" ? Kind::drums : folder == "Bass" ? Kind::bass : folder == "Vocals" ? Kind::voice : Kind::mix;
}
