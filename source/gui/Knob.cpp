/*
 * Implements three slider-based controls: a knob that shows a filmstrip frame chosen by its value,
 * a knob drawn with vector paths, and a switch that moves to its next position on each click. A
 * parameter attachment keeps the knob and the host's parameter in step. Hovering or dragging shows
 * the value in a popup shared between knobs, and a right press opens a menu to restore the default
 * or type a value. Reversal lives in the two proportion overrides, so frame choice and drawing
 * follow it without checks of their own.
 */
#include "Knob.h"

#include <cmath>

#include "Resources.h"

namespace IronvaleGUI::Widgets
{
Knob::Knob()
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setNumDecimalPlacesToDisplay (2);

    // A single click starts editing, and losing focus commits the text instead of discarding it.
    valueLabel.setEditable (true, false, false);
    labelHolder.addAndMakeVisible (valueLabel);
    valueLabel.onTextChange = [this]
    {
        setValue (getValueFromText (valueLabel.getText()), juce::sendNotificationAsync);
        juce::PopupMenu::dismissAllActiveMenus();
    };
}

Knob::~Knob()
{
    // The value field may still sit inside an open context menu.
    valueLabel.onTextChange = nullptr;
}

void Knob::setImage (juce::String fileName, juce::String imagePath)
{
    filmstrip = Resources::fetchImage (fileName, imagePath);
}

void Knob::attachToParameter (juce::RangedAudioParameter& parameter, juce::String id, IronvaleGUI::ParameterManager* manager)
{
    parameterManager = manager;
    parameterID = id;
    attachment = std::make_unique<juce::SliderParameterAttachment> (parameter, *this, nullptr);
    // Comes after the attachment, which gives the slider the parameter's range; earlier, the value
    // would be clipped to the range the slider had before.
    setValue (parameter.convertFrom0to1 (parameter.getValue()), juce::sendNotificationAsync);

    if (manager != nullptr)
        automationSlot = manager->getAutomation (parameterID);
}

int Knob::getFrameIndex()
{
    const auto p = valueToProportionOfLength (getValue());
    // With 60 frames, not stepped and with the offset, last is 58, so a proportion of 0.5 picks
    // frame 29. Stepped without the offset makes last 60, one past the final frame, which
    // getFrameRectangle limits to 59.
    const auto last = frames - (stepped ? 0 : 1) - (wantsOffset ? 1 : 0);
    return (int) std::nearbyint ((float) last * (float) p);
}

juce::Rectangle<int> Knob::getFrameRectangle()
{
    // Without this check the limit below would get an upper bound of -1, under its lower bound of
    // 0.
    if (frames <= 0)
        return {};
    // Options outside what the pictures are made for may ask for a frame past either end.
    const auto index = juce::jlimit (0, frames - 1, getFrameIndex());
    // A tall strip counts as a single column only if it is not fat and has at least four frames or
    // is stepped, so a tall two-frame strip that is not stepped does not qualify.
    const auto singleColumn = filmstrip.getWidth() < filmstrip.getHeight() && ! fat && (frames >= 4 || stepped);
    return Resources::filmstripFrame (filmstrip, frames, index, singleColumn);
}

void Knob::paint (juce::Graphics& g)
{
    Resources::drawFrame (g, filmstrip, getFrameRectangle(), getWidth(), getHeight());
}

// Exact inverse of valueToProportionOfLength. With reverse set, a value a quarter of the way along
// sits at 0.75, and 0.75 maps back to that value; changing one without the other would make the
// knob jump while dragged.
double Knob::proportionOfLengthToValue (double proportion)
{
    return juce::Slider::proportionOfLengthToValue (reverse ? 1.0 - proportion : proportion);
}

double Knob::valueToProportionOfLength (double value)
{
    const auto p = juce::Slider::valueToProportionOfLength (value);
    return reverse ? 1.0 - p : p;
}

bool Knob::hitTest (int x, int y)
{
    return hasHitTest ? hitArea.contains (x, y) : getLocalBounds().contains (x, y);
}

