#include "MessageLoop.h"

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own step of its event loop (its Linux messaging), defined whatever the modal
// loops setting: it dispatches what is pending and says whether anything was.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

void qorbworkbench::runMessageLoop (int milliseconds)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, milliseconds);
    for (;;)
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
        if (juce::Time::getMillisecondCounter() >= end)
            break;
    }
}
