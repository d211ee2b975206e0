#pragma once

namespace qorbworkbench
{
/** On the message thread: dispatches its messages (timers, repaints, async updates, the hosted
    plug-ins' own) for `milliseconds`, as a host's event loop would, sleeping a millisecond
    whenever none waits. The framework has this only where modal loops are permitted; the tools
    and tests share the plug-in's build of the framework, which has none. */
void runMessageLoop (int milliseconds);
} // namespace qorbworkbench
