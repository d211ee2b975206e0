/*
 * Restyles JUCE's stock widgets by overriding the drawing callbacks of its V4 look-and-feel. The
 * constructor sets the palette, and the callbacks then mostly look colours up through the
 * component being drawn, so a colour set on one component still takes effect. Some drawing is
 * shared: drawTickBox() paints both the toggle's mark and the thumb of a linear slider, and alert
 * boxes start from the popup menu's background. Title bar buttons are a small button class of
 * their own, which keeps its shapes as paths and fits them to its size on each paint.
 */
#include "Theme7rq2.h"

namespace rq2
{
namespace
{
const juce::Colour productColour (0xffae4b46);
}

Theme7rq2::Theme7rq2()
{
    // Setting the scheme reassigns the widget colours derived from it, so the individual colours
    // below have to come afterwards or they would be overwritten.
    setColourScheme ({ 0xffffffff, 0xffae4b46, 0xffdcdcdc, 0xffffffff, 0xffffffff,
                       0xffffffff, 0xffffffff, 0xffae4b46, 0xff2a2a2a });
    setColour (juce::ScrollBar::thumbColourId, productColour);
    setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xffffffff));
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xffdcdcdc));
    setColour (juce::Label::textColourId, juce::Colour (0xff2a2a2a));
}

Theme7rq2::~Theme7rq2() = default;

void Theme7rq2::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                      bool highlighted, bool down)
{
    const auto area = button.getLocalBounds().toFloat().reduced (0.5f);
    // Keyboard focus on the button or a child makes the colour more vivid, while a disabled button
    // is drawn at half its alpha.
    auto colour = backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                                  .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);
    // Pressed takes precedence over hovered, so a button that is both gets the stronger contrast
    // of 0.2.
    if (highlighted || down)
        colour = colour.contrasting (down ? 0.2f : 0.05f);
    g.setColour (colour);

    const auto left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const auto top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();
    if (left || right || top || bottom)
    {
        juce::Path path;
        // A corner is rounded only if neither side meeting there touches a neighbour. A button
        // joined on its right keeps round left corners and gets square right ones, so a row of
        // buttons reads as one strip.
        path.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), 6.0f, 6.0f,
                                  ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));
        g.fillPath (path);
    }
    else
    {
        g.fillRoundedRectangle (area, 6.0f);
    }
}

void Theme7rq2::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    // The text and mark scale with the button until the font reaches 15. A button 16 high gets a
    // font of 12 and a mark 13.2 wide, placed 1.4 from the top; the mark ends at x = 17.2 and the
    // text starts at 23.
    const auto fontSize = juce::jmin (15.0f, (float) button.getHeight() * 0.75f);
    const auto tickWidth = fontSize * 1.1f;

    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tickWidth) * 0.5f, tickWidth, tickWidth,
                 button.getToggleState(), button.isEnabled(), highlighted, down);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (fontSize);
    // setOpacity() alters the current colour, so it must follow setColour(), which would otherwise
    // reset it.
    if (! button.isEnabled())
        g.setOpacity (0.5f);

    g.drawFittedText (button.getButtonText(),
                      button.getLocalBounds().withTrimmedLeft (juce::roundToInt (tickWidth) + 10).withTrimmedRight (2),
                      juce::Justification::centredLeft, 10);
}

