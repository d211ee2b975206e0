/*
 * Turns positions inside a component into mouse events on the window's peer, stamped from a
 * private clock that starts at the real time and then advances only as events are sent. Presses,
 * drags and releases are one send each, differing only in the buttons held, so a drag needs a
 * press before it and a release after it. Without a peer, nothing is delivered.
 */
#include "MessageLoop.h"
#include "MouseDriver.h"

MouseDriver::MouseDriver (juce::Component& w) : window (w), time (juce::Time::currentTimeMillis())
{
    window.setTopLeftPosition (3000, 3000);
    window.addToDesktop (0);
    window.setVisible (true);
}

MouseDriver::~MouseDriver()
{
    // Must come before removeFromDesktop: send needs the peer and returns silently without one.
    leave();
    window.removeFromDesktop();
}

juce::Point<float> MouseDriver::toPeer (juce::Component& target, juce::Point<int> local) const
{
    return window.getLocalPoint (&target, local.toFloat());
}

void MouseDriver::send (juce::Point<float> position, juce::ModifierKeys mods)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return;
    // Far enough apart that two presses are never taken for a double-click by accident.
    time += 20;
    held = mods;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, time);
}

void MouseDriver::move (juce::Component& target, juce::Point<int> local)
{
    send (toPeer (target, local), {});
}

void MouseDriver::press (juce::Component& target, juce::Point<int> local, juce::ModifierKeys buttons)
{
    const auto position = toPeer (target, local);
    // Arrives with no buttons down first, so the press lands on a component the pointer is already
    // over.
    send (position, {});
    time += 600; // a fresh press, not the second half of a double-click
    send (position, buttons);
}

void MouseDriver::drag (juce::Component& target, juce::Point<int> local, juce::ModifierKeys buttons)
{
    send (toPeer (target, local), buttons);
}

void MouseDriver::release (juce::Component& target, juce::Point<int> local)
{
    send (toPeer (target, local), {});
}

void MouseDriver::click (juce::Component& target, juce::Point<int> local, juce::ModifierKeys buttons)
{
    press (target, local, buttons);
    release (target, local);
}

void MouseDriver::doubleClick (juce::Component& target, juce::Point<int> local)
{
    const auto position = toPeer (target, local);
    send (position, {});
    // Keeps the pair apart from an earlier click. Each send adds 20 ms, so the two presses below
    // are 40 ms apart, close enough to count as a double-click.
    time += 600;
    for (int i = 0; i < 2; ++i)
    {
        send (position, juce::ModifierKeys::leftButtonModifier);
        send (position, {});
    }
}

void MouseDriver::wheel (juce::Component& target, juce::Point<int> local, float deltaY)
{
    const auto position = toPeer (target, local);
    // Puts the pointer over the target before the wheel event, which goes to the peer directly and
    // so steps the clock itself.
    send (position, {});
    if (auto* peer = window.getPeer())
    {
        juce::MouseWheelDetails details { 0.0f, deltaY, false, false, false };
        time += 20;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, position, time, details);
    }
}

void MouseDriver::leave()
{
    send ({ -100.0f, -100.0f }, {});
}

void MouseDriver::pump (int milliseconds)
{
    qorbworkbench::runMessageLoop (milliseconds);
}
