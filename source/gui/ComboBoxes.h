#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "Buttons.h"
#include "modules/ParameterManager.h"

namespace IronvaleGUI::Widgets
{
/** A selector that shows the current item's name between two arrow buttons; a click opens the
    sectioned list, a right click the "Automation" slot menu. */
class ComboBoxButtons : public juce::ComboBox
{
public:
    ComboBoxButtons();
    ~ComboBoxButtons() override;

    void addItems (juce::String spec);
    void attachToParameter (juce::RangedAudioParameter& parameter, juce::String parameterID, IronvaleGUI::ParameterManager* manager);

    /** Steps the bound parameter one item up (direction > 0) or down, wrapping at either end. */
    void step (int direction);
    /** The automation slot menu a right click opens. */
    juce::PopupMenu createAutomationMenu();

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::StringArray items;
    int automationSlot = 0;
    IronvaleGUI::ParameterManager* parameterManager = nullptr;
    juce::String parameterID;
    juce::TextButton nextButton { juce::String::fromUTF8 ("\xe2\x96\xb6") };
    juce::TextButton previousButton { juce::String::fromUTF8 ("\xe2\x97\x80") };
    juce::String displayText;
    juce::Font font { 14.0f, juce::Font::plain };
    juce::Colour textColour { juce::Colours::white };
    std::unique_ptr<juce::ComboBoxParameterAttachment> attachment;

private:
    void setSlot (int slot);

    JUCE_DECLARE_WEAK_REFERENCEABLE (ComboBoxButtons)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboBoxButtons)
};

/** The same selector with a plain list, a layout text colour and picture arrows. */
class ComboBoxButtonsCustom : public juce::ComboBox
{
public:
    ComboBoxButtonsCustom();
    ~ComboBoxButtonsCustom() override;

    void addItems (juce::String spec);

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::StringArray items;
    int automationSlot = 0;
    IronvaleGUI::ParameterManager* parameterManager = nullptr;
    juce::String parameterID;
    NewButton nextButton { "ArrowF.png", 1, 1.0f, true, "", 1 };
    NewButton previousButton { "ArrowB.png", 1, 1.0f, true, "", 1 };
    juce::String displayText;
    juce::Font font { 14.0f, juce::Font::plain };
    juce::Colour textColour { juce::Colours::white };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboBoxButtonsCustom)
};
} // namespace IronvaleGUI::Widgets
