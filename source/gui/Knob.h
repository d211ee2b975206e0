#pragma once

#include <functional>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "Meters.h"
#include "modules/ParameterManager.h"

namespace IronvaleGUI::Widgets
{
/** A slider drawn from a filmstrip: one pre-rendered frame per position. Shows the shared
    value pop-up while hovered or dragged; a right click opens "Set To Default" and a value field. */
class Knob : public juce::Slider
{
public:
    Knob();
    ~Knob() override;

    void setImage (juce::String fileName, juce::String imagePath);
    void attachToParameter (juce::RangedAudioParameter& parameter, juce::String parameterID, IronvaleGUI::ParameterManager* manager);
    void paintOverlay();
    void doAutomationMenu();
    /** The context menu a right click opens: "Set To Default", then the value field. */
    juce::PopupMenu createContextMenu();

    /** The filmstrip frame index and source rectangle for the current value (empty when the
        layout options describe no usable frame). */
    int getFrameIndex();
    juce::Rectangle<int> getFrameRectangle();

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void valueChanged() override;
    double proportionOfLengthToValue (double proportion) override;
    double valueToProportionOfLength (double value) override;

    IronvaleGUI::ParameterManager* parameterManager = nullptr;
    juce::String imageName;
    bool stepped = false;
    juce::String parameterID;
    bool wantsOffset = true;
    bool fat = false;
    bool keepArrowCentred = false;
    juce::StringArray tempoNames { " 1/1 ", " 1/1 * ", " 1/1 T ", " 1/2 ", " 1/2 * ", " 1/2 T ", " 1/4 ", " 1/4 * ",
                                   " 1/4 T ", " 1/8 ", " 1/8 * ", " 1/8 T ", " 1/16 ", " 1/16 * ", " 1/16 T ", " 1/32 " };
    std::function<juce::Rectangle<int> (juce::Rectangle<int>)> popupPlacement;
    int automationSlot = 0;
    bool tempoSync = false;
    juce::Label valueLabel;
    LabelHolder labelHolder;
    juce::Image filmstrip;
    int frames = 60;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    bool reverse = false;
    juce::WeakReference<PopupManager> popup;
    juce::String unitText;
    juce::Rectangle<int> hitArea;
    bool hasHitTest = false;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (Knob)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

/** A rotary knob drawn with vector graphics: track, three dots, value arc, body and pointer. */
class VectorKnob : public Knob
{
public:
    VectorKnob();
    ~VectorKnob() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    bool hovered = false;
    juce::Colour valueArcColour { 0xffb2b2b2 };
};

/** A multi-position switch that steps to its next position on each click. */
class Switch3 : public Knob
{
public:
    Switch3();
    ~Switch3() override;

    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;

    juce::Rectangle<int> getFrameRectangle() const;

    // The switch keeps members of its own under the knob's names; the knob's are not consulted.
   #if defined(__clang__)
    #pragma clang diagnostic push
    #pragma clang diagnostic ignored "-Wshadow-field"
   #endif
    juce::String imageName;
    juce::Rectangle<int> hitArea;
    int frames = 3;
   #if defined(__clang__)
    #pragma clang diagnostic pop
   #endif
};
} // namespace IronvaleGUI::Widgets
