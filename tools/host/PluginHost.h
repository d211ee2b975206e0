#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Loads a VST3 bundle the way a DAW does: scan the bundle for its classes, then instantiate
    the first one through the framework's VST3 hosting. */
namespace qorbhost
{
/** The standard per-user install location of the plug-in. */
juce::File defaultBundle();

/** Null with a reason in `error` when the bundle cannot be loaded. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize,
                                                      juce::String& error, juce::PluginDescription* description = nullptr);

/** Makes Xlib safe in a console process before JUCE touches the display. */
void prepareConsoleProcess();

/** Runs the message loop for a moment so asynchronous host notifications arrive. */
void pumpMessages (int milliseconds);
} // namespace qorbhost
