#pragma once

#include <functional>

#include "gui/Knob.h"

/** A crossover handle over the spectrum: a horizontal slider as wide as the display whose
    visible part is a thin line with two arrows at the handle position. */
class CrossOverSlider : public IronvaleGUI::Widgets::VectorKnob
{
public:
    CrossOverSlider();
    ~CrossOverSlider() override;

    /** The pixel the handle is drawn at. */
    int getHandleX();
    /** Where the mouse grabs the handle, in the handle's own coordinates. */
    juce::Rectangle<int> getGrabZone();

    void mouseDrag (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Rectangle<int> handleArea;
    std::function<void()> onDrag;
};

/** Keeps handle `index` (0 to 2) at least 0.1 from its neighbours and inside 0.1 to 0.9. */
void applyCrossoverSpacing (CrossOverSlider* handles[3], int index);
