#include "PluginHost.h"

#include <cstdlib>

#include <X11/Xlib.h>

namespace qorbhost
{
juce::File defaultBundle()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/QORB.vst3");
}

namespace
{
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

/** The framework's LV2 host reads every bundle under ~/.lv2 (and the system folders) when it
    starts and ignores any later bundle with a URI it already knows, so an installed copy would
    stand in for the bundle asked for. While it starts, its home folder is one that does not exist. */
class HiddenUserPlugins
{
public:
    HiddenUserPlugins()
    {
        if (const auto* home = std::getenv ("HOME"))
            saved = home;
        setenv ("HOME", emptyHome.getFile().getFullPathName().toRawUTF8(), 1);
    }
    ~HiddenUserPlugins()
    {
        if (saved.isNotEmpty())
            setenv ("HOME", saved.toRawUTF8(), 1);
        else
            unsetenv ("HOME");
    }

private:
    juce::TemporaryFile emptyHome;
    juce::String saved;
};
} // namespace

void prepareConsoleProcess()
{
    // Bare Xvfb or no display at all must not let Xlib end the process.
    XInitThreads();
    XSetErrorHandler (ignoreXErrors);
}

void pumpMessages (int milliseconds)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        mm->runDispatchLoopUntil (10);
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
    // Made only when needed: the LV2 format reads every bundle on the default paths when created.
    std::unique_ptr<juce::AudioPluginFormat> formatHolder;
    juce::OwnedArray<juce::PluginDescription> found;
    if (isLv2)
    {
        auto lv2 = [] {
            const HiddenUserPlugins hidden;
            return std::make_unique<juce::LV2PluginFormat>();
        }();
        // LV2 plug-ins are found by URI after their folder is scanned, as hosts do with LV2_PATH.
        for (const auto& uri : lv2->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false))
            lv2->findAllTypesForFile (found, uri);
        formatHolder = std::move (lv2);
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

    if (instance != nullptr && description != nullptr)
        *description = *found[0];

    return instance;
}
} // namespace qorbhost
