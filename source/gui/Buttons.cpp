/*
 * Three controls drawn from pictures, plus the integer reader that their layout strings need.
 * Toggle and HotSpot each show one frame of a filmstrip, picked by their current state, and can be
 * bound to a parameter whose attachment then drives that state. HotSpot turns a click into the
 * index of a rectangular zone, and that index serves as parameter value and frame number alike.
 * Button is bound to nothing here and layers background, picture and text at paint time.
 */
#include "Buttons.h"

#include <cmath>
#include <limits>

#include "Resources.h"

namespace IronvaleGUI::Widgets
{
// Reads leading whitespace, one optional minus, then digits up to the first other character: "
// -12px" gives -12, while text without a leading number gives 0.
int parseLayoutInt (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const auto negative = *p == '-';
    if (negative)
        ++p;

    // Clamping after every digit keeps the next multiplication by ten well inside long long, so a
    // run of digits of any length ends at 2147483647 instead of overflowing.
    long long value = 0;
    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
        value = juce::jmin (value * 10 + (c - '0'), (long long) std::numeric_limits<int>::max());

    return (int) (negative ? -value : value);
}

//==============================================================================
Toggle::Toggle() = default;
Toggle::~Toggle() = default;

void Toggle::setImage (juce::String fileName, juce::String imagePath)
{
    image = Resources::fetchImage (fileName, imagePath);
}

void Toggle::attachToParameter (juce::RangedAudioParameter& parameter, juce::String id, IronvaleGUI::ParameterManager* manager)
{
    parameterManager = manager;
    parameterID = id;
    attachment = std::make_unique<juce::ButtonParameterAttachment> (parameter, *this, nullptr);
    // The attachment by itself reports only later changes; this brings the button to the
    // parameter's present value.
    attachment->sendInitialUpdate();
}

void Toggle::mouseDown (const juce::MouseEvent& e)
{
    // A right press is swallowed, and so is the release that ends it.
    rightPressed = e.mods.isRightButtonDown();
    if (rightPressed)
        return;
    juce::ToggleButton::mouseDown (e);
}

void Toggle::mouseUp (const juce::MouseEvent& e)
{
    // The choice made at the press is reused, so the base class gets both the press and its
    // release or neither.
    if (rightPressed)
    {
        rightPressed = false;
        return;
    }
    juce::ToggleButton::mouseUp (e);
}

bool Toggle::hitTest (int x, int y)
{
    return hitArea.contains (x, y);
}

juce::Rectangle<int> Toggle::getFrameRectangle() const
{
    return Resources::filmstripFrame (image, frames, getToggleState() ? 1 : 0, true);
}

void Toggle::paint (juce::Graphics& g)
{
    Resources::drawFrame (g, image, getFrameRectangle(), getWidth(), getHeight());
}

//==============================================================================
HotSpot::HotSpot() = default;
HotSpot::~HotSpot() = default;

void HotSpot::setImage (juce::String fileName, juce::String imagePath)
{
    image = Resources::fetchImage (fileName, imagePath);
}

void HotSpot::addHotspots (juce::String spec)
{
    hotspotSpec = spec;
    const auto groups = juce::StringArray::fromTokens (spec, ";", "");
    frames = groups.size();

    // Coordinates are halved with integer division: "10,20,31,40" becomes x 5, y 10, width 15,
    // height 20. Missing numbers stay 0 and extra ones are ignored. The order of the groups fixes
    // each zone's index.
    for (const auto& group : groups)
    {
        const auto parts = juce::StringArray::fromTokens (group, ",", "");
        int n[4] = {};
        for (int i = 0; i < 4 && i < parts.size(); ++i)
            n[i] = parseLayoutInt (parts[i]) / 2;
        zones.add ({ n[0], n[1], n[2], n[3] });
    }
}

void HotSpot::attachToParameter (juce::RangedAudioParameter& parameter, juce::String id, IronvaleGUI::ParameterManager* manager)
{
    parameterManager = manager;
    parameterID = id;
    attachment = std::make_unique<juce::ParameterAttachment> (parameter, [this] (float value)
    {
        // Converting a float outside int's range is undefined, hence the finite test and the clamp
        // before the cast. Fractions are cut off, so 2.7 selects 2.
        selected = std::isfinite (value) ? (int) juce::jlimit (-1.0e6f, 1.0e6f, value) : 0;
        repaint();
    }, nullptr);
    attachment->sendInitialUpdate();
}

int HotSpot::zoneAt (int x, int y) const
{
    // A layout width of zero or less gives no usable scale: no zone then.
    if (! (layoutWidth > 0.0f))
        return -1;

    // One scale, taken from the width, serves both axes. Edges round outwards: at 1.5, a zone with
    // x 5 and width 15 covers pixels 7 to 29.
    const auto s = (float) getWidth() / layoutWidth;
    const auto px = (float) x, py = (float) y;
    int found = -1;
    for (int i = 0; i < zones.size(); ++i)
    {
        const auto& z = zones.getReference (i);
        if (px >= std::floor ((float) z.getX() * s) && py >= std::floor ((float) z.getY() * s)
            && px < std::ceil (((float) z.getX() + (float) z.getWidth()) * s)
            && py < std::ceil (((float) z.getY() + (float) z.getHeight()) * s))
            found = i;
    }
    return found;
}

bool HotSpot::hitTest (int x, int y)
{
    // Points between zones count as outside, so the mouse reaches whatever lies behind.
    return zoneAt (x, y) >= 0;
}

void HotSpot::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    // Every zone is tried in order, so with overlapping zones the last one wins.
    const auto zone = zoneAt (e.x, e.y);
    if (zone < 0)
        return;

