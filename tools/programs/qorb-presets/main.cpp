// qorb-presets: writes the factory presets into a folder (the installer's job; the plug-in
// itself installs nothing), one sub-folder per use. Each file is a plain state blob, as the
// plug-in saves one.
#include <iostream>

#include "FactoryBank.h"
#include "../../lib/Usage.h"

int main (int argc, char** argv)
{
    const char* const usage = "usage: qorb-presets FOLDER [INSTALLED_FOLDER]\n"
                              "Writes the factory presets into FOLDER, one sub-folder per use. Each records the\n"
                              "file it will be read from: under INSTALLED_FOLDER when given (for packages), else FOLDER.\n";
    if (const auto status = qorbtools::checkArguments (argc, argv, usage); status >= 0)
        return status;
    if (argc != 2 && argc != 3)
    {
        std::cerr << usage;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI init;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto folder = cwd.getChildFile (argv[1]);
    const auto installed = argc == 3 ? cwd.getChildFile (argv[2]) : folder;

    const Settings settings;
    for (const auto& preset : bank::factoryPresets())
    {
        juce::String error;
        auto state = bank::stateOf (preset, settings, error);
        if (! state.isValid())
        {
            std::cerr << "qorb-presets: " << preset.name << ": " << error << "\n";
            return 1;
        }

        // A written preset records where it is read from, as the plug-in's own save does.
        const auto relative = juce::String (preset.folder) + "/" + preset.name + ".preset";
        const auto file = folder.getChildFile (relative);
        state.setProperty ("filename", installed.getChildFile (relative).getFullPathName(), nullptr);
        const auto data = Settings::writeState (state);
        if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (data.getData(), data.getSize()))
        {
            std::cerr << "qorb-presets: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    return 0;
}
