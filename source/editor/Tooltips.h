#pragma once

#include <functional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's tooltips: the framework's tooltip window inside the editor, with texts that
    follow the widgets' current values (a mode's character, the oversampling choice, a level in
    dB). A text is read when the pointer comes to rest on a widget and then kept until the tip
    shows, so a moving value cannot hold the tip back; once it shows, it follows the value. A
    rest begins when the pointer arrives on a widget and again after any press, release, drag or
    wheel turn, which may have changed the value: a tip never shows a value from before. */
class EditorTooltips : public juce::TooltipWindow
{
public:
    explicit EditorTooltips (juce::Component* parent);
    ~EditorTooltips() override;

    /** `text` is asked on the message thread while the pointer rests on `widget` or a child. */
    void add (juce::Component& widget, std::function<juce::String()> text);

    juce::String getTipFor (juce::Component& component) override;

    /** One line on what a saturation mode does, by its name in the selector. */
    static juce::String modeCharacter (const juce::String& modeName);

private:
    struct Entry
    {
        juce::Component::SafePointer<juce::Component> widget;
        std::function<juce::String()> text;
    };
    /** Where the last mouse event put the pointer, on any component: a widget that lets the
        mouse through (the meters) is found by it. */
    struct PointerTracker : juce::MouseListener
    {
        void mouseMove (const juce::MouseEvent& e) override { position = e.getScreenPosition().toFloat(); }
        void mouseEnter (const juce::MouseEvent& e) override
        {
            position = e.getScreenPosition().toFloat();
            ++actions;
        }
        void mouseExit (const juce::MouseEvent&) override { ++actions; }
        void mouseDrag (const juce::MouseEvent& e) override
        {
            position = e.getScreenPosition().toFloat();
            ++actions;
        }
        void mouseDown (const juce::MouseEvent&) override { ++actions; }
        void mouseUp (const juce::MouseEvent&) override { ++actions; }
        void mouseDoubleClick (const juce::MouseEvent&) override { ++actions; }
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++actions; }
        void mouseMagnify (const juce::MouseEvent&, float) override { ++actions; }
        juce::Point<float> position;
        juce::uint64 actions = 0; ///< arrivals, departures and mouse events that may change a value
    } pointer;

    std::vector<Entry> entries;
    juce::Component::SafePointer<juce::Component> resting;
    juce::String restingText;
    juce::uint64 restingActions = 0; // the pointer's actions when the text was read

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorTooltips)
};
