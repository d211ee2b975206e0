/*
 * Builds the plug-in's widgets from an XML layout, ties them to parameters and paints the
 * background behind them. init() does the work in order: the component manager fills the widget
 * and bounds lists, the widgets become children, setupParameters() attaches those whose component
 * ID is a known parameter ID, and the bounds are applied last. Painting keeps a copy of the
 * background at the display's pixel size and reuses it until that size changes.
 */
#include "PluginGUIHolder.h"

using namespace IronvaleGUI::Widgets;

PluginGUIHolder::PluginGUIHolder (juce::String xml, IronvaleGUI::ParameterManager& manager)
    : layoutXml (std::move (xml)), parameterManager (manager)
{
}

PluginGUIHolder::~PluginGUIHolder()
{
    // The meters are also in components, so this list is emptied before the widgets it points to
    // are removed.
    meters.clear();
    while (! components.isEmpty())
        components.removeLast();
}

void PluginGUIHolder::init (PopupManager* popup)
{
    if (popup != nullptr)
        addAndMakeVisible (popup);

    componentManager.createComponents (layoutXml, components, componentBounds, backgroundBounds, popup, false);
    setSize (componentManager.layoutSize.x, componentManager.layoutSize.y);

    for (auto* c : components)
        if (auto* meter = dynamic_cast<VUMeter*> (c))
            meters.add (meter);

    for (auto* c : components)
        addAndMakeVisible (c);

    setupParameters();

    // Widgets and bounds are paired by index; a widget with no matching entry gets an empty
    // rectangle and so stays invisible.
    for (int i = 0; i < components.size(); ++i)
        components[i]->setBounds (i < componentBounds.size() ? componentBounds[i] : juce::Rectangle<int>());
}

void PluginGUIHolder::setupParameters()
{
    for (auto* c : components)
    {
        if (c == nullptr)
            continue;
        const auto id = c->getComponentID();
        // Widgets that stand for no parameter, such as plain decoration, are left unattached.
        if (! parameterManager.parameterIDs.contains (id))
            continue;
        auto* param = parameterManager.treeState.getParameter (id);
        if (param == nullptr)
            continue;

        if (auto* knob = dynamic_cast<Knob*> (c))
        {
            knob->attachToParameter (*param, id, &parameterManager);
            // A parameter with a unit of its own shows the text hosts show (the attachment
            // gives it); the layout's unit serves the others.
            const auto hasOwnTexts = parameterManager.parameterUnits[parameterManager.parameterIDs.indexOf (id)].isNotEmpty();
            if (knob->unitText.isNotEmpty() && ! hasOwnTexts)
            {
                juce::Component::SafePointer<Knob> safeKnob (knob);
                // Set after attachToParameter(), because the attachment installs a text function
                // of its own that this one has to replace. The safe pointer turns null if the knob
                // is deleted, and the text is then empty.
                knob->textFromValueFunction = [safeKnob] (double)
                {
                    return safeKnob != nullptr ? getTextForDisplay (safeKnob->unitText, (float) safeKnob->getValue()) : juce::String();
                };
            }
        }
        else if (auto* toggle = dynamic_cast<Toggle*> (c))
        {
            toggle->attachToParameter (*param, id, &parameterManager);
        }
        else if (auto* hotspot = dynamic_cast<HotSpot*> (c))
        {
            hotspot->attachToParameter (*param, id, &parameterManager);
        }
        else if (auto* combo = dynamic_cast<ComboBoxButtons*> (c))
        {
            combo->attachToParameter (*param, id, &parameterManager);
        }
    }
}

juce::String PluginGUIHolder::getTextForDisplay (juce::String unit, float value)
{
    const auto dec1 = [] (float v) { return juce::String (v, 1); };
    if (unit == "db")
        return dec1 (value) + " dB";
    if (unit == "%")
        return dec1 (value) + "%";
    // The range is chosen before rounding: 440 reads "440.0 Hz" and 1500 reads "1.5 Khz".
    if (unit == "hz")
        return value < 1000.0f ? dec1 (value) + " Hz" : dec1 (value / 1000.0f) + " Khz";
    return dec1 (value) + " " + unit;
}

juce::Component* PluginGUIHolder::findWidget (const juce::String& id) const
{
    // The first match in layout order wins if several widgets share an ID.
    for (auto* c : components)
        if (c != nullptr && c->getComponentID() == id)
            return c;
    return nullptr;
}

void PluginGUIHolder::paint (juce::Graphics& g)
{
    const auto& background = componentManager.backgroundImage;
    if (! background.isValid() || getWidth() <= 0 || getHeight() <= 0)
        return;

    // The picture is resampled once per display scale, not on every meter and spectrum
    // repaint: at an unchanged scale it is then copied pixel for pixel.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto w = juce::roundToInt ((float) getWidth() * scale), h = juce::roundToInt ((float) getHeight() * scale);
    // Sizes beyond 16384 pixels a side are not cached: the picture is stretched directly, and
    // paintOnBackground runs on every repaint.
    if (scale <= 0.0f || w <= 0 || h <= 0 || w > 16384 || h > 16384)
    {
        g.drawImage (background, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
        if (paintOnBackground)
            paintOnBackground (g, scale);
        return;
    }
    // The pixel size is the cache's only key. What paintOnBackground draws is baked into the
    // image, so a change in its output shows only after the size changes or scaledBackground is
    // reset.
    if (scaledBackground.getWidth() != w || scaledBackground.getHeight() != h)
    {
        scaledBackground = background.rescaled (w, h, juce::Graphics::highResamplingQuality);
        if (paintOnBackground)
        {
            juce::Graphics over (scaledBackground);
            // Lets the callback draw in component coordinates, as in the uncached path: a width of
            // 800 at scale 1.5 maps onto 1200 image pixels.
            over.addTransform (juce::AffineTransform::scale ((float) w / (float) getWidth(), (float) h / (float) getHeight()));
            paintOnBackground (over, scale);
        }
    }

    // The factors undo the display scale, 800 / 1200 in that example, so one image pixel lands on
    // one physical pixel.
    IronvaleGUI::Resources::drawPicture (g, scaledBackground, (float) getWidth() / (float) w, (float) getHeight() / (float) h);
}
