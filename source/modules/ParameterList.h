#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "GearProcessor.h"

/** Common base of the advanced panel's rows. */
class ParameterListComponentItem : public juce::Component
{
};

/** A labelled horizontal slider bound to the setting's value. */
class ParameterListComponentSlider : public ParameterListComponentItem
{
public:
    explicit ParameterListComponentSlider (ModuleSettings settings);
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Slider slider;
    juce::Component labelArea;
    ModuleSettings settings;
};

/** A labelled pair of radio toggles: the value is 0 or 1. */
class ParameterListComponentChoiceDual : public ParameterListComponentItem
{
public:
    explicit ParameterListComponentChoiceDual (ModuleSettings settings);
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ToggleButton firstChoice, secondChoice;
    juce::Component labelArea;
    ModuleSettings settings;
};

/** The setting's name, boxed ("Label") or plain ("Text"). */
class ParameterListLabel : public ParameterListComponentItem
{
public:
    ParameterListLabel (ModuleSettings settings, bool isText);
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Component labelArea, valueArea;
    ModuleSettings settings;
    bool isText = false;
};

/** "Advanced Parameters": a module's settings as a scrolling column of rows. */
class ParameterListComponent : public juce::Component
{
public:
    ParameterListComponent();
    ~ParameterListComponent() override;

    void setModule (juce::Array<ModuleSettings> settings);
    void update();
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Viewport viewport;
    juce::Component content;
    juce::OwnedArray<ParameterListComponentItem> items;
};
