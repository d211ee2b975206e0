#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Loads a plug-in bundle the way a DAW does: a ".vst3" bundle is scanned for its classes, a
    ".lv2" bundle's manifest for the plug-in it declares, which is instantiated through the
    framework's hosting of that format. Always the bundle named: never another plug-in beside it,
    nor an installed copy with the same identity. */
namespace qorbhost
{
/** Where a tool looks for the plug-in when none is named, in order: the user's folder, the
    prefix the tool itself was installed under (a package's /usr/bin beside /usr/lib/vst3), then
    the system folders. */
juce::Array<juce::File> defaultBundleCandidates();

/** The first of those that exists; none when no candidate does. */
juce::File defaultBundle();

/** Null with a reason in `error` when the bundle cannot be loaded. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize,
                                                      juce::String& error, juce::PluginDescription* description = nullptr);

/** The plug-in's own state (the bytes of a preset file) inside what the framework's host
    keeps for a project: the "IComponent" data of a VST3 or the state string of an LV2. Empty
    when the host state holds none. A VST3's data may carry the wrapper's trailer after it. */
juce::MemoryBlock rawState (juce::AudioPluginInstance& plugin);

/** Hands the plug-in's own state to a hosted plug-in the way a DAW restores a project. */
void restoreRawState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& raw);

/** Makes Xlib safe in a console process before JUCE touches the display. */
void prepareConsoleProcess();

/** Runs the message loop for a moment so asynchronous host notifications arrive. */
void pumpMessages (int milliseconds);
} // namespace qorbhost
