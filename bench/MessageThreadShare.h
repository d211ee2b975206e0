// The message thread's CPU share, measured the two ways a loop can run: as a host runs it
// (asleep until an event arrives) and as the framework's own loop does (polling every
// millisecond when idle); and the CPU time of any one thread.
#pragma once

#include "MessageLoop.h"
#include <chrono>
#include <ctime>
#include <pthread.h>

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own step of its message loop (not in its headers): dispatches what is
// pending, or sleeps until something is.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace qorbbench
{
/** CPU time of a thread of this process (the calling one by default), seconds. */
inline double threadCpuSeconds (pthread_t thread = pthread_self())
{
    clockid_t clock {};
    timespec t {};
    if (pthread_getcpuclockid (thread, &clock) != 0 || clock_gettime (clock, &t) != 0)
        return 0.0;
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

/** Percent of one core over `seconds`, the loop run as a host's event loop runs it: asleep
    until an event (a window's refresh, a timer message, an X event) arrives. */
inline double blockingLoopShare (double seconds)
{
    const auto cpuBefore = threadCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    const auto end = wallBefore + std::chrono::duration<double> (seconds);
    while (std::chrono::steady_clock::now() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
    const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallBefore).count();
    return 100.0 * (threadCpuSeconds() - cpuBefore) / wall;
}

/** The same over the framework's own loop, which polls every millisecond when idle: how the
    editor's benchmark first measured the editor. */
inline double pollingLoopShare (double seconds)
{
    const auto cpuBefore = threadCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    qorbworkbench::runMessageLoop ((int) (seconds * 1000.0));
    const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallBefore).count();
    return 100.0 * (threadCpuSeconds() - cpuBefore) / wall;
}
} // namespace qorbbench
