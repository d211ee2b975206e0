// qorb-host: loads the installed (or a given) QORB.vst3 as a DAW would and prints what a host sees.
#include "PluginHost.h"

#include <iostream>
#include "../../lib/Usage.h"

namespace
{
juce::String describeBus (juce::AudioProcessor& p, bool input)
{
    juce::StringArray parts;
    for (int i = 0; i < p.getBusCount (input); ++i)
        if (auto* bus = p.getBus (input, i))
            parts.add (bus->getName() + " (" + bus->getCurrentLayout().getDescription() + ")");
    return parts.joinIntoString (", ");
}

int run (const juce::File& bundle)
{
    juce::String error;
    juce::PluginDescription description;
    auto plugin = qorbhost::loadPlugin (bundle, 48000.0, 512, error, &description);
    if (plugin == nullptr)
    {
        std::cerr << "qorb-host: " << error << "\n";
        return 1;
    }

    plugin->prepareToPlay (48000.0, 512);
    qorbhost::pumpMessages (200);

    std::cout << "Bundle:     " << bundle.getFullPathName() << "\n"
              << "Name:       " << description.name << "\n"
              << "Vendor:     " << description.manufacturerName << "\n"
              << "Version:    " << description.version << "\n"
              << "Category:   " << description.category << "\n"
              << "Inputs:     " << describeBus (*plugin, true) << "\n"
              << "Outputs:    " << describeBus (*plugin, false) << "\n"
              << "Latency:    " << plugin->getLatencySamples() << " samples at 48000 Hz\n";

    const auto& params = plugin->getParameters();
    std::cout << "Parameters: " << params.size() << "\n";
    for (auto* param : params)
    {
        std::cout << "  " << juce::String (param->getParameterIndex() + 1).paddedLeft (' ', 2) << "  "
                  << param->getName (64).paddedRight (' ', 16) << " default "
                  << (param->getText (param->getDefaultValue(), 32) + " " + param->getLabel()).trim() << "\n";
    }

    plugin->releaseResources();
    plugin.reset();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const char* const usage = "usage: qorb-host [BUNDLE.vst3|BUNDLE.lv2]\n"
                              "Loads the plug-in as a DAW would and prints what a host sees. Without a bundle:\n"
                              "~/.vst3/QORB.vst3, then the system's VST3 folders.\n";
    if (const auto status = qorbtools::checkArguments (argc, argv, usage); status >= 0)
        return status;
    if (argc > 2)
    {
        std::cerr << usage;
        return 2;
    }
    qorbhost::prepareConsoleProcess();
    juce::ScopedJuceInitialiser_GUI init;

    const auto bundle = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                 : qorbhost::defaultBundle();
    if (bundle == juce::File())
    {
        juce::StringArray places;
        for (const auto& candidate : qorbhost::defaultBundleCandidates())
            places.add (candidate.getFullPathName());
        std::cerr << "qorb-host: plug-in not found in " << places.joinIntoString (", ") << "\n";
        return 1;
    }
    return run (bundle);
}
