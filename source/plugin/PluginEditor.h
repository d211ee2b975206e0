#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "PluginProcessor.h"

/** The plug-in window: the panel artwork under a header strip in the product colour. */
class TollvikAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    private juce::Value::Listener
{
public:
    explicit TollvikAudioProcessorEditor (TollvikAudioProcessor& processor);
    ~TollvikAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

    static constexpr int headerHeight = 34;

private:
    void valueChanged (juce::Value&) override { repaint(); }

    TollvikAudioProcessor& pluginProcessor;
    juce::Image background;
    juce::Value presetName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TollvikAudioProcessorEditor)
};
