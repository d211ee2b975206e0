#pragma once

#include <memory>

#include "plugin/EmbeddedDocuments.h"
#include "plugin/PluginProcessor.h"
#include "editor/PluginGUIHolder.h"
#include "support/MouseDriver.h"

/** The product's panel built from the embedded layout and bound to a live processor, in a
    window on the desktop so that mouse input reaches it as it does in a host. */
struct PanelFixture
{
    PanelFixture()
    {
        holder.init (&popup);
        window.setSize (holder.getWidth(), holder.getHeight());
        window.addAndMakeVisible (holder);
        mouse = std::make_unique<MouseDriver> (window);
    }

    ~PanelFixture()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        mouse.reset();
    }

    template <typename Widget>
    Widget& widget (const juce::String& id)
    {
        auto* w = dynamic_cast<Widget*> (holder.findWidget (id));
        if (w == nullptr)
            throw std::runtime_error (("no widget " + id).toStdString());
        return *w;
    }

    juce::RangedAudioParameter& parameter (const juce::String& id) { return *manager.treeState.getParameter (id); }
    float value (const juce::String& id) { return parameter (id).convertFrom0to1 (parameter (id).getValue()); }
    void set (const juce::String& id, float v) { parameter (id).setValueNotifyingHost (parameter (id).convertTo0to1 (v)); }

    TollvikAudioProcessor processor;
    IronvaleGUI::ParameterManager& manager { *processor.gearModule.getParameterManager() };
    juce::Component window;
    IronvaleGUI::Widgets::PopupManager popup;
    PluginGUIHolder holder { juce::String (pluginGUIXML), manager };
    std::unique_ptr<MouseDriver> mouse;
};
