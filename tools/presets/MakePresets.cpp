// qorb-presets: writes the factory presets into a folder (the installer's job; the plug-in
// itself installs nothing). Each file is a plain state blob, as the plug-in saves one.
#include <iostream>

#include "Settings.h"

namespace
{
struct Preset
{
    const char* name;
    std::vector<std::pair<const char*, const char*>> values;
};

const std::vector<Preset>& factoryPresets()
{
    static const std::vector<Preset> presets {
        { "Warm Glue",
          { { "mode1", "Tube" }, { "mode2", "Tube" }, { "mode3", "Tube" }, { "mode4", "Tube" },
            { "bassdrive", "28" }, { "lowmiddrive", "24" }, { "highmiddrive", "20" }, { "trebledrive", "16" },
            { "bassmix", "70" }, { "lowmidmix", "65" }, { "highmidmix", "60" }, { "treblemix", "55" }, { "os", "1" } } },
        { "Bass Grit",
          { { "mode1", "Dirty Tube" }, { "mode2", "Transistor" }, { "bassdrive", "62" }, { "lowmiddrive", "40" },
            { "bassmix", "80" }, { "lowmidmix", "60" }, { "crossover1", "0.22" }, { "crossover2", "0.45" },
            { "highmiddrive", "0" }, { "trebledrive", "0" }, { "os", "1" } } },
        { "Parallel Crunch",
          { { "mode1", "Asym A" }, { "mode2", "Asym A" }, { "mode3", "Asym B" }, { "mode4", "Asym B" },
            { "bassdrive", "70" }, { "lowmiddrive", "75" }, { "highmiddrive", "70" }, { "trebledrive", "60" },
            { "bassmix", "35" }, { "lowmidmix", "35" }, { "highmidmix", "30" }, { "treblemix", "25" },
            { "hardness", "1" }, { "os", "2" } } },
        { "Tape Sheen",
          { { "mode1", "QORB A" }, { "mode2", "QORB A" }, { "mode3", "QORB C" }, { "mode4", "Power A" },
            { "bassdrive", "30" }, { "lowmiddrive", "22" }, { "highmiddrive", "25" }, { "trebledrive", "40" },
            { "treblemix", "60" }, { "os", "1" } } },
        { "Lo-Fi Digital",
          { { "mode2", "Crusher" }, { "mode3", "Digi A" }, { "mode4", "Digi B" }, { "lowmiddrive", "55" },
            { "highmiddrive", "80" }, { "trebledrive", "85" }, { "lowmidmix", "50" }, { "highmidmix", "70" },
            { "treblemix", "60" }, { "hardness", "2" } } },
        { "Drum Smash",
          { { "mode1", "Limiter B" }, { "mode2", "Limiter B" }, { "mode3", "Limiter A" }, { "mode4", "Power B" },
            { "bassdrive", "65" }, { "lowmiddrive", "60" }, { "highmiddrive", "55" }, { "trebledrive", "45" },
            { "bassmix", "75" }, { "lowmidmix", "70" }, { "highmidmix", "65" }, { "treblemix", "50" },
            { "hardness", "2" }, { "os", "2" } } },
    };
    return presets;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: qorb-presets FOLDER\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI init;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory())
    {
        std::cerr << "qorb-presets: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    const Settings settings;
    for (const auto& preset : factoryPresets())
    {
        auto state = settings.defaultState();
        for (const auto& [id, text] : preset.values)
        {
            juce::String error;
            const auto value = settings.parse (id, text, error);
            if (! value)
            {
                std::cerr << "qorb-presets: " << preset.name << ": " << error << "\n";
                return 1;
            }
            Settings::store (state, id, *value);
        }

        // A written preset records where it was written, as the plug-in's own save does.
        const auto file = folder.getChildFile (juce::String (preset.name) + ".preset");
        state.setProperty ("filename", file.getFullPathName(), nullptr);
        const auto data = Settings::writeState (state);
        if (! file.replaceWithData (data.getData(), data.getSize()))
        {
            std::cerr << "qorb-presets: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    return 0;
}
