// qorb-host: loads the installed (or a given) QORB.vst3 as a DAW would and prints what a host sees.
#include "PluginHost.h"

#include <iostream>
#include <map>
#include "../../lib/Usage.h"

namespace
{
// Joins one "name (layout)" entry for each bus on the chosen side, in bus order; a side without
// buses gives an empty string.
juce::String describeBus (juce::AudioProcessor& p, bool input)
{
    juce::StringArray parts;
    for (int i = 0; i < p.getBusCount (input); ++i)
        if (auto* bus = p.getBus (input, i))
            parts.add (bus->getName() + " (" + bus->getCurrentLayout().getDescription() + ")");
    return parts.joinIntoString (", ");
}

/** The latency a host is told at every oversampling choice and at the rates hosts run at, as the
    manual's table shows it: one row when every rate gives the same figures, else one per rate. */
int printLatencyTable (const juce::File& bundle)
{
    // The framework's LV2 hosting reads a plug-in's latency port only while it runs.
    if (! bundle.hasFileExtension (".vst3"))
    {
        // Refused with the usage error code 2 before anything is loaded; load and lookup failures
        // further down return 1.
        std::cerr << "qorb-host: --latency reads what a VST3 host is told: name a .vst3 bundle\n";
        return 2;
    }
    juce::String error;
    auto plugin = qorbhost::loadPlugin (bundle, 48000.0, 512, error);
    if (plugin == nullptr)
    {
        std::cerr << "qorb-host: " << error << "\n";
        return 1;
    }
    // A raw pointer into the plug-in's own parameter list, so it is good only while the plug-in
    // lives.
    juce::AudioProcessorParameter* oversampling = nullptr;
    for (auto* param : plugin->getParameters())
        if (param->getName (64) == "Oversampling")
            oversampling = param;
    // Fewer than two steps would also make the divisor (choices - 1) below zero or negative.
    if (oversampling == nullptr || oversampling->getNumSteps() < 2)
    {
        std::cerr << "qorb-host: the plug-in has no Oversampling selector\n";
        return 1;
    }

    const auto choices = oversampling->getNumSteps();
    juce::StringArray names;
    // The map orders rows by the text of their figures, not by rate; within a row the rates keep
    // the ascending order of the loop.
    std::map<juce::String, juce::StringArray> rowsByFigures; // figures -> the rates giving them
    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        juce::StringArray figures;
        for (int choice = 0; choice < choices; ++choice)
        {
            // Choices are spread evenly over the host's 0 to 1 range: with 4 choices they are 0,
            // 1/3, 2/3 and 1.
            const auto value = (float) choice / (float) (choices - 1);
            oversampling->setValueNotifyingHost (value);
            // Only the first rate's pass fills the names; after it the list is full and later
            // rates add no duplicates.
            if (names.size() < choices)
                names.add (oversampling->getText (value, 16));
            qorbhost::pumpMessages (100); // the change reaches the plug-in
            // A host reads the latency as it activates the plug-in; the second activation sees
            // the stage the first one put in use.
            plugin->prepareToPlay (rate, 512);
            plugin->releaseResources();
            plugin->prepareToPlay (rate, 512);
            // Messages posted during the activation get time to run before the latency is read.
            qorbhost::pumpMessages (100);
            figures.add (juce::String (plugin->getLatencySamples()));
            // Leaves the plug-in inactive, so the next choice is set before its own first
            // activation.
            plugin->releaseResources();
        }
        // Rates with identical figures share a key: if 44100 and 48000 both gave "0 | 60", that
        // one row would list both.
        rowsByFigures[figures.joinIntoString (" | ")].add (juce::String ((int) rate));
    }

    // The separator starts with the label column; the loop adds one column per choice, to match
    // the header.
    std::cout << "| Oversampling | " << names.joinIntoString (" | ") << " |\n|---|";
    for (int choice = 0; choice < choices; ++choice)
        std::cout << "---|";
    std::cout << "\n";
    // A single row means all four rates agreed, so it reads "at any rate"; otherwise each row
    // names its rates, such as "at 44100, 48000 Hz".
    for (const auto& [figures, rates] : rowsByFigures)
        std::cout << "| Latency (samples, " << (rowsByFigures.size() == 1 ? juce::String ("at any rate") : "at " + rates.joinIntoString (", ") + " Hz")
                  << ") | " << figures << " |\n";
    plugin.reset();
    return 0;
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

    // Activated before the report, so the latency printed below is that of a prepared plug-in at
    // the rate the text names.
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
        // Indexes count from 0 but are shown from 1. The trim drops the space left over when a
        // parameter has no unit label.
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
    const char* const usage = "usage: qorb-host [--latency] [BUNDLE.vst3|BUNDLE.lv2]\n"
                              "Loads the plug-in as a DAW would and prints what a host sees. Without a bundle:\n"
                              "~/.vst3/QORB.vst3, then the system's VST3 folders.\n"
                              "  --latency   only the latency a VST3 host is told at every oversampling choice,\n"
                              "              at 44.1, 48, 96 and 192 kHz, as the manual's table\n";
    // A status of 0 or more ends the program with that code; a negative one means carry on.
    if (const auto status = qorbtools::checkArguments (argc, argv, usage, { "--latency" }); status >= 0)
        return status;
    // Recognised only as the first word, ahead of the bundle.
    const auto latencyOnly = argc > 1 && juce::String (argv[1]) == "--latency";
    if (latencyOnly)
    {
        // Drops the option so that the bundle, if given, is argv[1] in both modes: "--latency
        // X.vst3" goes from argc 3 to 2.
        --argc;
        ++argv;
    }
    if (argc > 2)
    {
        std::cerr << usage;
        return 2;
    }
    qorbhost::prepareConsoleProcess();
    // Must outlive the plug-in and the message pumping; both modes destroy their plug-in before
    // they return here.
    juce::ScopedJuceInitialiser_GUI init;

    const auto bundle = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                 : qorbhost::defaultBundle();
    // An empty File can only come from the default search; a named bundle that does not load is
    // reported by the chosen mode instead.
    if (bundle == juce::File())
    {
        juce::StringArray places;
        for (const auto& candidate : qorbhost::defaultBundleCandidates())
            places.add (candidate.getFullPathName());
        std::cerr << "qorb-host: plug-in not found in " << places.joinIntoString (", ") << "\n";
        return 1;
    }
    return latencyOnly ? printLatencyTable (bundle) : run (bundle);
}
