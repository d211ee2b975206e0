// qorb-host-presets: writes the factory bank where hosts' preset browsers look for it, from the
// ".preset" files qorb-presets wrote (the one bank): LV2 presets for the bundle (a "presets.ttl"
// and the lines the bundle's manifest needs to list them) and one VST3 preset file per preset
// in the VST3 preset convention's folders ("7RQ2/QORB/<folder>/<name>.vstpreset"). Each holds
// exactly the bytes of its ".preset": the plug-in's own state.
#include <juce_core/juce_core.h>

#include <iostream>

#include "../../lib/Usage.h"

namespace
{
constexpr auto pluginUri = JucePlugin_LV2URI; // the URI the LV2 wrapper publishes

// The VST3 class of QORB's audio processor as the framework's wrapper declares it
// ({ 0xABCDEF01, 0x9182FAEB, '7RQ2', 'QORB' }), written as the preset format's 32 characters.
constexpr auto processorClassId = "ABCDEF019182FAEB37525132514F5242";

/** A name as a piece of an IRI: lower case letters and digits, other runs as one '-'. */
juce::String slug (const juce::String& name)
{
    juce::String out;
    bool gap = false;
    for (auto c : name.toLowerCase())
    {
        if (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128)
        {
            if (gap && out.isNotEmpty())
                out << '-';
            out << juce::String::charToString (c);
            gap = false;
        }
        else
            gap = true;
    }
    return out;
}

/** A Turtle string literal's contents. */
juce::String quoted (const juce::String& text)
{
    return text.replace ("\\", "\\\\").replace ("\"", "\\\"");
}

/** The VST3 preset file: header, the component state, and the list of its one chunk. */
juce::MemoryBlock vstPreset (const juce::MemoryBlock& state)
{
    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1); // format version
    out.write (processorClassId, 32);
    out.writeInt64 (headerSize + (juce::int64) state.getSize()); // where the chunk list starts
    out.write (state.getData(), state.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 ((juce::int64) state.getSize());
    return out.getMemoryBlock();
}

bool writeText (const juce::File& file, const juce::String& text)
{
    return file.getParentDirectory().createDirectory() && file.replaceWithText (text, false, false, "\n");
}
} // namespace

int main (int argc, char** argv)
{
    const char* const usage =
        "usage: qorb-host-presets BANK_FOLDER LV2_FOLDER VST3_FOLDER\n"
        "Reads the factory presets (BANK_FOLDER/<folder>/<name>.preset, as qorb-presets writes them) and\n"
        "writes them for hosts: LV2_FOLDER/presets.ttl with LV2_FOLDER/manifest-presets.ttl (the lines\n"
        "the bundle's manifest.ttl takes), and VST3_FOLDER/7RQ2/QORB/<folder>/<name>.vstpreset.\n";
    if (const auto status = qorbtools::checkArguments (argc, argv, usage); status >= 0)
        return status;
    if (argc != 4)
    {
        std::cerr << usage;
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto bank = cwd.getChildFile (argv[1]), lv2 = cwd.getChildFile (argv[2]), vst3 = cwd.getChildFile (argv[3]);
    auto files = bank.findChildFiles (juce::File::findFiles, true, "*.preset");
    files.sort();
    if (files.isEmpty())
    {
        std::cerr << "qorb-host-presets: no presets in " << bank.getFullPathName() << "\n";
        return 1;
    }

    const juce::String prefixes = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
    juce::String manifest = "# QORB's factory presets, listed for hosts (written by qorb-host-presets).\n";
    juce::String presets = prefixes;
    juce::StringArray banks;

    for (const auto& file : files)
    {
        const auto folder = file.getParentDirectory() == bank ? juce::String() : file.getParentDirectory().getFileName();
        const auto name = file.getFileNameWithoutExtension();
        juce::MemoryBlock state;
        if (! file.loadFileAsData (state) || state.getSize() == 0)
        {
            std::cerr << "qorb-host-presets: cannot read " << file.getFullPathName() << "\n";
            return 1;
        }

        const auto presetUri = juce::String (pluginUri) + ":preset/" + (folder.isEmpty() ? "" : slug (folder) + "/") + slug (name);
        manifest << "\n<" << presetUri << ">\n"
                 << "\ta pset:Preset ;\n"
                 << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                 << "\trdfs:seeAlso <presets.ttl> .\n";

        presets << "<" << presetUri << ">\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                << "\trdfs:label \"" << quoted (name) << "\" ;\n";
        if (folder.isNotEmpty())
        {
            presets << "\tpset:bank <" << pluginUri << ":bank/" << slug (folder) << "> ;\n";
            banks.addIfNotAlreadyThere (folder);
        }
        // The one property the plug-in's LV2 state holds: its state blob in the framework's
        // text form, exactly what the plug-in stores for a project.
        presets << "\tstate:state [\n"
                << "\t\t<" << pluginUri << ":StateString> \"" << state.toBase64Encoding() << "\"\n"
                << "\t] .\n\n";

        const auto target = vst3.getChildFile ("7RQ2/QORB").getChildFile (folder).getChildFile (name + ".vstpreset");
        const auto data = vstPreset (state);
        if (! target.getParentDirectory().createDirectory() || ! target.replaceWithData (data.getData(), data.getSize()))
        {
            std::cerr << "qorb-host-presets: cannot write " << target.getFullPathName() << "\n";
            return 1;
        }
    }

    for (const auto& folder : banks)
        presets << "<" << pluginUri << ":bank/" << slug (folder) << ">\n"
                << "\ta pset:Bank ;\n"
                << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                << "\trdfs:label \"" << quoted (folder) << "\" .\n\n";

    if (! writeText (lv2.getChildFile ("presets.ttl"), presets) || ! writeText (lv2.getChildFile ("manifest-presets.ttl"), manifest))
    {
        std::cerr << "qorb-host-presets: cannot write into " << lv2.getFullPathName() << "\n";
        return 1;
    }
    std::cout << files.size() << " presets for LV2 and VST3 hosts\n";
    return 0;
}