void Knob::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        doAutomationMenu();
        return;
    }
    juce::Slider::mouseDown (e);
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    // A right press never began a drag, so its drag steps are not the slider's either.
    if (e.mods.isRightButtonDown())
        return;
    juce::Slider::mouseDrag (e);
    paintOverlay();
}

void Knob::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);
    // A knob with an automation slot does not show the bubble.
    if (automationSlot != 0 || popup == nullptr)
        return;

    // The popup is bound to this knob's place in its parent first, because paintOverlay centres
    // the text on the bounds the popup has by then.
    popup->bind ({ getX(), getY(), getWidth(), getHeight() }, keepArrowCentred);
    popup->setVisible (true);
    popup->toFront (false);
    paintOverlay();
}

void Knob::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);
    if (popup != nullptr)
        popup->setVisible (false);
}

void Knob::resized()
{
    juce::Slider::resized();
}

void Knob::valueChanged()
{
    // Only the knob under the mouse owns the shared bubble: automation of another knob must
    // not write its text into it.
    if (automationSlot == 0 && popup != nullptr && popup->isShowing() && isMouseOverOrDragging())
        paintOverlay();
}

void Knob::paintOverlay()
{
    if (popup == nullptr)
        return;

    if (tempoSync)
    {
        // For tempo knobs the value is an index into the names: 2.0 shows the third one, and an
        // index outside the list shows an empty text.
        const auto index = (int) getValue();
        popup->text = juce::isPositiveAndBelow (index, tempoNames.size()) ? tempoNames[index] : juce::String();
    }
    else
    {
        popup->text = getTextFromValue (getValue());
    }

    const auto width = juce::jmax (0, (int) (juce::Font (14.0f).getStringWidthFloat (popup->text) + 30.0f));
    auto r = popup->getBounds();
    // Resizes around the old centre: a popup at x = 100 and 60 wide that becomes 100 wide moves to
    // x = 80. The optional placement callback then has the last word.
    r = { r.getX() + r.getWidth() / 2 - width / 2, r.getY(), width, r.getHeight() };

    if (popupPlacement)
        r = popupPlacement (r);

    popup->setBounds (r);
    popup->repaint();
}

void Knob::doAutomationMenu()
{
    createContextMenu().showMenuAsync (juce::PopupMenu::Options().withParentComponent (getTopLevelComponent()).withTargetComponent (this));
}

juce::PopupMenu Knob::createContextMenu()
{
    juce::PopupMenu menu;
    // The menu is shown asynchronously, so the knob may be deleted before an item is chosen.
    juce::Component::SafePointer<Knob> safeThis (this);
    menu.addItem ("Set To Default", true, false, [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->setValue (safeThis->getDoubleClickReturnValue(), juce::sendNotificationAsync);
    });
    menu.addSeparator();

    valueLabel.setColour (juce::Label::textColourId, juce::Colours::black);
    // Refreshes the field without a notification; otherwise onTextChange would set the value and
    // dismiss the open menus.
    valueLabel.setText (getTextFromValue (getValue()), juce::dontSendNotification);
    // The holder is passed by reference and stays owned by the knob. Clicking it does not trigger
    // the item, so the menu stays open while a value is typed.
    menu.addCustomItem (1, labelHolder, 60, 25, false, nullptr, {});
    return menu;
}

//==============================================================================
VectorKnob::VectorKnob()
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
}

VectorKnob::~VectorKnob() = default;

void VectorKnob::mouseEnter (const juce::MouseEvent& e)
{
    Knob::mouseEnter (e);
    hovered = true;
    repaint();
}

void VectorKnob::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);
    if (popup != nullptr)
        popup->setVisible (false);
    hovered = false;
    repaint();
}

