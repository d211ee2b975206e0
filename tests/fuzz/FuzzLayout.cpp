// Any text as the layout document: the builder makes what it can, and every widget it makes
// can be placed, drawn and hit-tested without crashing, hanging or dividing by zero.
#include "FuzzTarget.h"
#include "gui/IronvaleGUIv2.h"
#include "StrictUtf8.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Kept for the life of the process: the framework's own statics go first at exit.
    static auto* init = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (init);

    if (! isStrictUtf8 (data, size))
        return 0;
    const std::string bytes (reinterpret_cast<const char*> (data), size);
    const auto text = juce::String::fromUTF8 (bytes.c_str());

    IronvaleGUI::ComponentManager manager ("NONE");
    manager.getInitialSize (text);

    IronvaleGUI::Widgets::PopupManager popup;
    juce::OwnedArray<juce::Component> components;
    juce::Array<juce::Rectangle<int>> bounds;
    juce::Rectangle<int> background;
    manager.createComponents (text, components, bounds, background, &popup, false);
    if (components.size() != bounds.size())
        __builtin_trap();

    juce::Image canvas (juce::Image::ARGB, 48, 48, true);
    for (int i = 0; i < components.size(); ++i)
    {
        auto* c = components[i];
        const auto r = bounds[i];
        c->setBounds (r.getX(), r.getY(), juce::jlimit (0, 48, r.getWidth()), juce::jlimit (0, 48, r.getHeight()));
        if (auto* slider = dynamic_cast<juce::Slider*> (c))
            slider->setValue (slider->getMaximum(), juce::dontSendNotification);
        if (auto* meter = dynamic_cast<IronvaleGUI::Widgets::VUMeter*> (c))
            meter->level = 1.0f;
        juce::Graphics g (canvas);
        c->paintEntireComponent (g, false);
        for (const auto p : { juce::Point<int> (0, 0), juce::Point<int> (5, 7), juce::Point<int> (47, 47) })
            c->hitTest (p.x, p.y);
    }
    return 0;
}
