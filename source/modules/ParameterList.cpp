/*
 * Builds a scrolling panel with a row for each module setting of a known type. setModule picks the
 * row class from the type string, and each row keeps its own ModuleSettings whose juce::Value
 * still refers to the module's source, so an edit reaches the module without passing back through
 * the panel. The rows are children of one content component inside a viewport; update stacks them
 * there and runs again on each resize, as the row width follows the panel.
 */
#include "ParameterList.h"

namespace
{
const juce::Colour productColour (0xffae4b46);
constexpr int labelWidth = 150, controlStart = 154;

void paintName (juce::Graphics& g, const juce::String& name, juce::Rectangle<int> area, juce::Justification justification)
{
    g.setColour (juce::Colours::white);
    g.setFont (14.0f);
    g.drawText (name, area, justification, true);
}

juce::Rectangle<int> controlArea (const juce::Component& row)
{
    // The control column stops 10 short of the right edge: a row 300 wide gives x 154 and width
    // 136. A row 100 wide gives x 90 and width 0, never a negative one.
    const auto x = juce::jmin (controlStart, row.getWidth() - 10);
    return { x, 0, juce::jmax (0, row.getWidth() - 10 - controlStart), row.getHeight() };
}
} // namespace

ParameterListComponentSlider::ParameterListComponentSlider (ModuleSettings s) : settings (std::move (s))
{
    addAndMakeVisible (slider);
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 120, 20);
    slider.setRange (settings.minimum, settings.maximum, settings.interval);
    slider.setDoubleClickReturnValue (true, settings.defaultValue);
    // Comes after setRange because the slider clamps to its range when it takes on the shared
    // value. From here on the two follow each other in both directions.
    slider.getValueObject().referTo (settings.value);
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xff1674da));
    slider.setColour (juce::Slider::textBoxBackgroundColourId, productColour);
    slider.setColour (juce::Slider::textBoxOutlineColourId, productColour);
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    slider.setTextValueSuffix (settings.suffix);
    slider.setNumDecimalPlacesToDisplay (2);
}

void ParameterListComponentSlider::paint (juce::Graphics& g)
{
    paintName (g, settings.name, labelArea.getBounds(), juce::Justification::centredLeft);
}

void ParameterListComponentSlider::resized()
{
    labelArea.setBounds (4, 0, labelWidth, getHeight());
    slider.setBounds (controlArea (*this));
}

ParameterListComponentChoiceDual::ParameterListComponentChoiceDual (ModuleSettings s) : settings (std::move (s))
{
    int index = 0;
    for (auto* choice : { &firstChoice, &secondChoice })
    {
        addAndMakeVisible (choice);
        choice->setColour (juce::ToggleButton::textColourId, juce::Colours::black);
        choice->setButtonText (settings.options[index]);
        // Radio groups work among siblings, so the same id in each row does not link one row's
        // pair with another's.
        choice->setRadioGroupId (1);
        const auto chosen = (double) index++;
        choice->onClick = [this, choice, chosen]
        {
            // The button that the radio group switches off must not write, or its index could
            // replace the chosen one.
            if (choice->getToggleState())
                settings.value = chosen;
        };
    }

    // Shows the current value without notifying, so building a row never writes to the module; a
    // value such as 0.5 leaves both buttons off.
    const auto value = (double) settings.value.getValue();
    if (value == 0.0)
        firstChoice.setToggleState (true, juce::dontSendNotification);
    else if (value == 1.0)
        secondChoice.setToggleState (true, juce::dontSendNotification);
}

void ParameterListComponentChoiceDual::paint (juce::Graphics& g)
{
    paintName (g, settings.name, labelArea.getBounds(), juce::Justification::centredLeft);
}

void ParameterListComponentChoiceDual::resized()
{
    labelArea.setBounds (4, 0, labelWidth, getHeight());
    const auto area = controlArea (*this);
    const auto half = area.getWidth() / 2;
    firstChoice.setBounds (area.getX(), 0, half, getHeight());
    secondChoice.setBounds (area.getX() + half, 0, half, getHeight());
}

ParameterListLabel::ParameterListLabel (ModuleSettings s, bool text) : settings (std::move (s)), isText (text) {}

void ParameterListLabel::paint (juce::Graphics& g)
{
    const auto area = valueArea.getBounds();
    if (! isText)
    {
        g.setColour (productColour);
        g.fillRoundedRectangle ((float) area.getX() + 6.0f, (float) area.getY() + 6.0f,
                                (float) juce::jmax (0, area.getWidth() - 12), (float) juce::jmax (0, area.getHeight() - 12), 4.0f);
    }
    paintName (g, settings.name, area, juce::Justification::centred);
}

void ParameterListLabel::resized()
{
    labelArea.setBounds (4, 0, labelWidth, getHeight());
    valueArea.setBounds (controlArea (*this));
}

//==============================================================================
ParameterListComponent::ParameterListComponent()
{
    setName ("Advanced Parameters");
    addAndMakeVisible (viewport);
    viewport.setScrollBarsShown (true, false, false, false);
    // False leaves ownership with this panel: the viewport must not delete content.
    viewport.setViewedComponent (&content, false);
}

ParameterListComponent::~ParameterListComponent()
{
    items.clear();
    viewport.setViewedComponent (nullptr, false);
}

void ParameterListComponent::setModule (juce::Array<ModuleSettings> settings)
{
    items.clear();
    for (const auto& s : settings)
    {
        if (s.type == "Slider")
            items.add (new ParameterListComponentSlider (s));
        else if (s.type == "Option")
            items.add (new ParameterListComponentChoiceDual (s));
        else if (s.type == "Label")
            items.add (new ParameterListLabel (s, false));
        else if (s.type == "Text")
            items.add (new ParameterListLabel (s, true));
    }
    update();
}

void ParameterListComponent::update()
{
    for (int j = 0; j < items.size(); ++j)
    {
        // Position comes from the index in items, so a skipped type leaves no gap. The row at
        // index 2 starts at y 82 and ends at 118, 4 short of the next. Adding a child that is
        // already there changes nothing.
        content.addAndMakeVisible (items[j]);
        items[j]->setBounds (2, 2 + 40 * j, juce::jmax (0, getWidth() - 4), 36);
    }
    content.setBounds (0, 0, getWidth(), 40 * (items.size() + 1));
}

void ParameterListComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (productColour);
    // Painted on the panel, not in the rows, so the strip stays in place while they scroll.
    g.fillRect (0, 0, labelWidth, getHeight());
}

void ParameterListComponent::resized()
{
    viewport.setBounds (getLocalBounds());
    update();
}
