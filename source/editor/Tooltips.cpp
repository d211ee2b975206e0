#include "Tooltips.h"

EditorTooltips::EditorTooltips (juce::Component* parent) : juce::TooltipWindow (parent, 700)
{
    // The desktop keeps a plain pointer to the listener, which is why the destructor has to take
    // it off again.
    juce::Desktop::getInstance().addGlobalMouseListener (&pointer);
}

EditorTooltips::~EditorTooltips()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (&pointer);
}

void EditorTooltips::add (juce::Component& widget, std::function<juce::String()> text)
{
    entries.push_back ({ &widget, std::move (text) });
}

juce::String EditorTooltips::getTipFor (juce::Component& component)
{
    const Entry* found = nullptr;
    for (auto* c = &component; c != nullptr && found == nullptr; c = c->getParentComponent())
        for (const auto& entry : entries)
            if (entry.widget.getComponent() == c)
                found = &entry;

    // A widget that lets the mouse through (the meters) is found by where the pointer is.
    if (found == nullptr)
    {
        for (const auto& entry : entries)
        {
            auto* widget = entry.widget.getComponent();
            if (widget != nullptr && component.isParentOf (widget) && widget->isShowing()
                && widget->getLocalBounds().toFloat().contains (widget->getLocalPoint (nullptr, pointer.position)))
                found = &entry;
        }
    }

    if (found == nullptr)
    {
        resting = nullptr;
        return juce::TooltipWindow::getTipFor (component);
    }
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return {};
    // Until the tip shows, the text read when the pointer came to rest: the window waits for a
    // text that stays the same, which a live value never does. Leaving and coming back, or a
    // mouse action that may have moved the value itself, starts a new rest.
    if (isVisible() || resting.getComponent() != found->widget.getComponent() || restingActions != pointer.actions)
    {
        resting = found->widget.getComponent();
        restingText = found->text();
        restingActions = pointer.actions;
    }
    return restingText;
}

juce::String EditorTooltips::modeCharacter (const juce::String& modeName)
{
    // Descriptions of what each curve is made of; levels and harmonic figures are in the manual.
    static const std::pair<const char*, const char*> characters[] = {
        { "QORB A", "smooth symmetric saturation: odd harmonics" },
        { "QORB B", "symmetric saturation with a firmer knee" },
        { "QORB C", "a soft curve that adds even harmonics to the odd" },
        { "QORB D", "symmetric saturation with a flat ceiling at full drive" },
        { "QORB E", "a folding curve: loud peaks fold back, metallic" },
        { "Asym A", "asymmetric curve: even and odd harmonics" },
        { "Asym B", "a mildly asymmetric curve: a little even harmonic colour" },
        { "Rectify", "folds the negative half up: the octave above" },
        { "Tube", "a soft tube-like curve" },
        { "Dirty Tube", "the tube curve with a smaller negative half: even harmonics" },
        { "Transistor", "a transistor-like curve: odd and even harmonics" },
        { "Crusher", "a steep clipper: dense harmonics" },
        { "Power A", "each half of the wave bent on its own, oppositely" },
        { "Power B", "each half bent on its own, one much harder" },
        { "Power C", "both halves bent alike" },
        { "Limiter A", "a soft limiter following the band's level at medium speed" },
        { "Limiter B", "a soft limiter following slowly: attacks come through" },
        { "Limiter C", "a soft limiter following fast, close to a clipper" },
        { "Digi A", "coarse steps, then clipped: lo-fi grain" },
        { "Digi B", "finer steps, then clipped: a cleaner digital edge" },
    };
    // The name must match the table exactly, case included; an unlisted name gives an empty
    // string.
    for (const auto& [name, character] : characters)
        if (modeName == name)
            return character;
    return {};
}
