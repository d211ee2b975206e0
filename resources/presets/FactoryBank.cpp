// The factory bank. Each preset's aims are what the manual says it does; the bank's test holds
// every preset to them on every material, and qorb-bank writes the manual's table from the
// same measurements.
#include "FactoryBank.h"

using namespace bank;

namespace
{
// Short names for the table further down, so that an aim reads as one phrase, as in atMost (crest,
// drums, -0.5). They sit in the unnamed namespace, so words as common as these stay private to
// this source file. A Kind in an aim says which material the bound applies to, and it need not
// match the preset's folder: "Boxy Voice" is filed under "Vocals" while both of its aims are on
// mix.
constexpr auto mix = Kind::mix;
constexpr auto drums = Kind::drums;
constexpr auto bass = Kind::bass;
constexpr auto voice = Kind::voice;
// An aim pairs one measure with one material, so a preset may bound the same measure differently
// on different materials. "Room Crush" allows crest up to 0.5 on drums but only up to -1.5 on mix.
constexpr auto highs = Measure::highs;
constexpr auto lows = Measure::lows;
// Bounded from either side, depending on the preset: "Tight Transients" sets a floor of -0.3 on
// drums, "Warm Glue" a ceiling of -0.5 on mix. Check which helper an aim uses before moving its
// number, since raising a floor tightens the aim and raising a ceiling loosens it.
constexpr auto crest = Measure::crest;
constexpr auto crack = Measure::crack;
// A measure separate from lows, so a bound on one says nothing about the other. "Sub Warmth" gives
// it a floor of -1.0 on both bass and mix.
constexpr auto sub = Measure::sub;

// Gives an aim with a floor and no ceiling. Both ends are always filled in, the open one with
// infinity, so one range comparison serves all three helpers and no flag for a missing end is
// needed. For example, atLeast (lows, drums, 1.0) becomes the range from 1.0 to infinity. The
// bound may be negative: atLeast (highs, drums, -0.5) still admits -0.3.
Aim atLeast (Measure measure, Kind on, double bound) { return { measure, on, bound, std::numeric_limits<double>::infinity() }; }
// The mirror image: a ceiling with an open floor. The open end has to be minus infinity and not
// numeric_limits<double>::min(), which is the smallest positive normal number and would leave no
// room for a negative ceiling such as the -1.5 in atMost (crest, mix, -1.5).
Aim atMost (Measure measure, Kind on, double bound) { return { measure, on, -std::numeric_limits<double>::infinity(), bound }; }
// Closed at both ends, for presets that must neither fall short nor overdo it. The arguments go
// into the aim unsorted, so low must come first: within (crest, drums, -3.0, 0.3) admits -1.0,
// whereas the same numbers swapped would describe a range that no value can lie in.
Aim within (Measure measure, Kind on, double low, double high) { return { measure, on, low, high }; }
} // namespace

