#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ComboBoxes.h"
#include "Knob.h"
#include "Meters.h"

namespace IronvaleGUI
{
/** Builds the panel's widgets from the layout document: one element per widget, in document
    order, with its rectangle in panel units. */
class ComponentManager
{
public:
    explicit ComponentManager (juce::String imagePath);

    /** The background element's size when it is the document's first child, else (0, 0). */
    juce::Point<int> getInitialSize (juce::String layoutXml);

    /** Deletes what `components` holds and rebuilds it from the document; `bounds` gets each
        widget's layout rectangle at the same index. */
    void createComponents (juce::String layoutXml, juce::OwnedArray<juce::Component>& components,
                           juce::Array<juce::Rectangle<int>>& bounds, juce::Rectangle<int>& backgroundBounds,
                           Widgets::PopupManager* popup, bool skipImages);

    juce::String imagePath;
    juce::Image backgroundImage;
    juce::String backgroundImageName;
    juce::Point<int> layoutSize;

    /** A layout number as the builder reads it: the leading decimal number of the text (0 when
        there is none), truncated toward zero and held to a range no panel comes near, so absurd
        values cannot overflow the geometry. */
    static int toLayoutInt (const juce::String& text);

private:
    using Components = juce::OwnedArray<juce::Component>;
    using Bounds = juce::Array<juce::Rectangle<int>>;

    void createKnob (const juce::XmlElement&, Components&, Bounds&, Widgets::PopupManager*, bool skipImages);
    void createVectorKnob (const juce::XmlElement&, Components&, Bounds&, Widgets::PopupManager*, bool skipImages);
    void createVU (const juce::XmlElement&, Components&, Bounds&, bool skipImages);
    void createToggle (const juce::XmlElement&, Components&, Bounds&, bool skipImages);
    void createHotspot (const juce::XmlElement&, Components&, Bounds&, bool skipImages);
    void createSwitch3 (const juce::XmlElement&, Components&, Bounds&, bool skipImages);
    void createComboBox (const juce::XmlElement&, Components&, Bounds&);
    void createComboBoxCustom (const juce::XmlElement&, Components&, Bounds&);
    void createBackground (const juce::XmlElement&, Components&, juce::Rectangle<int>& backgroundBounds, bool skipImages);

    void setUpKnob (Widgets::Knob&, const juce::XmlElement&, Widgets::PopupManager*, bool skipImages);
    static void append (juce::Component* widget, const juce::XmlElement&, Components&, Bounds&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComponentManager)
};
} // namespace IronvaleGUI
