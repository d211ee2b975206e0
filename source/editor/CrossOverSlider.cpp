/*
 * Draws a display-wide horizontal slider as a narrow strip and takes the mouse only around it.
 * resized() sets handleArea, from which getHandleX() derives the pixel that both painting and the
 * grab zone use, so picture and hit region move together. A drag updates the slider first and then
 * calls onDrag. applyCrossoverSpacing() works on the values of three handles at once.
 */
#include "CrossOverSlider.h"

CrossOverSlider::CrossOverSlider()
{
    setSliderStyle (juce::Slider::LinearHorizontal);
    keepArrowCentred = true;
}

CrossOverSlider::~CrossOverSlider() = default;

int CrossOverSlider::getHandleX()
{
    // The 20 pixel handleArea makes half 10: a slider 620 pixels wide at proportion 0.5 gives 600
    // * 0.5 + 10 = 310.
    const auto p = valueToProportionOfLength (getValue());
    const auto half = handleArea.getWidth() / 2;
    return (int) ((float) (getWidth() - 2 * half) * (float) p + (float) half);
}

juce::Rectangle<int> CrossOverSlider::getGrabZone()
{
    const auto half = handleArea.getWidth() / 2;
    // Reaches 22 pixels to either side of the handle; at heights of 56 or less the zone is empty
    // and nothing can be grabbed.
    return { getHandleX() - half - 12, handleArea.getY() + 28, juce::jmax (handleArea.getWidth() + 24, 0),
             juce::jmax (handleArea.getHeight() - 56, 0) };
}

void CrossOverSlider::resized()
{
    handleArea = { 0, 0, 20, getHeight() };
    juce::Slider::resized();
}

bool CrossOverSlider::hitTest (int x, int y)
{
    return getGrabZone().contains (x, y);
}

void CrossOverSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    juce::Slider::mouseDrag (e);
    paintOverlay();
    if (onDrag)
        onDrag();
}

void CrossOverSlider::paint (juce::Graphics& g)
{
    const auto px = (float) getHandleX();
    // The handle spans the display but draws a narrow strip: the spectrum's repaints mostly
    // lie beside it.
    if (! g.clipRegionIntersects (juce::Rectangle<int> ((int) px - 10, 0, 18, getHeight())))
        return;
    const auto y0 = 0.0f;
    const auto lineLength = (float) juce::jmax (getHeight() - 80, 0);
    const auto cy = y0 + (float) (int) (lineLength / 2.0f) + 43.0f;
    const auto handleColour = juce::Colour (0xff5a5b62).brighter (0.4f);

    // A radial gradient centred at the arrows' height, so the line fades out towards both ends.
    g.setGradientFill (juce::ColourGradient (handleColour, px - 2.0f, cy, juce::Colours::white.withAlpha (0.0f), px - 1.0f,
                                             y0 + lineLength + 43.0f, true));
    g.fillRect (px - 2.0f, y0 + 43.0f, 1.0f, lineLength);

    g.setColour (handleColour);
    juce::Path arrow;
    arrow.addTriangle (px - 9.0f, cy - 4.0f, px - 3.0f, cy - 10.0f, px - 3.0f, cy + 2.0f);
    g.fillPath (arrow);

    auto mirrored = arrow;
    mirrored.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f));
    // Flipping about x = 0 leaves the arrow at negative x; this brings it back to start at px. The
    // target is the arrow's own 6 by 12 size, so nothing is stretched.
    mirrored.applyTransform (mirrored.getTransformToScaleToFit (px, cy - 10.0f, 6.0f, 12.0f, false));
    g.fillPath (mirrored);
}

void applyCrossoverSpacing (CrossOverSlider* handles[3], int index)
{
    constexpr auto d = (double) 0.1f, top = (double) 0.9f;
    const auto f1 = handles[0]->getValue(), f2 = handles[1]->getValue(), f3 = handles[2]->getValue();
    const auto set = [&] (double v) { handles[index]->setValue (v, juce::sendNotificationAsync); };

    // Only the handle at index moves, its neighbours stay: with f2 at 0.3, an f1 of 0.25 goes back
    // to 0.2.
    if (index == 0)
    {
        if (f1 < d)
            set (d);
        else if (f1 > f2 - d)
            set (f2 - d);
    }
    else if (index == 1)
    {
        if (f2 > f3 - d)
            set (f3 - d);
        else if (f2 < f1 + d)
            set (f1 + d);
    }
    else if (index == 2)
    {
        if (f3 < f2 + d)
            set (f2 + d);
        else if (f3 > top)
            set (top);
    }
}
