#pragma once

#include "gui/IronvaleGUIv2.h"

/** The control panel built from the layout document, every widget bound to the parameter
    of its identifier, over the layout's background picture. */
class PluginGUIHolder : public juce::Component
{
public:
    PluginGUIHolder (juce::String layoutXml, IronvaleGUI::ParameterManager& parameterManager);
    ~PluginGUIHolder() override;

    void init (IronvaleGUI::Widgets::PopupManager* popup);
    void setupParameters();
    static juce::String getTextForDisplay (juce::String unit, float value);
    void paint (juce::Graphics& g) override;

    /** The built widget with this component ID, or null. */
    juce::Component* findWidget (const juce::String& id) const;

    juce::String layoutXml;
    IronvaleGUI::ParameterManager& parameterManager;
    juce::Array<IronvaleGUI::Widgets::VUMeter*> meters;
    IronvaleGUI::ComponentManager componentManager { "NONE" };
    juce::OwnedArray<juce::Component> components;
    juce::Array<juce::Rectangle<int>> componentBounds;
    juce::Rectangle<int> backgroundBounds;

    /** Drawn over the background picture once per size and display scale, into its cached copy
        (in this component's coordinates; the scale is the display's pixels per unit): for
        whatever never changes in front of it, such as the spectrum display's grid. */
    std::function<void (juce::Graphics&, float physicalScale)> paintOnBackground;

private:
    juce::Image scaledBackground;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginGUIHolder)
};