// Folders by use. Every preset keeps each material's level within 2 dB and its peaks below
// -0.5 dBFS (the gain compensation does most of it; the output trims the rest), and does what
// its aims say. Presets that solo or mute bands, or drive limiters without the compensation,
// set their level with the output.
const std::vector<bank::Preset>& bank::factoryPresets()
{
    // Built once, on the first call, and kept until the program ends; the language makes that
    // first construction safe across threads. Each entry gives, by position, folder, name,
    // settings as pairs of id and text, then aims. Settings are only the differences from the
    // defaults: "Warm Glue" lists no "input", so stateOf leaves that at its default. The texts are
    // not checked here; a misspelt id or mode name can only come to light when stateOf parses it.
    // The folder's spelling matters too, because kindOf compares it.
    static const std::vector<Preset> presets {
        // Drums
        { "Drums", "Drum Smash",
          { { "output", "2.8" }, { "input", "-4" }, { "mode1", "QORB B" }, { "mode2", "QORB B" }, { "mode3", "QORB B" },
            { "mode4", "Limiter C" }, { "bassdrive", "20" }, { "lowmiddrive", "60" }, { "highmiddrive", "60" },
            { "trebledrive", "60" }, { "lowmidmix", "50" }, { "highmidmix", "50" }, { "treblemix", "50" },
            { "crossover1", "0.3" }, { "hardness", "2" }, { "os", "2" } },
          { atMost (crest, drums, -0.5) } },
        { "Drums", "Kick Punch",
          { { "output", "0.2" }, { "input", "-2" }, { "onlowmids", "Off" }, { "onhighmids", "Off" },
            { "ontreble", "Off" }, { "mode1", "QORB A" }, { "bassdrive", "45" }, { "crossover1", "0.4" },
            { "hardness", "1" }, { "os", "1" } },
          { atLeast (lows, drums, 1.0) } },
        { "Drums", "Snare Crack",
          { { "output", "1.4" }, { "input", "-2" }, { "onbass", "Off" }, { "onlowmids", "Off" }, { "mode3", "QORB C" },
            { "mode4", "QORB A" }, { "highmiddrive", "35" }, { "trebledrive", "20" }, { "highmidmix", "85" },
            { "crossover2", "0.65" }, { "crossover3", "0.8" }, { "hardness", "1" }, { "os", "2" } },
          { atLeast (crack, drums, 0.5), atLeast (highs, drums, -0.5), atLeast (crest, drums, -1.0) } },
        { "Drums", "Room Crush",
          { { "output", "2.1" }, { "input", "-1" }, { "mode1", "Limiter C" }, { "mode2", "QORB B" },
            { "mode3", "QORB B" }, { "mode4", "Limiter C" }, { "bassdrive", "60" }, { "lowmiddrive", "60" },
            { "highmiddrive", "60" }, { "trebledrive", "60" }, { "bassmix", "60" }, { "lowmidmix", "60" },
            { "highmidmix", "60" }, { "treblemix", "60" }, { "hardness", "1" }, { "os", "1" } },
          { atMost (crest, drums, 0.5), atMost (crest, mix, -1.5) } },
        { "Drums", "Parallel Drum Bus",
          { { "output", "0.3" }, { "mode1", "Power C" }, { "mode2", "Power C" }, { "mode3", "Power C" },
            { "mode4", "Power C" }, { "bassdrive", "56" }, { "lowmiddrive", "56" }, { "highmiddrive", "56" },
            { "trebledrive", "56" }, { "bassmix", "42" }, { "lowmidmix", "42" }, { "highmidmix", "42" },
            { "treblemix", "42" }, { "hardness", "1" } },
          { within (crest, drums, -3.0, 0.3) } },
        { "Drums", "Tight Transients",
          { { "output", "1.8" }, { "input", "-2" }, { "onhighmids", "Off" }, { "ontreble", "Off" },
            { "mode1", "Asym A" }, { "bassdrive", "35" }, { "bassmix", "40" }, { "crossover1", "0.22" }, { "os", "1" } },
          { atLeast (crest, drums, -0.3), atMost (lows, drums, 0.0) } },

        // Bass
        { "Bass", "Bass Grit",
          { { "output", "3.1" }, { "input", "-4" }, { "mode1", "QORB C" }, { "mode2", "Dirty Tube" },
            { "mode3", "Transistor" }, { "bassdrive", "45" }, { "lowmiddrive", "40" }, { "highmiddrive", "50" },
            { "bassmix", "65" }, { "lowmidmix", "60" }, { "highmidmix", "70" }, { "crossover1", "0.22" },
            { "crossover2", "0.45" }, { "os", "1" } },
          { atLeast (crack, bass, 0.0), atMost (sub, bass, 1.0) } },
        { "Bass", "Sub Warmth",
          { { "output", "1.1" }, { "input", "-2" }, { "mode1", "Transistor" }, { "mode2", "Transistor" },
            { "bassdrive", "25" }, { "lowmiddrive", "15" }, { "crossover1", "0.3" }, { "hardness", "1" }, { "os", "1" } },
          { atLeast (sub, bass, -1.0), atLeast (sub, mix, -1.0), atMost (highs, bass, 1.0) } },
        { "Bass", "Thick Bass",
          { { "output", "2.5" }, { "input", "-2" }, { "mode1", "Transistor" }, { "mode2", "Dirty Tube" },
            { "mode3", "Transistor" }, { "bassdrive", "5" }, { "lowmiddrive", "70" }, { "highmiddrive", "55" },
            { "lowmidmix", "40" }, { "highmidmix", "50" }, { "crossover1", "0.3" }, { "crossover2", "0.48" },
            { "hardness", "2" }, { "os", "2" } },
          { atLeast (sub, bass, -3.0), atMost (highs, mix, -1.0) } },
        { "Bass", "Fuzz Bass",
          { { "output", "3.9" }, { "input", "-4" }, { "mode2", "Rectify" }, { "mode3", "Asym B" },
            { "lowmiddrive", "60" }, { "highmiddrive", "60" }, { "lowmidmix", "30" }, { "highmidmix", "85" },
            { "crossover2", "0.5" }, { "crossover3", "0.8" }, { "os", "2" } },
          { atLeast (crack, bass, 1.0) } },
        { "Bass", "Clean Sub Dirty Top",
          { { "output", "1.9" }, { "onbass", "Off" }, { "mode2", "Dirty Tube" }, { "mode3", "Crusher" },
            { "mode4", "QORB C" }, { "lowmiddrive", "40" }, { "highmiddrive", "90" }, { "trebledrive", "75" },
            { "highmidmix", "80" }, { "treblemix", "70" }, { "crossover1", "0.3" }, { "crossover3", "0.8" } },
          { atLeast (sub, bass, -2.5), atLeast (highs, bass, 2.0) } },

        // Vocals
        { "Vocals", "Vocal Presence",
          { { "output", "4.6" }, { "input", "-3" }, { "mode2", "Power A" }, { "mode3", "Tube" }, { "lowmiddrive", "20" },
            { "highmiddrive", "50" }, { "highmidmix", "100" }, { "crossover2", "0.65" }, { "crossover3", "0.84" },
            { "hardness", "1" }, { "os", "1" } },
          { atLeast (crack, voice, 1.0) } },
        { "Vocals", "Boxy Voice",
          { { "output", "1.4" }, { "input", "-2" }, { "agc", "Off" }, { "mbass", "1" }, { "mtreble", "1" },
            { "mode2", "Limiter C" }, { "mode3", "Power B" }, { "lowmiddrive", "75" }, { "highmiddrive", "60" },
            { "crossover1", "0.34" }, { "crossover3", "0.68" } },
          { atMost (highs, mix, -6.0), atMost (lows, mix, -5.0) } },
        { "Vocals", "Gentle Vocal",
          { { "output", "1.2" }, { "input", "-2" }, { "mode1", "QORB A" }, { "mode2", "Dirty Tube" },
            { "mode3", "QORB A" }, { "mode4", "QORB A" }, { "bassdrive", "10" }, { "lowmiddrive", "45" },
            { "highmiddrive", "25" }, { "trebledrive", "10" } },
          { within (highs, voice, -1.0, 2.5), atLeast (crest, voice, -1.5) } },
        { "Vocals", "Rap Vocal Edge",
          { { "output", "2.9" }, { "input", "-2" }, { "mode2", "Power A" }, { "mode3", "Power A" },
            { "lowmiddrive", "25" }, { "highmiddrive", "45" } },
          { atLeast (highs, voice, 0.5), atLeast (crack, voice, 0.0) } },
        { "Vocals", "Vocal Air",
          { { "output", "1.4" }, { "mode3", "QORB A" }, { "mode4", "Tube" }, { "highmiddrive", "20" },
            { "trebledrive", "75" }, { "treblemix", "90" }, { "crossover3", "0.82" }, { "os", "2" } },
          { atLeast (highs, voice, 3.0) } },

        // Mix bus
        { "Mix Bus", "Warm Glue",
          { { "output", "-1.0" }, { "mode1", "Tube" }, { "mode2", "Tube" }, { "mode3", "Tube" }, { "mode4", "Tube" },
            { "bassdrive", "35" }, { "lowmiddrive", "30" }, { "highmiddrive", "26" }, { "bassmix", "70" },
            { "lowmidmix", "65" }, { "highmidmix", "60" }, { "treblemix", "55" }, { "hardness", "1" }, { "os", "1" } },
          { atMost (crest, mix, -0.5), atMost (highs, mix, 0.0) } },
        { "Mix Bus", "Tape Sheen",
          { { "output", "0.3" }, { "mode1", "Tube" }, { "mode2", "QORB A" }, { "mode3", "QORB A" }, { "mode4", "Tube" },
            { "bassdrive", "60" }, { "lowmiddrive", "35" }, { "highmiddrive", "25" }, { "trebledrive", "70" },
            { "treblemix", "60" }, { "crossover3", "0.75" }, { "os", "1" } },
          { atLeast (highs, mix, 1.0), atMost (crest, mix, 0.5) } },
        { "Mix Bus", "Gentle Console",
          { { "output", "3.2" }, { "input", "-4" }, { "mode1", "Transistor" }, { "mode2", "Transistor" },
            { "mode3", "Transistor" }, { "mode4", "Transistor" }, { "bassdrive", "15" }, { "lowmiddrive", "15" },
            { "highmiddrive", "15" }, { "trebledrive", "15" }, { "bassmix", "70" }, { "lowmidmix", "70" },
            { "highmidmix", "70" }, { "treblemix", "70" } },
          { within (highs, mix, -1.0, 1.0), within (lows, mix, -1.0, 1.0), within (crest, mix, -1.0, 1.5) } },
        { "Mix Bus", "Forward Mix Bus",
          { { "output", "3.2" }, { "input", "-2" }, { "mode1", "Asym A" }, { "mode2", "Power B" },
            { "mode3", "Power B" }, { "mode4", "Power A" }, { "bassdrive", "25" }, { "lowmiddrive", "20" },
            { "highmiddrive", "40" }, { "trebledrive", "20" }, { "bassmix", "70" }, { "hardness", "1" } },
          { atLeast (crack, mix, 0.5), atMost (lows, mix, -1.0) } },
        { "Mix Bus", "Tube Bus",
          { { "output", "0.6" }, { "mode1", "Dirty Tube" }, { "mode2", "Dirty Tube" }, { "mode3", "Tube" },
            { "mode4", "Tube" }, { "bassdrive", "50" }, { "lowmiddrive", "50" }, { "highmiddrive", "50" },
            { "trebledrive", "50" }, { "bassmix", "60" }, { "lowmidmix", "60" }, { "highmidmix", "60" },
            { "treblemix", "60" }, { "hardness", "1" }, { "os", "1" } },
          { atMost (crest, mix, -0.5) } },

        // Mastering
        { "Mastering", "Master Glow",
          { { "output", "3.2" }, { "input", "-2" }, { "mode2", "QORB A" }, { "mode3", "QORB A" }, { "mode4", "QORB C" },
            { "bassdrive", "25" }, { "lowmiddrive", "35" }, { "highmiddrive", "35" }, { "trebledrive", "80" },
            { "treblemix", "50" }, { "crossover3", "0.7" }, { "hardness", "1" }, { "os", "2" } },
          { atLeast (highs, mix, 1.0) } },
        { "Mastering", "Soft Clip Master",
          { { "output", "2.1" }, { "input", "-1" }, { "mode1", "Limiter A" }, { "mode2", "Limiter A" },
            { "mode3", "Limiter A" }, { "mode4", "Limiter A" }, { "bassdrive", "70" }, { "lowmiddrive", "70" },
            { "highmiddrive", "70" }, { "trebledrive", "70" }, { "os", "2" } },
          { atMost (crest, mix, -1.5) } },
        { "Mastering", "Dense Master",
          { { "output", "0.8" }, { "mode1", "Limiter B" }, { "mode2", "Limiter B" }, { "mode3", "Limiter A" },
            { "mode4", "Power A" }, { "bassdrive", "55" }, { "lowmiddrive", "55" }, { "highmiddrive", "60" },
            { "trebledrive", "45" }, { "os", "3" } },
          { atMost (crest, mix, -1.2) } },
        { "Mastering", "Low-End Tighten",
          { { "output", "2.4" }, { "input", "-2" }, { "mode1", "Asym A" }, { "bassdrive", "45" },
            { "crossover1", "0.35" }, { "os", "1" } },
          { atMost (lows, mix, -1.0), atLeast (crest, mix, -0.5) } },
        { "Mastering", "Air Lift",
          { { "output", "2.4" }, { "mode3", "Tube" }, { "mode4", "QORB C" }, { "highmiddrive", "25" },
            { "trebledrive", "80" }, { "treblemix", "60" }, { "crossover3", "0.7" }, { "hardness", "1" }, { "os", "2" } },
          { atLeast (highs, mix, 1.5) } },

        // Creative and lo-fi
        { "Creative", "Lo-Fi Digital",
          { { "output", "2.7" }, { "input", "-2" }, { "mode2", "Digi A" }, { "mode3", "Digi A" }, { "mode4", "Digi B" },
            { "lowmiddrive", "45" }, { "highmiddrive", "60" }, { "trebledrive", "85" }, { "lowmidmix", "50" },
            { "highmidmix", "50" }, { "treblemix", "50" }, { "hardness", "2" } },
          { atMost (crest, mix, -1.0), atMost (lows, mix, 0.0) } },
        { "Creative", "Parallel Crunch",
          { { "output", "4.4" }, { "input", "-4" }, { "mode1", "Asym A" }, { "mode2", "Asym A" }, { "mode3", "Asym B" },
            { "mode4", "Asym B" }, { "bassdrive", "55" }, { "lowmiddrive", "55" }, { "highmiddrive", "55" },
            { "trebledrive", "55" }, { "bassmix", "35" }, { "lowmidmix", "35" }, { "highmidmix", "35" },
            { "treblemix", "35" }, { "hardness", "1" }, { "os", "2" } },
          { atLeast (crack, mix, 0.3), atLeast (crest, mix, -2.0) } },
        { "Creative", "Broken Speaker",
          { { "output", "4.6" }, { "input", "-4" }, { "mbass", "1" }, { "mtreble", "1" }, { "mode2", "Digi A" },
            { "mode3", "Crusher" }, { "lowmiddrive", "55" }, { "highmiddrive", "75" }, { "crossover1", "0.4" },
            { "hardness", "2" } },
          { atMost (lows, mix, -4.0), atMost (crest, mix, -3.0) } },
        { "Creative", "Octave Fuzz",
          { { "output", "-0.7" }, { "mode1", "QORB A" }, { "mode2", "Rectify" }, { "mode3", "Rectify" },
            { "mode4", "Rectify" }, { "bassdrive", "60" }, { "lowmiddrive", "60" }, { "highmiddrive", "60" },
            { "trebledrive", "60" }, { "bassmix", "30" }, { "lowmidmix", "20" }, { "highmidmix", "20" },
            { "treblemix", "30" }, { "hardness", "2" }, { "os", "2" } },
          { atLeast (highs, voice, 1.5) } },
        { "Creative", "Small Speaker",
          { { "output", "-0.7" }, { "input", "-3" }, { "agc", "Off" }, { "slowmids", "1" }, { "shighmids", "1" },
            { "mode2", "QORB B" }, { "mode3", "QORB B" }, { "lowmiddrive", "100" }, { "highmiddrive", "100" },
            { "crossover1", "0.4" }, { "crossover2", "0.52" }, { "crossover3", "0.58" } },
          { atMost (lows, mix, -7.0), atMost (highs, mix, -7.0) } },
        { "Creative", "Bit Grinder",
          { { "output", "3.7" }, { "input", "-3" }, { "mode1", "Digi A" }, { "mode2", "Digi A" }, { "mode3", "Digi A" },
            { "mode4", "Digi A" }, { "bassdrive", "70" }, { "lowmiddrive", "70" }, { "highmiddrive", "70" },
            { "trebledrive", "70" }, { "bassmix", "60" }, { "lowmidmix", "60" }, { "highmidmix", "60" },
            { "treblemix", "60" }, { "hardness", "1" } },
          { atMost (crest, mix, -1.5) } },
        { "Creative", "Destroyer",
          { { "output", "7.0" }, { "input", "-9" }, { "mode1", "Power C" }, { "mode2", "Power C" },
            { "mode3", "Power C" }, { "mode4", "Power C" }, { "bassdrive", "80" }, { "lowmiddrive", "80" },
            { "highmiddrive", "80" }, { "trebledrive", "80" }, { "bassmix", "85" }, { "lowmidmix", "85" },
            { "highmidmix", "85" }, { "treblemix", "85" }, { "hardness", "1" }, { "os", "3" } },
          { atMost (crest, mix, -1.0) } },
    };
    // Hands out the static itself, not a copy. The vector is const and never resized, so callers
    // may keep references to single presets for as long as the program's statics live.
    return presets;
}

