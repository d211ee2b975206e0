// qorb-presets: writes the factory presets into a folder (the installer's job; the plug-in
// itself installs nothing), one sub-folder per use. Each file is a plain state blob, as the
// plug-in saves one.
#include <iostream>

#include "Settings.h"
#include "../common/Usage.h"

namespace
{
// Turns a built-in table of named parameter values into preset files on disk. The table gives
// parameters and values as text, so main passes each pair through Settings to get a number, then
// stores that number in a state that started from the defaults. The finished state gets a filename
// property, is turned into bytes and is written into a sub-folder taken from the table. Entries
// are handled one at a time in table order. The first rejected value or failed write ends the run
// with exit code 1 and leaves the files written before it in place.
struct Preset
{
    // Becomes the sub-folder part of the output path as it stands, so it has to be usable as a
    // folder name. Entries that share the text land in the same sub-folder.
    const char* folder;
    // Becomes the file name once ".preset" is appended. The folder and name pair must be unique in
    // the table, or the later entry replaces the file of the earlier one.
    const char* name;
    // Pairs of parameter id and value text. Numbers such as "65" and choices such as "Limiter B"
    // are both kept as text, because main hands them to the same parse call. A parameter that
    // isn't listed keeps whatever the default state holds for it.
    std::vector<std::pair<const char*, const char*>> values;
};

// Folders by use. Every preset keeps the level of a mixed groove within a few decibels (the gain
// compensation stays on; some trim the output as well) and differs audibly from the others.
const std::vector<Preset>& factoryPresets()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid for the whole loop in main. The compiler sees only strings here: a misspelt id
    // or value shows up when the program runs and parse rejects it. An entry lists just what it
    // sets. "Low-End Tighten", for example, names four parameters and leaves the others at their
    // defaults.
    static const std::vector<Preset> presets {
        // Drums
        { "Drums", "Drum Smash",
          { { "mode1", "Limiter B" }, { "mode2", "Limiter B" }, { "mode3", "Limiter A" }, { "mode4", "Power B" },
            { "bassdrive", "65" }, { "lowmiddrive", "60" }, { "highmiddrive", "55" }, { "trebledrive", "45" },
            { "bassmix", "75" }, { "lowmidmix", "70" }, { "highmidmix", "65" }, { "treblemix", "50" },
            { "hardness", "2" }, { "os", "2" } } },
        { "Drums", "Kick Punch",
          { { "mode1", "Power A" }, { "mode2", "Tube" }, { "mode3", "QORB A" }, { "mode4", "QORB A" },
            { "bassdrive", "55" }, { "lowmiddrive", "30" }, { "highmiddrive", "10" }, { "trebledrive", "0" },
            { "bassmix", "80" }, { "crossover1", "0.28" }, { "hardness", "1" }, { "os", "1" } } },
        { "Drums", "Snare Crack",
          { { "mode2", "Transistor" }, { "mode3", "Power B" }, { "mode4", "Asym A" }, { "lowmiddrive", "50" },
            { "highmiddrive", "60" }, { "trebledrive", "35" }, { "highmidmix", "70" }, { "crossover2", "0.55" },
            { "crossover3", "0.8" }, { "hardness", "1" }, { "os", "2" } } },
        { "Drums", "Room Crush",
          { { "mode1", "Limiter C" }, { "mode2", "Limiter C" }, { "mode3", "Limiter C" }, { "mode4", "Limiter C" },
            { "bassdrive", "80" }, { "lowmiddrive", "80" }, { "highmiddrive", "80" }, { "trebledrive", "80" },
            { "bassmix", "45" }, { "lowmidmix", "45" }, { "highmidmix", "45" }, { "treblemix", "45" },
            { "hardness", "2" }, { "os", "1" } } },
        { "Drums", "Parallel Drum Bus",
          { { "mode1", "QORB B" }, { "mode2", "QORB B" }, { "mode3", "QORB B" }, { "mode4", "QORB B" },
            { "bassdrive", "60" }, { "lowmiddrive", "60" }, { "highmiddrive", "60" }, { "trebledrive", "60" },
            { "bassmix", "30" }, { "lowmidmix", "30" }, { "highmidmix", "30" }, { "treblemix", "30" }, { "hardness", "1" } } },
        { "Drums", "Tight Transients",
          { { "mode1", "Limiter A" }, { "mode2", "Limiter A" }, { "mode3", "Power A" }, { "mode4", "QORB D" },
            { "bassdrive", "75" }, { "lowmiddrive", "70" }, { "highmiddrive", "35" }, { "trebledrive", "20" },
            { "bassmix", "60" }, { "lowmidmix", "60" }, { "os", "1" } } },

        // Bass
        { "Bass", "Bass Grit",
          { { "mode1", "Dirty Tube" }, { "mode2", "Transistor" }, { "bassdrive", "62" }, { "lowmiddrive", "40" },
            { "bassmix", "80" }, { "lowmidmix", "60" }, { "crossover1", "0.22" }, { "crossover2", "0.45" },
            { "highmiddrive", "0" }, { "trebledrive", "0" }, { "os", "1" } } },
        { "Bass", "Sub Warmth",
          { { "mode1", "Tube" }, { "bassdrive", "70" }, { "crossover1", "0.3" }, { "hardness", "1" }, { "os", "1" } } },
        { "Bass", "Growl Bass",
          { { "output", "1.5" }, { "mode1", "QORB A" }, { "mode2", "Dirty Tube" }, { "mode3", "Transistor" }, { "mode4", "Power C" },
            { "bassdrive", "20" }, { "lowmiddrive", "70" }, { "highmiddrive", "55" }, { "trebledrive", "30" },
            { "treblemix", "40" }, { "crossover1", "0.22" }, { "crossover2", "0.48" }, { "hardness", "2" }, { "os", "2" } } },
        { "Bass", "Fuzz Bass",
          { { "mode2", "Rectify" }, { "mode3", "Asym B" }, { "lowmiddrive", "60" }, { "highmiddrive", "70" },
            { "lowmidmix", "60" }, { "highmidmix", "50" }, { "os", "2" } } },
        { "Bass", "Clean Sub, Dirty Top",
          { { "mode2", "Dirty Tube" }, { "mode3", "Crusher" }, { "mode4", "Power A" }, { "lowmiddrive", "65" },
            { "highmiddrive", "40" }, { "trebledrive", "50" }, { "highmidmix", "40" }, { "treblemix", "50" },
            { "crossover1", "0.3" } } },

        // Vocals
        { "Vocals", "Vocal Presence",
          { { "output", "1.5" }, { "mode2", "Power A" }, { "mode3", "Tube" }, { "lowmiddrive", "20" }, { "highmiddrive", "65" },
            { "highmidmix", "70" }, { "crossover2", "0.52" }, { "crossover3", "0.78" }, { "os", "1" } } },
        { "Vocals", "Radio Voice",
          { { "mbass", "1" }, { "mtreble", "1" }, { "mode2", "Transistor" }, { "mode3", "Power B" },
            { "lowmiddrive", "60" }, { "highmiddrive", "50" }, { "crossover1", "0.35" }, { "crossover3", "0.7" },
            { "hardness", "1" } } },
        { "Vocals", "Warm Vocal",
          { { "mode1", "QORB A" }, { "mode2", "Dirty Tube" }, { "mode3", "QORB A" }, { "mode4", "QORB A" },
            { "bassdrive", "10" }, { "lowmiddrive", "45" }, { "highmiddrive", "25" }, { "trebledrive", "10" } } },
        { "Vocals", "Rap Vocal Edge",
          { { "mode2", "Power A" }, { "mode3", "Asym A" }, { "lowmiddrive", "30" }, { "highmiddrive", "50" },
            { "highmidmix", "55" }, { "hardness", "1" } } },
        { "Vocals", "Vocal Air",
          { { "output", "1.5" }, { "mode3", "QORB A" }, { "mode4", "QORB C" }, { "highmiddrive", "20" }, { "trebledrive", "75" },
            { "treblemix", "60" }, { "crossover3", "0.78" }, { "os", "2" } } },

        // Mix bus
        { "Mix Bus", "Warm Glue",
          { { "mode1", "Tube" }, { "mode2", "Tube" }, { "mode3", "Tube" }, { "mode4", "Tube" },
            { "bassdrive", "35" }, { "lowmiddrive", "30" }, { "highmiddrive", "26" }, { "trebledrive", "20" },
            { "bassmix", "70" }, { "lowmidmix", "65" }, { "highmidmix", "60" }, { "treblemix", "55" },
            { "hardness", "1" }, { "os", "1" } } },
        { "Mix Bus", "Tape Sheen",
          { { "mode1", "QORB A" }, { "mode2", "QORB A" }, { "mode3", "QORB C" }, { "mode4", "Power A" },
            { "bassdrive", "30" }, { "lowmiddrive", "22" }, { "highmiddrive", "25" }, { "trebledrive", "40" },
            { "treblemix", "60" }, { "os", "1" } } },
        { "Mix Bus", "Gentle Console",
          { { "mode1", "Transistor" }, { "mode2", "Transistor" }, { "mode3", "Transistor" }, { "mode4", "Transistor" },
            { "bassdrive", "30" }, { "lowmiddrive", "30" }, { "highmiddrive", "30" }, { "trebledrive", "30" },
            { "bassmix", "80" }, { "lowmidmix", "80" }, { "highmidmix", "80" }, { "treblemix", "80" } } },
        { "Mix Bus", "Punchy Mix Bus",
          { { "mode1", "Power A" }, { "mode2", "QORB B" }, { "mode3", "QORB B" }, { "mode4", "QORB A" },
            { "bassdrive", "50" }, { "lowmiddrive", "25" }, { "highmiddrive", "25" }, { "trebledrive", "15" },
            { "bassmix", "70" }, { "lowmidmix", "70" }, { "highmidmix", "70" }, { "treblemix", "70" }, { "hardness", "2" } } },
        { "Mix Bus", "Tube Bus",
          { { "mode1", "Dirty Tube" }, { "mode2", "Dirty Tube" }, { "mode3", "Tube" }, { "mode4", "Tube" },
            { "bassdrive", "40" }, { "lowmiddrive", "35" }, { "highmiddrive", "30" }, { "trebledrive", "25" },
            { "bassmix", "60" }, { "lowmidmix", "60" }, { "highmidmix", "60" }, { "treblemix", "60" },
            { "hardness", "1" }, { "os", "1" } } },

        // Mastering
        { "Mastering", "Master Glow",
          { { "mode2", "QORB C" }, { "mode3", "QORB C" }, { "mode4", "QORB E" }, { "bassdrive", "25" },
            { "lowmiddrive", "35" }, { "highmiddrive", "35" }, { "trebledrive", "55" }, { "hardness", "1" }, { "os", "2" } } },
        { "Mastering", "Soft Clip Master",
          { { "output", "1.5" }, { "mode1", "Limiter A" }, { "mode2", "Limiter A" }, { "mode3", "Limiter A" }, { "mode4", "Limiter A" },
            { "bassdrive", "55" }, { "lowmiddrive", "55" }, { "highmiddrive", "55" }, { "trebledrive", "55" },
            { "hardness", "1" }, { "os", "2" } } },
        { "Mastering", "Loudness Edge",
          { { "mode1", "Limiter B" }, { "mode2", "Limiter B" }, { "mode3", "Limiter A" }, { "mode4", "Power A" },
            { "bassdrive", "45" }, { "lowmiddrive", "45" }, { "highmiddrive", "40" }, { "trebledrive", "25" }, { "os", "3" } } },
        { "Mastering", "Low-End Tighten",
          { { "mode1", "Limiter C" }, { "bassdrive", "40" }, { "crossover1", "0.3" }, { "os", "1" } } },
        { "Mastering", "Air Lift",
          { { "output", "3" }, { "mode3", "Tube" }, { "mode4", "Asym A" }, { "highmiddrive", "25" }, { "trebledrive", "60" },
            { "treblemix", "70" }, { "crossover3", "0.7" }, { "hardness", "2" }, { "os", "2" } } },

        // Creative and lo-fi
        { "Creative", "Lo-Fi Digital",
          { { "output", "1.5" }, { "mode2", "Crusher" }, { "mode3", "Digi A" }, { "mode4", "Digi B" }, { "lowmiddrive", "55" },
            { "highmiddrive", "80" }, { "trebledrive", "85" }, { "lowmidmix", "50" }, { "highmidmix", "70" },
            { "treblemix", "60" }, { "hardness", "2" } } },
        { "Creative", "Parallel Crunch",
          { { "mode1", "Asym A" }, { "mode2", "Asym A" }, { "mode3", "Asym B" }, { "mode4", "Asym B" },
            { "bassdrive", "70" }, { "lowmiddrive", "75" }, { "highmiddrive", "70" }, { "trebledrive", "60" },
            { "bassmix", "35" }, { "lowmidmix", "35" }, { "highmidmix", "30" }, { "treblemix", "25" },
            { "hardness", "1" }, { "os", "2" } } },
        { "Creative", "Broken Radio",
          { { "mbass", "1" }, { "mtreble", "1" }, { "mode2", "Digi A" }, { "mode3", "Crusher" }, { "lowmiddrive", "70" },
            { "highmiddrive", "75" }, { "hardness", "2" } } },
        { "Creative", "Octave Fuzz",
          { { "mode1", "Rectify" }, { "mode2", "Rectify" }, { "mode3", "Rectify" }, { "mode4", "Rectify" },
            { "bassdrive", "60" }, { "lowmiddrive", "60" }, { "highmiddrive", "60" }, { "trebledrive", "60" },
            { "bassmix", "70" }, { "lowmidmix", "70" }, { "highmidmix", "70" }, { "treblemix", "70" },
            { "hardness", "2" }, { "os", "2" } } },
        { "Creative", "Telephone",
          { { "slowmids", "1" }, { "shighmids", "1" }, { "mode2", "Transistor" }, { "mode3", "Power C" },
            { "lowmiddrive", "45" }, { "highmiddrive", "40" }, { "crossover1", "0.4" }, { "crossover3", "0.68" } } },
        { "Creative", "Bit Grinder",
          { { "output", "1.5" }, { "mode1", "Digi B" }, { "mode2", "Digi B" }, { "mode3", "Digi B" }, { "mode4", "Digi B" },
            { "bassdrive", "70" }, { "lowmiddrive", "70" }, { "highmiddrive", "70" }, { "trebledrive", "70" },
            { "bassmix", "60" }, { "lowmidmix", "60" }, { "highmidmix", "60" }, { "treblemix", "60" }, { "hardness", "2" } } },
        { "Creative", "Destroyer",
          { { "output", "1.5" }, { "mode1", "Power C" }, { "mode2", "Power C" }, { "mode3", "Power C" }, { "mode4", "Power C" },
            { "bassdrive", "95" }, { "lowmiddrive", "95" }, { "highmiddrive", "95" }, { "trebledrive", "95" },
            { "hardness", "2" }, { "os", "3" } } },
    };
    return presets;
}
} // namespace