    // When attached, the selection is not set here: the value goes to the parameter and comes back
    // through the attachment's callback.
    if (attachment != nullptr)
    {
        attachment->setValueAsPartOfGesture ((float) zone);
    }
    else
    {
        selected = zone;
        repaint();
    }
}

juce::Rectangle<int> HotSpot::getFrameRectangle() const
{
    // A selection outside the strip shows the nearest frame: with three frames, -1 shows 0 and 5
    // shows 2.
    return Resources::filmstripFrame (image, frames, juce::jlimit (0, juce::jmax (0, frames - 1), selected), true);
}

void HotSpot::paint (juce::Graphics& g)
{
    Resources::drawFrame (g, image, getFrameRectangle(), getWidth(), getHeight());
}

//==============================================================================
Button::Button (juce::String fileName, int inset, float opacity, bool shouldDrawBackground, juce::String imagePath, int mode)
    : drawBackground (shouldDrawBackground)
{
    setImage (fileName, imagePath, inset, 0, 0, opacity, mode);
}

Button::~Button() = default;

void Button::setImage (juce::String fileName, juce::String imagePath, int inset, int offsetX, int offsetY, float opacity, int mode)
{
    imageInset = inset;
    imageOffsetX = offsetX;
    imageOffsetY = offsetY;
    imageOpacity = opacity;
    imageMode = mode;
    image = Resources::fetchImage (fileName, imagePath);
    hasImage = true;
}

void Button::drawButton (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (backgroundColour);
    g.fillRoundedRectangle (area.toFloat(), cornerSize);
}

void Button::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const juce::Rectangle<int> b (1, 1, juce::jmax (0, w - 2), juce::jmax (0, h - bottomInset - 2));
    const auto over = isOver();

    if (drawBackground)
    {
        drawButton (g, b);
        // The second pass makes a translucent background denser under the pointer: alpha 0.5
        // becomes 0.75.
        if (over)
            drawButton (g, b);
    }

    const auto x = (float) (3 + imageInset + imageOffsetX), y = (float) (3 + imageInset + imageOffsetY);
    const auto aw = (float) juce::jmax (0, juce::jmax (0, w - 6) - 2 * imageInset);
    const auto ah = (float) juce::jmax (0, juce::jmax (0, b.getHeight() - 4) - 2 * imageInset);

    if (hasImage)
    {
        if (tintEnabled)
            g.setColour (tintColour.withMultipliedBrightness (over ? 1.2f : 1.0f));
        // This must follow setColour, which would replace the opacity.
        g.setOpacity (imageOpacity);
        // Mode 0 is a square at the left, mode 2 one at the right end, anything else the whole
        // area. With x 5, width 90 and height 20, mode 2 starts at 75.
        const auto area = imageMode == 0 ? juce::Rectangle<float> (4.0f, y, ah, ah)
                        : imageMode == 2 ? juce::Rectangle<float> (x + aw - ah, y, ah, ah)
                                         : juce::Rectangle<float> (x, y, aw, ah);
        if (image.isValid())
            g.drawImageWithin (image, (int) area.getX(), (int) area.getY(), (int) area.getWidth(), (int) area.getHeight(),
                               juce::RectanglePlacement::onlyReduceInSize, tintEnabled);
        g.setOpacity (1.0f);
    }

    g.setColour (isEnabled() ? textColour : textColour.withAlpha (0.13f));
    g.setFont (font);
    auto textArea = juce::Rectangle<float> (x, y, aw, ah);
    if (imageMode == 2 && justification == juce::Justification::centredLeft)
        textArea = textArea.withTrimmedLeft (ah / 2.0f);
    g.drawText (buttonText, textArea, justification, true);
}
} // namespace IronvaleGUI::Widgets