// Only the ticked state changes the look; the component, the height and the enabled, hover and
// pressed flags are ignored. The mark is a circle sized from the width alone, so callers pass a
// square area.
void Theme7rq2::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float, bool ticked,
                             bool, bool, bool)
{
    const auto inner = juce::Colour (ticked ? 0xffae4b46 : 0x3f585858);
    const auto top = juce::Colour (ticked ? 0xff5ba1ed : 0xff7d7d7d);
    const auto bottom = juce::Colour (ticked ? 0xff1b528d : 0x3f494949);

    // A margin of 2 is left on each side: a width of 16.5 gives a circle 12.5 across, and its
    // white dot, inset by 3 more, is 6.5 across.
    const auto s = juce::jmax (0.0f, w - 4.0f);
    const juce::Rectangle<float> square (x + 2.0f, y + 2.0f, s, s);

    juce::Path circle;
    circle.addEllipse (square);
    // The shadow goes first so that the circle is painted over it.
    juce::DropShadow (juce::Colours::black.withAlpha (0.05255f), 2, {}).drawForPath (g, circle);

    g.setGradientFill (juce::ColourGradient (top, square.getX(), square.getY(), bottom, square.getX(), square.getY() + s * 0.5f, false));
    g.fillEllipse (square);

    // This second circle is half a pixel smaller, leaving the gradient as a thin rim. When ticked
    // it is opaque and hides the gradient's middle; when unticked it is translucent and lets it
    // show through.
    g.setColour (inner);
    g.fillEllipse (square.reduced (0.5f));

    if (ticked)
    {
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.fillEllipse (square.reduced (3.0f));
    }
}

// The layout and text area JUCE prepares are not used; the title strip and the message are placed
// here from the window's own size.
void Theme7rq2::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&, juce::TextLayout&)
{
    g.reduceClipRegion (alert.getLocalBounds());
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    drawPopupMenuBackground (g, alert.getWidth(), alert.getHeight());

    g.setColour (alert.findColour (juce::PopupMenu::highlightedBackgroundColourId));
    g.fillRoundedRectangle (2.0f, 2.0f, (float) juce::jmax (0, alert.getWidth() - 4), 26.0f, 1.0f);
    g.setColour (alert.findColour (juce::TextButton::textColourOnId));
    g.setFont (16.0f);
    g.drawText (alert.getName(), juce::Rectangle<int> (2, 2, juce::jmax (0, alert.getWidth() - 4), 26),
                juce::Justification::centred, true);

    // The alert keeps its message private; its accessible description is "<title>. <message>".
    auto message = alert.getDescription();
    // The extra 2 covers the full stop and the space: for a title "Save", "Save. Overwrite?" loses
    // 6 characters and leaves "Overwrite?". A description without that prefix is shown whole.
    if (message.startsWith (alert.getName() + ". "))
        message = message.substring (alert.getName().length() + 2);

    g.setColour (alert.findColour (juce::PopupMenu::textColourId));
    g.setFont (16.0f);
    // The message starts just below the title strip, which ends at 28, and stops 20 above the
    // space for the buttons. A window 200 high with a button height of 40 leaves 110 for the text;
    // a very low window leaves none rather than a negative height.
    g.drawFittedText (message,
                      juce::Rectangle<int> (0, 30, alert.getWidth(),
                                            juce::jmax (0, alert.getHeight() - getAlertWindowButtonHeight() - 20 - 30)),
                      juce::Justification::centred, 12);
}

// The fill and the outline come from one colour, the popup menu's highlight, with the fill
// lightened so that the outline stands out.
void Theme7rq2::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto colour = editor.findColour (juce::PopupMenu::highlightedBackgroundColourId);
    const juce::Rectangle<float> area (2.0f, 1.0f, (float) juce::jmax (0, width - 4), (float) juce::jmax (0, height - 2));
    g.setColour (colour.brighter (0.4f));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (colour);
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}

juce::PopupMenu::Options Theme7rq2::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // One more column is requested for every 12 items: 11 items ask for one column, 12 for two and
    // 30 for three. This is a minimum, added to the options the base class has already chosen.
    return juce::LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label)
        .withMinimumNumColumns (box.getNumItems() / 12 + 1);
}

void Theme7rq2::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // While the label is edited, its text editor shows the text, and drawing it here too would put
    // a second copy behind the editor.
    if (label.isBeingEdited())
        return;

    const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
    // The label's outline colour serves as its background fill here, so setting that colour tints
    // the whole label.
    g.setColour (label.findColour (juce::Label::outlineColourId));
    g.fillRoundedRectangle (label.getLocalBounds().toFloat().withSizeKeepingCentre ((float) label.getWidth() - 2.0f,
                                                                                     (float) label.getHeight() - 2.0f),
                            4.0f);

    const auto font = getLabelFont (label);
    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
    g.setFont (font);
    const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    // The number of lines is how many font heights fit in the text area, for instance 2 for a
    // height of 40 and a font of 15. The minimum of 1 keeps the text of a label lower than its
    // font.
    g.drawFittedText (label.getText(), textArea, label.getJustificationType(),
                      juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())),
                      label.getMinimumHorizontalScale());
}

