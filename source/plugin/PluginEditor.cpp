#include "PluginEditor.h"

#include "gui/Resources.h"

TollvikAudioProcessorEditor::TollvikAudioProcessorEditor (TollvikAudioProcessor& p)
    : juce::AudioProcessorEditor (p), pluginProcessor (p)
{
    background = IronvaleGUI::Resources::fetchImage ("QORBBG.png", "NONE");
    presetName.referTo (pluginProcessor.presetName);
    presetName.addListener (this);
    setSize (834, 578 + headerHeight);
}

TollvikAudioProcessorEditor::~TollvikAudioProcessorEditor()
{
    presetName.removeListener (this);
}

void TollvikAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto header = getLocalBounds().removeFromTop (headerHeight);
    g.fillAll (juce::Colour (0xff101214));

    if (background.isValid())
        g.drawImage (background, getLocalBounds().withTrimmedTop (headerHeight).toFloat(),
                     juce::RectanglePlacement::stretchToFit);

    g.setColour (juce::Colour (0xffae4b46));
    g.fillRect (header);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    g.drawText ("QORB", header.reduced (12, 0), juce::Justification::centredLeft);

    const auto path = presetName.toString();
    const auto name = path == "INIT" ? path : juce::File (path).getFileNameWithoutExtension();
    g.setFont (juce::Font (15.0f));
    g.drawText (name, header, juce::Justification::centred);
}
