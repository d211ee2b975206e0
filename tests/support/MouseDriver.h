#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Delivers mouse input the way the windowing system does: through the top-level window's
    peer, so the framework's mouse source picks the component under the pointer, tracks
    enter, exit and double-clicks, and every widget sees the events its own handlers expect. */
class MouseDriver
{
public:
    /** Puts `window` on the desktop, off every screen (the virtual display's pointer never
        wanders into it). */
    explicit MouseDriver (juce::Component& window);
    ~MouseDriver();

    void move (juce::Component& target, juce::Point<int> local);
    void press (juce::Component& target, juce::Point<int> local, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier);
    void drag (juce::Component& target, juce::Point<int> local, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier);
    void release (juce::Component& target, juce::Point<int> local);
    void click (juce::Component& target, juce::Point<int> local, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier);
    void rightClick (juce::Component& target, juce::Point<int> local) { click (target, local, juce::ModifierKeys::rightButtonModifier); }
    void doubleClick (juce::Component& target, juce::Point<int> local);
    void wheel (juce::Component& target, juce::Point<int> local, float deltaY);
    /** Moves the pointer out of the window. */
    void leave();

    /** Lets queued messages (asynchronous updates, attachments) run. */
    static void pump (int milliseconds = 50);

private:
    juce::Point<float> toPeer (juce::Component& target, juce::Point<int> local) const;
    void send (juce::Point<float> position, juce::ModifierKeys mods);

    juce::Component& window;
    juce::int64 time;
    juce::ModifierKeys held;
};
