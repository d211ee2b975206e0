/*
 * Restyles the framework's stock components by overriding the drawing hooks that JUCE calls while
 * a component paints, plus two that supply popup menu options and title-bar buttons. Whatever is
 * not overridden keeps the LookAndFeel_V4 behaviour. Components only point at their look-and-feel,
 * so an instance has to outlive them or be detached from them before it is destroyed.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rq2
{
/** The product's look for the framework's own components: menus, alerts, text fields, labels,
    toggle buttons, linear sliders and window buttons. */
class Theme7rq2 : public juce::LookAndFeel_V4
{
public:
    Theme7rq2();
    ~Theme7rq2() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool highlighted, bool down) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    // The empty body suppresses the border that the V4 base would draw around a text editor.
    void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    // The window that asks for the button takes ownership of the returned pointer, so it needs a
    // new object per call.
    juce::Button* createDocumentWindowButton (int buttonType) override;

    /** Title-bar button drawn as a white shape, no background. */
    class LookAndFeel_V4_DocumentWindowButton : public juce::Button
    {
    public:
        LookAndFeel_V4_DocumentWindowButton (const juce::String& name, juce::Path normal, juce::Path toggled);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    private:
        juce::Colour colour;
        juce::Path normalShape, toggledShape;
    };
};
} // namespace rq2
