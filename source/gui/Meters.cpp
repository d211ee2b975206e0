/*
 * Draws two small widgets, a filmstrip meter and the value bubble, and lays out the row that holds
 * a value field. The meter turns its atomic level into a frame index, has Resources find that
 * frame in the strip, and then either blits a cached copy at its own size or scales the frame in
 * place. The bubble has to be placed with bind() first, since that sets both its bounds and the
 * side its arrow sits on, which paint() reads back through getArrowTip().
 */
#include "Meters.h"

#include <cmath>

#include "Resources.h"

namespace IronvaleGUI::Widgets
{
VUMeter::VUMeter() = default;
VUMeter::~VUMeter() = default;

// If no resource has this name the image is invalid, getFrameRectangle() comes back empty and
// paint() draws nothing.
void VUMeter::setImage (juce::String fileName, juce::String imagePath)
{
    image = Resources::fetchImage (fileName, imagePath);
}

juce::Rectangle<int> VUMeter::getFrameRectangle() const
{
    if (frames <= 0)
        return {};

    // With the default 60 frames and wantsOffset set, last is 59, so a level of 0.5 gives 29.5,
    // rounded to frame 30. Without the offset a full level gives 60, which the limit below brings
    // back to 59.
    const auto last = frames - (frames < 11 ? 1 : 0) - (wantsOffset ? 1 : 0);
    auto shown = level.load();
    if (! std::isfinite (shown))
        shown = 0.0f;
    // Levels outside 0..1 would ask for frames that do not exist: hold the index in the strip.
    const auto index = juce::jlimit (0, frames - 1, (int) std::nearbyint ((float) last * juce::jlimit (0.0f, 1.0f, shown)));
    const auto singleColumn = fix || (frames >= 11 && image.getWidth() < image.getHeight() && ! fat);
    return Resources::filmstripFrame (image, frames, index, singleColumn);
}

void VUMeter::paint (juce::Graphics& g)
{
    const auto source = getFrameRectangle();
    if (source.isEmpty() || getWidth() <= 0 || getHeight() <= 0)
        return;
    // Only where the frame lands on whole pixels at the display's scale would it be resampled
    // the same way into a picture of its own.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f && source.withZeroOrigin() != getLocalBounds())
    {
        g.drawImageAt (frameAtSize (source), 0, 0);
        return;
    }
    // Reached on scaled displays, and when the frame already has the meter's size and a cached
    // copy would save no resampling.
    Resources::drawFrame (g, image, source, getWidth(), getHeight());
}

// The cached pictures all share one size, so checking the first is enough to notice a resize. The
// returned reference points into the vector and holds only until a later call clears or extends
// it.
const juce::Image& VUMeter::frameAtSize (juce::Rectangle<int> source)
{
    if (framesDrawnFrom != image || (! framesAtSize.empty() && framesAtSize.front().second.getBounds() != getLocalBounds()))
        framesAtSize.clear();
    framesDrawnFrom = image;
    for (const auto& [rectangle, picture] : framesAtSize)
        if (rectangle == source)
            return picture;

    juce::Image picture (juce::Image::ARGB, getWidth(), getHeight(), true);
    {
        juce::Graphics g (picture);
        Resources::drawFrame (g, image, source, getWidth(), getHeight());
    }
    framesAtSize.emplace_back (source, picture);
    return framesAtSize.back().second;
}

//==============================================================================
PopupManager::PopupManager() = default;
PopupManager::~PopupManager() = default;

void PopupManager::bind (juce::Rectangle<int> target, bool keepArrowCentred)
{
    const auto bw = (int) ((float) target.getWidth() * 1.35f);
    auto x = target.getX() + target.getWidth() / 2 - bw / 2;
    const auto y = (int) (float) (target.getY() + target.getHeight());

    side = 0;
    if (auto* parent = getParentComponent())
    {
        if (x < parent->getX())
        {
            x = 6;
            side = 1;
        }
        else if (x + bw > parent->getWidth())
        {
            x = parent->getX() + parent->getWidth() - bw - 6;
            side = 2;
        }
    }

    // Only the arrow returns to the middle; the box keeps any sideways shift made above.
    if (keepArrowCentred)
        side = 0;

    setBounds (x, y, bw, 35);

    // A bubble that would run past the parent's bottom is lifted to end 4 pixels above it: in a
    // parent 300 high, y = 280 becomes 261 and the box ends at 296.
    if (auto* parent = getParentComponent())
        if (parent->getHeight() < y + 35)
            setBounds (x, parent->getHeight() - 39, bw, 35);

    setVisible (true);
}

juce::Point<float> PopupManager::getArrowTip() const
{
    const auto w = (float) getWidth();
    return { side == 1 ? 12.0f : side == 2 ? w - 12.0f : w / 2.0f, 0.0f };
}

void PopupManager::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const juce::Rectangle<float> body (0.0f, 8.0f, w, juce::jmax (0.0f, h - 8.0f));
    drawBubble (g, getArrowTip(), body, 0);

    g.setColour (juce::Colours::white);
    g.setFont (14.0f);
    g.drawText (text, body, juce::Justification::centred, true);
}

void PopupManager::drawBubble (juce::Graphics& g, const juce::Point<float>& tip, const juce::Rectangle<float>& body, int alphaOffset)
{
    const juce::Rectangle<float> inner (body.getX() + 0.5f, body.getY() + 0.5f,
                                        juce::jmax (0.0f, body.getWidth() - 1.0f), juce::jmax (0.0f, body.getHeight() - 1.0f));
    const auto arrowBase = juce::jmin (15.0f, body.getWidth() * 0.2f, body.getHeight() * 0.2f);

    juce::Path bubble;
    // The allowed area must take in the tip as well as the body, because the tip lies above the
    // body.
    bubble.addBubble (inner, body.getUnion (juce::Rectangle<float> (tip.x, tip.y, 1.0f, 1.0f)), tip, 5.0f, arrowBase);

    g.setColour (opacity > 0.0f ? bubbleColour.withAlpha (opacity)
                                : bubbleColour.withAlpha ((float) (alphaOffset + 190) / 255.0f));
    g.fillPath (bubble);
    g.setColour (juce::Colours::white.withAlpha (0.4f));
    g.strokePath (bubble, juce::PathStrokeType (0.5f));
}

//==============================================================================
void LabelHolder::resized()
{
    if (auto* first = getChildComponent (0))
        first->setBounds (getHeight() / 2, 0, juce::jmax (0, getWidth() - getHeight() / 2), getHeight());
}
} // namespace IronvaleGUI::Widgets
