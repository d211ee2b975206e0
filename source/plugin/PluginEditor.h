#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "PluginProcessor.h"
#include "editor/CrossOverSlider.h"
#include "editor/PluginGUIHolder.h"
#include "editor/PluginHeader.h"
#include "editor/Tooltips.h"

/** The plug-in window: the layout-built panel under the header, the crossover handles over
    the spectrum, scaled as a whole to any window size. */
class TollvikAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::Value::Listener
{
public:
    explicit TollvikAudioProcessorEditor (TollvikAudioProcessor& processor);
    ~TollvikAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    /** Hands the meters their levels and the spectrum display its handle positions, band
        tints and newest spectrum; what changed is repainted. */
    void updateDisplays();
    void valueChanged (juce::Value& value) override;

    /** The oversampling menu the menu button opens. */
    juce::PopupMenu createOversamplingMenu();
    void showInChildWindow (juce::Component* component);
    void loadPresetFile (const juce::File& file);
    /** False when the file could not be written; the name shown then stays as it was. */
    bool writePresetFile (const juce::File& file);

    static juce::File getSettingsFile();

    /** One look and one typeface for every editor of the process. */
    struct MySharedLnF
    {
        MySharedLnF();
        ~MySharedLnF();

        rq2::Theme7rq2 theme;
        juce::Typeface::Ptr typeface;
    };

    /** The in-editor window for the About box and the advanced panel. */
    class ChildWindow : public juce::DocumentWindow
    {
    public:
        ChildWindow();
        void closeButtonPressed() override;
        std::function<void()> onClose;
    };

private:
    void extraComponents();
    void addTooltips();

    TollvikAudioProcessor& pluginProcessor;

public:
    PluginGUIHolder holder;
    PluginHeader header;
    IronvaleGUI::Widgets::PopupManager popupManager;
    juce::Image logo;
    ChildWindow childWindow;
    juce::SharedResourcePointer<MySharedLnF> sharedLookAndFeel;
    juce::Component content;
    CrossOverSlider crossoverSlider1, crossoverSlider2, crossoverSlider3;
    IronvaleGUI::Widgets::Toggle menuButton;
    EditorTooltips tooltips { this };

private:
    juce::Value presetName;
    juce::int64 lastSpectrumFrame = -1;
    double lastDisplayUpdate = 0.0;
    // Last, so that it stops before anything it updates goes.
    juce::VBlankAttachment displayRefresh;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TollvikAudioProcessorEditor)
};
