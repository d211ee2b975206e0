#include "MessageLoop.h"
#include "PluginHost.h"

#include <cstdlib>
#include <link.h>
#include <mutex>
#include <sys/stat.h>

#include <lilv/lilv.h>
#include <X11/Xlib.h>

namespace qorbhost
{
juce::Array<juce::File> defaultBundleCandidates()
{
    juce::Array<juce::File> candidates { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/QORB.vst3") };
    const auto prefix = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getParentDirectory();
    for (const auto& place : { prefix.getChildFile ("lib/vst3/QORB.vst3"), juce::File ("/usr/local/lib/vst3/QORB.vst3"), juce::File ("/usr/lib/vst3/QORB.vst3") })
        candidates.addIfNotAlreadyThere (place);
    return candidates;
}

juce::File defaultBundle()
{
    for (const auto& candidate : defaultBundleCandidates())
        if (candidate.isDirectory())
            return candidate;
    return {};
}

namespace
{
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

/** Holds the folders that stand in for the home folder while the framework's LV2 host starts;
    they go when the process ends, since a hosted plug-in's bundle is read through them. */
class StandInHomes
{
public:
    ~StandInHomes() { root.deleteRecursively(); } // removes the links, never what they point to

    juce::File next()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (root == juce::File())
        {
            root = juce::File::createTempFile ("qorb-lv2-hosts");
            root.createDirectory();
        }
        auto home = root.getChildFile (juce::String (++count));
        home.createDirectory();
        return home;
    }

private:
    std::mutex mutex;
    juce::File root;
    int count = 0;
};

StandInHomes standInHomes;

/** The framework's LV2 host reads every bundle under ~/.lv2 and the system folders when it
    starts, and keeps the first bundle it finds for each URI: an installed copy would stand in for
    the bundle asked for. While it starts, the home folder is one whose ~/.lv2 holds only a link
    to the bundle asked for, which so comes first. */
class BundleFirst
{
public:
    explicit BundleFirst (const juce::File& bundle)
    {
        if (const auto* home = std::getenv ("HOME"))
            saved = home;
        const auto standIn = standInHomes.next();
        standIn.getChildFile (".lv2").createDirectory();
        bundle.createSymbolicLink (standIn.getChildFile (".lv2").getChildFile (bundle.getFileName()), true);
        setenv ("HOME", standIn.getFullPathName().toRawUTF8(), 1);
    }
    ~BundleFirst()
    {
        if (saved.isNotEmpty())
            setenv ("HOME", saved.toRawUTF8(), 1);
        else
            unsetenv ("HOME");
    }

private:
    juce::String saved;
};

/** What an LV2 bundle's own manifest declares: its plug-ins' URIs and their binaries. */
struct Lv2Bundle
{
    juce::StringArray uris;
    juce::Array<juce::File> binaries;
};

Lv2Bundle readLv2Bundle (const juce::File& bundle)
{
    Lv2Bundle result;
    std::unique_ptr<LilvWorld, void (*) (LilvWorld*)> world (lilv_world_new(), lilv_world_free);
    const auto path = juce::File::addTrailingSeparator (bundle.getFullPathName());
    LilvNode* bundleUri = lilv_new_file_uri (world.get(), nullptr, path.toRawUTF8());
    // Only this bundle: a fresh world reads nothing else.
    lilv_world_load_bundle (world.get(), bundleUri);

    const LilvPlugins* plugins = lilv_world_get_all_plugins (world.get());
    LILV_FOREACH (plugins, i, plugins)
    {
        const auto* plugin = lilv_plugins_get (plugins, i);
        if (! lilv_node_equals (lilv_plugin_get_bundle_uri (plugin), bundleUri))
            continue;
        result.uris.add (juce::String::fromUTF8 (lilv_node_as_uri (lilv_plugin_get_uri (plugin))));
        juce::File binary;
        if (const auto* library = lilv_plugin_get_library_uri (plugin))
            if (char* file = lilv_file_uri_parse (lilv_node_as_uri (library), nullptr))
            {
                binary = juce::File (juce::String::fromUTF8 (file));
                lilv_free (file);
            }
        result.binaries.add (binary);
    }
    lilv_node_free (bundleUri);
    return result;
}

/** True when the file is mapped into this process as a shared object. */
bool isLoaded (const juce::File& library)
{
    struct stat wanted {};
    if (library == juce::File() || stat (library.getFullPathName().toRawUTF8(), &wanted) != 0)
        return false;
    struct Search
    {
        struct stat wanted;
        bool found = false;
    } search { wanted };
    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data) {
        auto& s = *static_cast<Search*> (data);
        struct stat mapped {};
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != 0 && stat (info->dlpi_name, &mapped) == 0
            && mapped.st_dev == s.wanted.st_dev && mapped.st_ino == s.wanted.st_ino)
            s.found = true;
        return s.found ? 1 : 0;
    }, &search);
    return search.found;
}
} // namespace

