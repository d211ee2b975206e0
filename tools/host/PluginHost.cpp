#include "PluginHost.h"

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

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize,
                                                      juce::String& error, juce::PluginDescription* description)
{
    if (! bundle.exists())
    {
        error = "plug-in not found: " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
    {
        error = "not a loadable VST3 plug-in: " + bundle.getFullPathName();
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