// Turns a preset's list of texts into a full plug-in state by laying the listed values over the
// defaults. The first text that fails to parse ends the work and gives an empty, invalid tree, so
// callers should test isValid() before using the result. This function never writes to error
// itself; it only passes it on to parse.
juce::ValueTree bank::stateOf (const Preset& preset, const Settings& settings, juce::String& error)
{
    // Starting from the defaults makes a preset independent of whatever was loaded before it: a
    // setting it does not list gets its default and not the previous preset's value. A ValueTree
    // is a handle to shared data, so this relies on defaultState giving a fresh tree on each call;
    // with a shared one, the stores below would leak from one preset into the next.
    auto state = settings.defaultState();
    // Bound by reference, so the pairs in the static table are read in place, in the order they
    // are written there.
    for (const auto& [id, text] : preset.values)
    {
        // The text is in the form a user would read, so parse has to cope with numbers ("20"),
        // mode names ("QORB B") and switches written either as "Off" or as "1". The test below
        // asks whether there is a value at all, so a setting that parses to zero is not mistaken
        // for a failure. Parsing comes before the lookup because the parameter found is used
        // straight away: an id that parse accepts must be one that find knows.
        const auto value = settings.parse (id, text, error);
        if (! value)
            return {};
        // Stored as the plug-in holds it (on the parameter's steps), so a load and a save give
        // back the same file.
        auto* parameter = settings.find (id);
        // The trip to the 0 to 1 range and back does the rounding: JUCE's conversions snap to the
        // parameter's interval and clamp to its ends. On a range from 0 to 10 in steps of 0.5, for
        // instance, 2.8 would be stored as 3.0 and 12 as 10. A number beyond the range is
        // therefore pulled in silently, not reported through error.
        Settings::store (state, id, parameter->convertFrom0to1 (parameter->convertTo0to1 (*value)));
    }
    // Reached only when every listed text has parsed, so a caller gets the whole preset or an
    // empty tree, never a half-filled state.
    return state;
}

// Derives a preset's own material from its folder alone; the aims are not consulted. "Octave Fuzz"
// is in "Creative" and so counts as mix, although its one aim is on voice.
bank::Kind bank::kindOf (const Preset& preset)
{
    // Wrapped in a juce::String so that == compares characters; between two plain C strings it
    // would compare addresses.
    const juce::String folder (preset.folder);
    // The match is exact, including case. "Mix Bus", "Mastering" and "Creative" all reach the
    // final mix, and so would a new or misspelt folder, without any error. A folder that needs
    // another material must be added here as well as in the table.
    return folder == "Drums" ? Kind::drums : folder == "Bass" ? Kind::bass : folder == "Vocals" ? Kind::voice : Kind::mix;
}
