#pragma once

#include <atomic>
#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace IronvaleGUI::Widgets
{
/** A filmstrip level meter: shows the frame that matches `level` (0 to 1). */
class VUMeter : public juce::Component
{
public:
    VUMeter();
    ~VUMeter() override;

    void setImage (juce::String fileName, juce::String imagePath);

    /** The source rectangle of the filmstrip frame for the current level (empty when there
        is nothing sensible to draw). */
    juce::Rectangle<int> getFrameRectangle() const;

    void paint (juce::Graphics& g) override;
    void resized() override {}

    juce::String imageName;
    bool wantsOffset = true;
    bool fat = false;
    std::atomic<float> level { 0.0f };
    bool fix = false;
    int number = 0;
    juce::Image image;
    int frames = 60;

private:
    /** The frames drawn so far at the meter's size, for a display at its own scale: the strip
        is twice that size, and resampling a frame on each of thirty repaints a second was
        most of a meter's cost. Each frame is drawn into its picture exactly as it would be
        drawn in place, so the blit shows the same pixels. */
    const juce::Image& frameAtSize (juce::Rectangle<int> source);
    std::vector<std::pair<juce::Rectangle<int>, juce::Image>> framesAtSize;
    juce::Image framesDrawnFrom;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VUMeter)
};

/** The value bubble the knobs share: placed under a knob, arrow pointing up at it. */
class PopupManager : public juce::Component
{
public:
    PopupManager();
    ~PopupManager() override;

    void bind (juce::Rectangle<int> target, bool keepArrowCentred);
    void drawBubble (juce::Graphics& g, const juce::Point<float>& tip, const juce::Rectangle<float>& body, int alphaOffset);
    void paint (juce::Graphics& g) override;

    /** Where the arrow's tip is drawn, in the bubble's own coordinates. */
    juce::Point<float> getArrowTip() const;

    juce::String text;
    int side = 0;
    float opacity = 0.0f;
    juce::Colour bubbleColour { (juce::uint8) 44, (juce::uint8) 44, (juce::uint8) 44, (juce::uint8) 190 };

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (PopupManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PopupManager)
};

/** Holds a knob's value field inside its context menu, indented by half the row height. */
class LabelHolder : public juce::Component
{
public:
    LabelHolder() = default;
    ~LabelHolder() override = default;

    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabelHolder)
};
} // namespace IronvaleGUI::Widgets
