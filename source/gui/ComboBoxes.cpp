/*
 * Draws two combo selectors that show the chosen item's name centred between square arrow buttons.
 * A semicolon-separated text fills the list, with item ids counted from 1, and painting turns the
 * selected id back into a name. In the parameter-bound selector the arrows write to the parameter,
 * and its attachment brings the change back to the box. The list has to be filled before
 * attaching, because the attachment works out the selected item from the number of items.
 */
#include "ComboBoxes.h"

namespace IronvaleGUI::Widgets
{
namespace
{
void paintSelection (juce::ComboBox& box, juce::Graphics& g, const juce::StringArray& items, juce::String& displayText,
                     const juce::Font& font, juce::Colour textColour)
{
    // Ids start at 1 and the list at 0, so id 3 shows items[2]. With nothing selected the id is 0,
    // the index is -1 and the text stays empty.
    const auto id = box.getSelectedId();
    displayText = juce::isPositiveAndBelow (id - 1, items.size()) ? items[id - 1] : juce::String();
    g.setColour (box.isEnabled() ? textColour : textColour.withAlpha (0.13f));
    g.setFont (font);
    g.drawText (displayText, box.getLocalBounds(), juce::Justification::centred, true);
}
} // namespace

ComboBoxButtons::ComboBoxButtons() : juce::ComboBox (juce::String())
{
    for (auto* arrow : { &previousButton, &nextButton })
    {
        arrow->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (arrow);
    }
}

ComboBoxButtons::~ComboBoxButtons() = default;

void ComboBoxButtons::addItems (juce::String spec)
{
    const auto tokens = juce::StringArray::fromTokens (spec, ";", "");
    juce::StringArray kept;
    int id = 1;
    for (const auto& token : tokens)
    {
        // An asterisk anywhere in a token makes it a heading, which takes no id and is left out of
        // the kept names. "*Clean;A;B;*Dirty;C" gives A, B and C the ids 1, 2 and 3, so id - 1
        // still indexes the kept list.
        if (token.contains ("*"))
        {
            addSectionHeading (token.removeCharacters ("*"));
            continue;
        }
        addItem (token, id++);
        kept.add (token);
    }
    items = kept;
}

void ComboBoxButtons::attachToParameter (juce::RangedAudioParameter& parameter, juce::String id, IronvaleGUI::ParameterManager* manager)
{
    parameterManager = manager;
    parameterID = id;
    attachment = std::make_unique<juce::ComboBoxParameterAttachment> (parameter, *this, nullptr);
    attachment->sendInitialUpdate();

    // Without a manager the box still follows and sets the parameter through the attachment, but
    // the arrows get no handlers.
    if (manager == nullptr)
        return;

    nextButton.onClick = [this] { step (1); };
    previousButton.onClick = [this] { step (-1); };
    automationSlot = manager->getAutomation (parameterID);
}

void ComboBoxButtons::step (int direction)
{
    if (parameterManager == nullptr)
        return;
    auto* parameter = parameterManager->treeState.getParameter (parameterID);
    if (parameter == nullptr)
        return;

    // The parameter itself, not its tree copy: the tree follows automation only on a timer,
    // so a click right after a host change would step from a stale mode.
    const auto range = parameter->getNormalisableRange();
    // The parameter holds a 0 to 1 value, so it is converted to its real range before stepping. In
    // a range of 0 to 3, stepping up from 3 gives 0 and stepping down from 0 gives 3.
    const auto v = (int) parameter->convertFrom0to1 (parameter->getValue());
    const auto start = (int) range.start, end = (int) range.end;
    const auto next = direction > 0 ? (v < end ? v + 1 : start) : (v > start ? v - 1 : end);

    // The gesture pair brackets the change so that a host recording automation sees one complete
    // edit.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) next));
    parameter->endChangeGesture();
}

void ComboBoxButtons::setSlot (int slot)
{
    automationSlot = slot;
    if (parameterID.isNotEmpty() && parameterManager != nullptr)
        parameterManager->setAutomationParameter ({ parameterID, slot });
}

juce::PopupMenu ComboBoxButtons::createAutomationMenu()
{
    // The menu is shown asynchronously and can outlive this box, so its callbacks hold a weak
    // reference and do nothing once the box is gone.
    juce::WeakReference<ComboBoxButtons> weakThis (this);
    juce::PopupMenu slots;
    if (automationSlot > 0)
    {
        slots.addItem ("Remove Automation", true, false, [weakThis]
        {
            if (weakThis != nullptr)
                weakThis->setSlot (0);
        });
        slots.addSeparator();
    }
    for (int n = 1; n <= 18; ++n)
        slots.addItem ("Automation " + juce::String (n), true, n == automationSlot, [weakThis, n]
        {
            if (weakThis != nullptr)
                weakThis->setSlot (n);
        });

    juce::PopupMenu menu;
    menu.addSubMenu ("Automation", slots, true);
    return menu;
}

void ComboBoxButtons::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown() || parameterManager == nullptr)
    {
        // The framework's box leaves a right press alone; an unbound selector opens its list.
        if (e.mods.isRightButtonDown())
            showPopup();
        else
            juce::ComboBox::mouseDown (e);
        return;
    }

    createAutomationMenu().showMenuAsync (juce::PopupMenu::Options().withParentComponent (getTopLevelComponent()).withTargetComponent (this));
}

void ComboBoxButtons::paint (juce::Graphics& g)
{
    paintSelection (*this, g, items, displayText, font, textColour);
}

void ComboBoxButtons::resized()
{
    // The arrows are squares as high as the box: at 200 by 24 the right one starts at x = 176. The
    // base class's resized is not called, so the box's own label gets no layout here and paint
    // draws the name instead.
    const auto h = juce::jmax (0, getHeight());
    previousButton.setBounds (0, 0, h, h);
    nextButton.setBounds (getWidth() - h, 0, h, h);
}

//==============================================================================
ComboBoxButtonsCustom::ComboBoxButtonsCustom() : juce::ComboBox (juce::String())
{
    for (auto* arrow : { &previousButton, &nextButton })
    {
        arrow->drawBackground = false;
        addAndMakeVisible (arrow);
    }
}

ComboBoxButtonsCustom::~ComboBoxButtonsCustom() = default;

void ComboBoxButtonsCustom::addItems (juce::String spec)
{
    items = juce::StringArray::fromTokens (spec, ";", "");
    addItemList (items, 1);
}

void ComboBoxButtonsCustom::mouseDown (const juce::MouseEvent& e)
{
    // Never bound to a parameter, so a right press opens the list like a left one.
    if (e.mods.isRightButtonDown())
        showPopup();
    else
        juce::ComboBox::mouseDown (e);
}

void ComboBoxButtonsCustom::paint (juce::Graphics& g)
{
    paintSelection (*this, g, items, displayText, font, textColour);
}

void ComboBoxButtonsCustom::resized()
{
    const auto h = juce::jmax (0, getHeight());
    // Insets the arrow by 8 pixels on every side: a 30 pixel high box gives 14 by 14 arrows, and
    // at 16 pixels or less their size is held at zero.
    const auto shrink = [] (juce::Rectangle<int> r)
    { return juce::Rectangle<int> (r.getX() + 8, r.getY() + 8, juce::jmax (0, r.getWidth() - 16), juce::jmax (0, r.getHeight() - 16)); };
    previousButton.setBounds (shrink ({ 0, 0, h, h }));
    nextButton.setBounds (shrink ({ getWidth() - h, 0, h, h }));
}
} // namespace IronvaleGUI::Widgets