void prepareConsoleProcess()
{
    // Bare Xvfb or no display at all must not let Xlib end the process.
    XInitThreads();
    XSetErrorHandler (ignoreXErrors);
}

void pumpMessages (int milliseconds)
{
    qorbworkbench::runMessageLoop (milliseconds);
}

namespace
{
bool isLv2 (juce::AudioPluginInstance& plugin)
{
    return plugin.getPluginDescription().pluginFormatName == "LV2";
}

// Where the framework's LV2 host keeps the plug-in's state string in the saved state's text.
juce::Range<int> lv2StateStringRange (const juce::String& hostState)
{
    const auto key = hostState.indexOf (":StateString>");
    const auto open = key < 0 ? -1 : hostState.indexOf (key, "\"");
    const auto close = open < 0 ? -1 : hostState.indexOf (open + 1, "\"");
    return close < 0 ? juce::Range<int>() : juce::Range<int> (open + 1, close);
}
} // namespace

juce::MemoryBlock rawState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState, raw;
    plugin.getStateInformation (hostState);

    if (isLv2 (plugin))
    {
        const auto text = hostState.toString();
        const auto range = lv2StateStringRange (text);
        if (! range.isEmpty())
            raw.fromBase64Encoding (text.substring (range.getStart(), range.getEnd()));
        return raw;
    }

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* component = xml->getChildByName ("IComponent"))
            raw.fromBase64Encoding (component->getAllSubText());
    return raw;
}

void restoreRawState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& raw)
{
    if (isLv2 (plugin))
    {
        // The plug-in's current state as the host saves it, with the state string exchanged.
        juce::MemoryBlock hostState;
        plugin.getStateInformation (hostState);
        auto text = hostState.toString();
        const auto range = lv2StateStringRange (text);
        if (range.isEmpty())
            return;
        text = text.replaceSection (range.getStart(), range.getLength(), raw.toBase64Encoding());
        plugin.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
        return;
    }

    juce::XmlElement wrapper ("VST3PluginState");
    wrapper.createNewChildElement ("IComponent")->addTextElement (raw.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (wrapper, hostState);
    plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize,
                                                      juce::String& error, juce::PluginDescription* description)
{
    if (! bundle.exists())
    {
        error = "plug-in not found: " + bundle.getFullPathName();
        return nullptr;
    }

    const auto isLv2 = bundle.hasFileExtension ("lv2");
    std::unique_ptr<juce::AudioPluginFormat> formatHolder;
    juce::OwnedArray<juce::PluginDescription> found;
    juce::File lv2Binary;
    if (isLv2)
    {
        // The bundle's own manifest says which plug-in it holds; other bundles beside it or in
        // the system folders are never candidates.
        const auto declared = readLv2Bundle (bundle);
        if (declared.uris.isEmpty())
        {
            error = "no LV2 plug-in is declared in " + bundle.getFullPathName() + "/manifest.ttl";
            return nullptr;
        }
        lv2Binary = declared.binaries[0];
        formatHolder = [&bundle] {
            const BundleFirst first (bundle);
            return std::make_unique<juce::LV2PluginFormat>();
        }();
        formatHolder->findAllTypesForFile (found, declared.uris[0]);
    }
    else
    {
        formatHolder = std::make_unique<juce::VST3PluginFormat>();
        formatHolder->findAllTypesForFile (found, bundle.getFullPathName());
    }
    auto& format = *formatHolder;

    if (found.isEmpty())
    {
        error = juce::String ("not a loadable ") + (isLv2 ? "LV2" : "VST3") + " plug-in: " + bundle.getFullPathName();
        return nullptr;
    }

    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    if (instance == nullptr && error.isEmpty())
        error = "the plug-in could not be instantiated";

    // A newer copy with the same URI elsewhere would still win in the framework's host.
    if (instance != nullptr && isLv2 && ! isLoaded (lv2Binary))
    {
        instance.reset();
        error = "another copy of " + found[0]->fileOrIdentifier + " was loaded instead of " + bundle.getFullPathName();
    }

    if (instance != nullptr && description != nullptr)
        *description = *found[0];

    return instance;
}
} // namespace qorbhost