void VectorKnob::paint (juce::Graphics& g)
{
    // The drawing is laid out in units of a hundredth of the width less 4 pixels. A 104 by 104
    // knob gives s = 1, a margin of 8 and a centre at (52, 50).
    const auto s = (float) (getWidth() - 4) / 100.0f;
    const auto m = (float) (int) (8.0f * s);
    const auto ax = m, ay = m;
    const auto aw = juce::jmax (0.0f, (float) getWidth() - 2.0f * m);
    const auto ah = juce::jmax (0.0f, (float) juce::jmax (getHeight(), 4) - 2.0f * m - 4.0f);
    const auto cx = ax + aw / 2.0f, cy = ay + ah / 2.0f;
    const auto rx = aw / 2.0f, ry = ah / 2.0f;

    auto body = juce::Colour (0xff585858);
    if (hovered)
        body = body.withMultipliedBrightness (1.4f);
    const auto pointerBase = juce::Colour (0xffa5a3a5).withMultipliedBrightness (0.7f);

    const auto p = (float) valueToProportionOfLength (getValue());
    // Maps 0 to 1 onto -127 to +127 degrees, clockwise from the top, so 0.5 points straight up.
    const auto angle = juce::degreesToRadians (p * 254.0f - 127.0f);
    const juce::PathStrokeType stroke (3.0f * s);

    g.setColour (body);
    juce::Path track;
    // The two arcs run from 127 to 10 degrees on either side of the top, leaving a gap for the
    // first dot.
    track.addCentredArc (cx, cy, rx, ry, 0.0f, -2.2165682f, -0.17453292f, true);
    track.addCentredArc (cx, cy, rx, ry, 0.0f, 0.17453292f, 2.2165682f, true);
    g.strokePath (track, stroke);

    juce::Path dot;
    dot.addEllipse (cx - 4.0f * s, 4.0f * s, 8.0f * s, 8.0f * s);
    g.fillPath (dot);
    // The path is rotated in place, so the turns add up: -137 degrees first, then +274 to reach
    // +137. Both dots land 10 degrees beyond the ends of the track.
    dot.applyTransform (juce::AffineTransform::rotation (-2.3911011f, cx, cy));
    g.fillPath (dot);
    dot.applyTransform (juce::AffineTransform::rotation (4.7822022f, cx, cy));
    g.fillPath (dot);

    g.setColour (valueArcColour);
    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, rx - 8.0f * s, ry - 8.0f * s, 0.0f, -2.2165682f, angle, true);
    g.strokePath (valueArc, stroke);

    g.setColour (body.withAlpha (0.94f));
    g.fillEllipse (ax + 14.0f * s, ay + 14.0f * s, juce::jmax (0.0f, aw - 28.0f * s), juce::jmax (0.0f, ah - 28.0f * s));

    g.setColour (pointerBase.brighter (0.4f));
    juce::Path pointer;
    // The pointer is built at the top and then turned about the centre by the value's angle.
    pointer.addEllipse (cx - 4.0f * s, 28.0f * s, 8.0f * s, 8.0f * s);
    pointer.applyTransform (juce::AffineTransform::rotation (angle, cx, cy));
    g.fillPath (pointer);
}

//==============================================================================
Switch3::Switch3()
{
    setSliderStyle (juce::Slider::LinearVertical);
}

Switch3::~Switch3() = default;

void Switch3::mouseDown (const juce::MouseEvent& e)
{
    // A left press is not passed to the slider, so no drag begins and the value changes only on
    // release.
    if (e.mods.isRightButtonDown())
        doAutomationMenu();
}

void Switch3::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    const auto v = getValue();
    // With three frames the values run 0, 1, 2 and back to 0.
    setValue (v < frames - 1 ? v + 1 : 0.0, juce::sendNotificationAsync);
}

bool Switch3::hitTest (int x, int y)
{
    return hitArea.contains (x, y);
}

juce::Rectangle<int> Switch3::getFrameRectangle() const
{
    if (frames <= 0)
        return {};
    // The value is limited as a double before the cast, since converting one outside the int range
    // is undefined; the outer limit then keeps the index on an existing frame.
    const auto index = juce::jlimit (0, frames - 1, (int) juce::jlimit (-1.0e6, 1.0e6, getValue()));
    return Resources::filmstripFrame (filmstrip, frames, index, true);
}

void Switch3::paint (juce::Graphics& g)
{
    Resources::drawFrame (g, filmstrip, getFrameRectangle(), getWidth(), getHeight());
}
} // namespace IronvaleGUI::Widgets