// Slider positions arrive as pixel coordinates along the slider's axis, not as values. Bars are
// filled and finished at once; other styles get a track, the value part over it, and then a round
// thumb, pointers, or both.
void Theme7rq2::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                  float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (slider.isBar())
    {
        g.setColour (slider.findColour (juce::Slider::trackColourId));
        // A vertical bar fills from the position down to the bottom edge: with y = 0, a height of
        // 100 and a position of 30, it covers 30 to 100.
        g.fillRect (slider.isHorizontal() ? juce::Rectangle<float> ((float) x, (float) y + 0.5f, sliderPos - (float) x, (float) height - 1.0f)
                                          : juce::Rectangle<float> ((float) x + 0.5f, sliderPos, (float) width - 1.0f, (float) y + ((float) height - sliderPos)));
        return; // the framework's bar has no outline of its own

    }

    const auto twoValue = style == juce::Slider::TwoValueVertical || style == juce::Slider::TwoValueHorizontal;
    const auto threeValue = style == juce::Slider::ThreeValueVertical || style == juce::Slider::ThreeValueHorizontal;
    const auto horizontal = slider.isHorizontal();
    // The track takes a quarter of the slider's thickness, up to 6: a thickness of 16 gives 4, and
    // 24 or more gives 6.
    const auto trackWidth = juce::jmin (6.0f, horizontal ? (float) height * 0.25f : (float) width * 0.25f);

    // A vertical track starts at the bottom, so a single-value slider fills upwards as its
    // position moves towards the top.
    const juce::Point<float> start (horizontal ? (float) x : (float) x + (float) width * 0.5f,
                                    horizontal ? (float) y + (float) height * 0.5f : (float) (height + y));
    const juce::Point<float> end (horizontal ? (float) (width + x) : start.x, horizontal ? start.y : (float) y);
    const juce::PathStrokeType stroke (trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path background;
    background.startNewSubPath (start);
    background.lineTo (end);
    g.setColour (juce::Colours::darkgrey);
    g.strokePath (background, stroke);

    const auto along = [&] (float position)
    {
        return horizontal ? juce::Point<float> (position, (float) y + (float) height * 0.5f)
                          : juce::Point<float> ((float) x + (float) width * 0.5f, position);
    };
    // Sliders with a range start the coloured part at their minimum instead of the end of the
    // track. A two-value slider ends it at the maximum, a three-value one at the current value,
    // leaving the stretch up to its maximum uncoloured.
    const auto minPoint = (twoValue || threeValue) ? along (minSliderPos) : start;
    const auto valuePoint = twoValue ? along (maxSliderPos) : along (sliderPos);

    juce::Path valueTrack;
    valueTrack.startNewSubPath (minPoint);
    valueTrack.lineTo (valuePoint);
    g.setColour (slider.findColour (juce::TextButton::buttonColourId));
    g.strokePath (valueTrack, stroke);

    if (! twoValue)
    {
        // The box includes the margin of 2 that drawTickBox() leaves on each side, so a thumb
        // radius of 12 gives a box of 20 and a visible circle of 16.
        const auto size = (float) getSliderThumbRadius (slider) + 8.0f;
        const auto box = juce::Rectangle<float> (size, size).withCentre (along (sliderPos));
        drawTickBox (g, slider, box.getX(), box.getY(), box.getWidth(), box.getHeight(), true, true, false, false);
    }

    if (twoValue || threeValue)
    {
        // The track is at most a quarter of the thickness, so the limit of 0.4 does not bite and
        // sr equals trackWidth. Both pointers, twice that wide, are therefore centred on their
        // positions.
        const auto sr = juce::jmin (trackWidth, (horizontal ? (float) height : (float) width) * 0.4f);
        const auto colour = slider.findColour (juce::Slider::thumbColourId);
        if (horizontal)
        {
            // The last argument turns the pointer in quarter turns from pointing up. The minimum
            // sits above the centre line pointing down, the maximum below it pointing up, so the
            // two stay apart even at equal values. In a slider 40 high at y = 0 they cover 8 to 20
            // and 20 to 32.
            drawPointer (g, minSliderPos - sr, juce::jmax (0.0f, (float) y + (float) height * 0.5f - trackWidth * 2.0f),
                         trackWidth * 2.0f, colour, 2);
            drawPointer (g, maxSliderPos - trackWidth, juce::jmin ((float) (y + height) - trackWidth * 2.0f, (float) y + (float) height * 0.5f),
                         trackWidth * 2.0f, colour, 4);
        }
        else
        {
            // The vertical case is the same turned sideways: the minimum on the left pointing
            // right, the maximum on the right pointing left.
            drawPointer (g, juce::jmax (0.0f, (float) x + (float) width * 0.5f - trackWidth * 2.0f), minSliderPos - trackWidth,
                         trackWidth * 2.0f, colour, 1);
            drawPointer (g, juce::jmin ((float) (x + width) - trackWidth * 2.0f, (float) x + (float) width * 0.5f), maxSliderPos - sr,
                         trackWidth * 2.0f, colour, 3);
        }
    }
}

