#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "modules/ParameterManager.h"

namespace IronvaleGUI::Widgets
{
/** An on/off picture button: frame 0 off, frame 1 on; reacts only inside its hit rectangle. */
class Toggle : public juce::ToggleButton
{
public:
    Toggle();
    ~Toggle() override;

    void setImage (juce::String fileName, juce::String imagePath);
    void attachToParameter (juce::RangedAudioParameter& parameter, juce::String parameterID, IronvaleGUI::ParameterManager* manager);

    juce::Rectangle<int> getFrameRectangle() const;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;

    IronvaleGUI::ParameterManager* parameterManager = nullptr;
    juce::String imageName;
    juce::String parameterID;
    juce::Rectangle<int> hitArea;
    juce::Image image;
    int frames = 2;
    std::unique_ptr<juce::ButtonParameterAttachment> attachment;

private:
    bool rightPressed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Toggle)
};

/** A picture with clickable zones: clicking zone i sets the parameter to i and shows frame i. */
class HotSpot : public juce::Component
{
public:
    HotSpot();
    ~HotSpot() override;

    void setImage (juce::String fileName, juce::String imagePath);
    void addHotspots (juce::String spec);
    void attachToParameter (juce::RangedAudioParameter& parameter, juce::String parameterID, IronvaleGUI::ParameterManager* manager);

    /** Index of the last zone that contains the point, or -1. */
    int zoneAt (int x, int y) const;
    juce::Rectangle<int> getFrameRectangle() const;

    void mouseDown (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;

    IronvaleGUI::ParameterManager* parameterManager = nullptr;
    juce::String imageName;
    juce::String parameterID;
    int selected = 0;
    float layoutWidth = 1.0f, layoutHeight = 1.0f;
    juce::String hotspotSpec;
    juce::Array<juce::Rectangle<int>> zones;
    juce::Rectangle<int> hitArea;
    juce::Image image;
    int frames = 2;
    std::unique_ptr<juce::ParameterAttachment> attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HotSpot)
};

/** A rounded, optionally tinted picture-and-text button. */
class Button : public juce::ToggleButton
{
public:
    Button (juce::String fileName, int imageInset, float imageOpacity, bool drawBackground, juce::String imagePath, int imageMode);
    ~Button() override;

    void setImage (juce::String fileName, juce::String imagePath, int imageInset, int imageOffsetX, int imageOffsetY,
                   float imageOpacity, int imageMode);
    void drawButton (juce::Graphics& g, juce::Rectangle<int> area);

    void mouseDown (const juce::MouseEvent& e) override { juce::ToggleButton::mouseDown (e); }
    void mouseUp (const juce::MouseEvent& e) override { juce::ToggleButton::mouseUp (e); }
    void mouseDoubleClick (const juce::MouseEvent& e) override { juce::ToggleButton::mouseDoubleClick (e); }
    void paint (juce::Graphics& g) override;
    void resized() override {}

    int bottomInset = 4;
    bool tintEnabled = false;
    juce::Colour tintColour { juce::Colours::transparentBlack };
    juce::Colour backgroundColour { juce::Colours::white.withAlpha (0.16f) };
    bool drawBackground = false;
    float cornerSize = 4.0f;
    int imageInset = 0;
    int imageOffsetX = 0, imageOffsetY = 0;
    float imageOpacity = 1.0f;
    int imageMode = 0;
    juce::String buttonText;
    juce::Font font;
    juce::Colour textColour { juce::Colours::transparentBlack };
    juce::Justification justification { juce::Justification::centred };
    juce::Image image;
    bool hasImage = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Button)
};

/** The arrow buttons of the picture-arrow combo selector. */
class NewButton : public Button
{
public:
    using Button::Button;
    void resized() override { bottomInset = 0; }
};

/** The integer value of a number in a layout text: leading blanks, an optional minus and the
    digits that follow, held to the int range instead of wrapping. */
int parseLayoutInt (const juce::String& text);
} // namespace IronvaleGUI::Widgets
