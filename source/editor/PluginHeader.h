#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "Presets.h"
#include "modules/GearProcessor.h"
#include "modules/ParameterList.h"

/** An invisible anchor the menu opens under; it never takes the mouse. */
class PlacerComponent : public juce::Component
{
public:
    bool hitTest (int, int) override { return false; }
};

/** Product name and version, and what the product is built with, under which licences. */
class AboutBox : public juce::Component
{
public:
    AboutBox();
    ~AboutBox() override;

    void setup();
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::String headerText;
    juce::String acknowledgementText;
    bool isSetUp = false;
    /** Made when the box is first shown: a text editor listens to every mouse move on the
        desktop, which keeps the framework polling the pointer ten times a second for as long
        as it exists. */
    std::unique_ptr<juce::TextEditor> textEditor;
    juce::TextButton okButton { "OK" };

private:
    /** Where the licences' text goes: the lower half, above the button. */
    juce::Rectangle<int> textArea() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutBox)
};

/** The three-bar menu button: About, Reset Size and, when the module has some, its
    advanced settings. */
class BurgerMenu : public juce::Component
{
public:
    BurgerMenu();
    ~BurgerMenu() override;

    void loadPath();
    juce::PopupMenu createMenu();

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Path iconPath;
    juce::Path scaledIconPath;
    bool isHovered = false;
    juce::Component* menuTarget = nullptr;
    AboutBox aboutBox;
    std::function<void()> refreshSettings;
    juce::Array<ModuleSettings> moduleSettings;
    ParameterListComponent advancedPanel;
    std::function<void()> resetSize;
    std::function<void (juce::Component*)> showWindow;

private:
    void showAbout();
    void showAdvanced();

    JUCE_DECLARE_WEAK_REFERENCEABLE (BurgerMenu)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BurgerMenu)
};

/** The strip above the panel: logo, preset selector and menu. */
class PluginHeader : public juce::Component
{
public:
    PluginHeader();
    ~PluginHeader() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Image logo;
    PresetLoader presetLoader;
    BurgerMenu burgerMenu;
    PlacerComponent placer;
    std::function<void (juce::Component*)> showWindow;
    int headerHeight = 34;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginHeader)
};