// The caller takes ownership of the returned button, and an unknown type gives null. The shapes
// may use any coordinate range, since paintButton() scales them to fit.
juce::Button* Theme7rq2::createDocumentWindowButton (int buttonType)
{
    juce::Path shape;
    constexpr auto thickness = 0.15f;

    if (buttonType == juce::DocumentWindow::closeButton)
    {
        shape.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, thickness);
        shape.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, thickness);
        return new LookAndFeel_V4_DocumentWindowButton ("close", shape, shape);
    }

    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, thickness);
        return new LookAndFeel_V4_DocumentWindowButton ("minimise", shape, shape);
    }

    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        shape.addLineSegment ({ 0.5f, 0.0f, 0.5f, 1.0f }, thickness);
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, thickness);

        juce::Path toggled;
        toggled.startNewSubPath (45.0f, 100.0f);
        toggled.lineTo (0.0f, 100.0f);
        toggled.lineTo (0.0f, 0.0f);
        toggled.lineTo (100.0f, 0.0f);
        toggled.lineTo (100.0f, 45.0f);
        toggled.addRectangle (45.0f, 45.0f, 100.0f, 100.0f);
        juce::Path filled;
        // paintButton() only fills paths, so the outline of the two overlapping squares is first
        // turned into a fillable shape. The stroke of 30 is relative to the 100-unit square, not
        // to pixels.
        juce::PathStrokeType (30.0f).createStrokedPath (filled, toggled);
        return new LookAndFeel_V4_DocumentWindowButton ("maximise", shape, filled);
    }

    return nullptr;
}

Theme7rq2::LookAndFeel_V4_DocumentWindowButton::LookAndFeel_V4_DocumentWindowButton (const juce::String& name, juce::Path normal,
                                                                                    juce::Path toggled)
    : juce::Button (name), normalShape (std::move (normal)), toggledShape (std::move (toggled))
{
}

void Theme7rq2::LookAndFeel_V4_DocumentWindowButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    colour = juce::Colours::white.withAlpha (highlighted ? 0.999f : 0.8f);
    g.setColour ((! isEnabled() || down) ? colour.withAlpha (0.6f) : colour);

    const auto& shape = getToggleState() ? toggledShape : normalShape;
    const auto side = (float) getHeight();
    // Taking 30% off each side of a square as high as the button leaves 40%, so a button 30 high
    // gets a symbol 12 across, centred even if the button is wider.
    const auto box = juce::Rectangle<float> (side, side).withCentre (getLocalBounds().toFloat().getCentre()).reduced (side * 0.3f);
    // Keeping the proportions matters for the minimise bar, which would otherwise be stretched
    // into a full square.
    g.fillPath (shape, shape.getTransformToScaleToFit (box, true));
}
} // namespace rq2