// Exit codes tell a calling script what happened: 0 when every preset was written, 1 when a value
// was rejected or a file could not be written, 2 when the number of arguments is wrong. A status
// from checkArguments is passed on unchanged.
int main (int argc, char** argv)
{
    const char* const usage = "usage: qorb-presets FOLDER [INSTALLED_FOLDER]\n"
                              "Writes the factory presets into FOLDER, one sub-folder per use. Each records the\n"
                              "file it will be read from: under INSTALLED_FOLDER when given (for packages), else FOLDER.\n";
    // A status of zero or more means the run is over and is the exit code; a negative one lets the
    // program go on. This comes before JUCE starts and before any path is formed, so nothing has
    // been written at this point.
    if (const auto status = qorbtools::checkArguments (argc, argv, usage); status >= 0)
        return status;
    // argc counts the program name too, so 2 means FOLDER alone and 3 means FOLDER with
    // INSTALLED_FOLDER.
    if (argc != 2 && argc != 3)
    {
        std::cerr << usage;
        return 2;
    }

    // Keeps JUCE's message manager alive until main returns. It is declared before settings, so it
    // is destroyed after it and the parameters never outlive the library state around them.
    juce::ScopedJuceInitialiser_GUI init;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // getChildFile resolves a relative argument against the working directory and takes an
    // absolute path as it is, so both forms work on the command line.
    const auto folder = cwd.getChildFile (argv[1]);
    // Used only for the text recorded inside each file; nothing is written there. With the
    // arguments "build/presets /opt/presets", the files go under build/presets and each one names
    // a path under /opt/presets. With one argument the two folders are the same.
    const auto installed = argc == 3 ? cwd.getChildFile (argv[2]) : folder;

    const Settings settings;
    for (const auto& preset : factoryPresets())
    {
        // Asked for anew for each preset, so an entry is described by the defaults plus its own
        // pairs and doesn't have to undo what the entry before it set.
        auto state = settings.defaultState();
        for (const auto& [id, text] : preset.values)
        {
            // Declared inside the loop so that each value starts with an empty message; parse
            // fills it in when it rejects the text.
            juce::String error;
            const auto value = settings.parse (id, text, error);
            if (! value)
            {
                // The message carries the preset's name because the same id occurs in many
                // entries, and the parse error alone might not tell which one to correct.
                std::cerr << "qorb-presets: " << preset.name << ": " << error << "\n";
                return 1;
            }
            // Stored as the plug-in holds it (on the parameter's steps), so a load and a save
            // give back the same file.
            auto* parameter = settings.find (id);
            // The trip to the 0..1 range and back is what snaps the number: JUCE's conversions
            // limit it to the parameter's range and round it to the nearest legal step. On a
            // parameter with whole steps, for instance, 64.6 would come out as 65. The parameter
            // pointer is used directly, which relies on parse having accepted the same id just
            // before, so the order of parse, find and store matters.
            Settings::store (state, id, parameter->convertFrom0to1 (parameter->convertTo0to1 (*value)));
        }

        // A written preset records where it is read from, as the plug-in's own save does.
        const auto relative = juce::String (preset.folder) + "/" + preset.name + ".preset";
        // The same relative path serves both roots, so the written file and the recorded name
        // differ only in the folder in front, as in "Drums/Kick Punch.preset".
        const auto file = folder.getChildFile (relative);
        // Has to be set before writeState, since the bytes are made from the state as it is at
        // that moment. The null argument means the change is not recorded in an undo manager.
        state.setProperty ("filename", installed.getChildFile (relative).getFullPathName(), nullptr);
        const auto data = Settings::writeState (state);
        // createDirectory also succeeds when the folder is already there, so a second run into the
        // same place works. replaceWithData writes a temporary file and then swaps it in, so a
        // failed write doesn't leave a half-written preset under the final name. The order
        // matters, because the file can't be created before its folder exists.
        if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (data.getData(), data.getSize()))
        {
            std::cerr << "qorb-presets: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        // Printed only after the write succeeded, and to standard output, while errors go to
        // standard error. The output can therefore be read as a plain list of the files made. It
        // shows the path written to, not the installed path.
        std::cout << file.getFullPathName() << "\n";
    }
    return 0;
}
