// qorb-bank: plays every factory preset on the bank's materials and writes the manual's table
// of what each does, every figure measured, how far apart the Limiter modes are on drums, and
// what the gain compensation does on real material.
// Prints each preset's figures as it goes.
#include <cmath>
#include <cstdio>
#include <iostream>

#include "BankMeasure.h"
#include "../common/Usage.h"

// Measures the presets one after another: stateOf builds a preset's state, measure plays it, and
// the figures go both to the console and into a list that keeps the bank's order. After the last
// preset that list becomes the presets table, the limiter and compensation texts are made from the
// settings alone, and the three files are written. A preset with a wrong value ends the run before
// any file is written; a missed aim or limit is printed and leaves the exit status at 0.
int main (int argc, char** argv)
{
    const char* const usage = "usage: qorb-bank OUT_FOLDER\n"
                              "Measures every factory preset on the groove, drums and voice qorb-demo writes and\n"
                              "writes the manual's table of the bank (presets.md) and its comparison of the Limiter\n"
                              "modes on the drums (limiters.md) and what the gain compensation does on the materials\n"
                              "(compensation.md) into OUT_FOLDER.\n";
    if (const auto status = qorbtools::checkArguments (argc, argv, usage); status >= 0)
        return status;
    if (argc != 2)
    {
        std::cerr << usage;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI init;
    const Settings settings;
    std::vector<bank::Measured> measured;
    for (const auto& preset : bank::factoryPresets())
    {
        juce::String error;
        const auto state = bank::stateOf (preset, settings, error);
        if (! state.isValid())
        {
            std::cerr << "qorb-bank: " << preset.name << ": " << error << "\n";
            return 1;
        }
        measured.push_back (bank::measure (state));
        std::printf ("%-24s", preset.name);
        for (auto m : bank::materials)
        {
            const auto& f = measured.back()[(size_t) m];
            std::printf (" | %s lvl %+5.1f pk %+5.1f hi %+5.1f lo %+5.1f cr %+5.1f", bank::nameOf (m).substring (0, 1).toRawUTF8(),
                         f.level, f.peak, f.highs, f.lows, f.crest);
        }
        std::printf ("\n");
        // Both bounds are inclusive and an unset one is infinite: with atLeast 3 and no atMost,
        // 2.9 is reported and 3.0 is not.
        for (const auto& aim : preset.aims)
            if (const auto value = measured.back()[(size_t) aim.on][aim.measure]; value < aim.atLeast || value > aim.atMost)
                std::printf ("    misses its aim: %s\n", bank::describe (aim, measured.back()).toRawUTF8());
        // The limits themselves pass: +2.0 dB and -0.5 dBFS print nothing, while -2.1 dB or -0.4
        // dBFS does.
        for (auto m : bank::materials)
            if (const auto& f = measured.back()[(size_t) m]; std::abs (f.level) > bank::levelTolerance || f.peak > bank::peakCeiling)
                std::printf ("    not clean on the %s: level %+.1f dB, peak %.1f dBFS\n", bank::nameOf (m).toRawUTF8(), f.level, f.peak);
        std::fflush (stdout);
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // The three texts are computed while this list is built, so a folder that cannot be written
    // shows up after the measuring is done.
    for (const auto& [name, text] : { std::pair { "presets.md", bank::table (settings, measured) },
                                      std::pair { "limiters.md", bank::limiterComparison (settings) },
                                      std::pair { "compensation.md", bank::compensationTable (settings) } })
    {
        const auto file = folder.getChildFile (name);
        if (! folder.createDirectory() || ! file.replaceWithText (text))
        {
            std::cerr << "qorb-bank: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }
    return 0;
}
