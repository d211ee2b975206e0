#pragma once

#include <cstddef>

// Counts heap operations and lock acquisitions made by threads that armed themselves. The
// hooks replace malloc/free and pthread locking for the whole test executable.
namespace realtime
{
struct Counts
{
    std::size_t allocations = 0, frees = 0, locks = 0;
    bool clean() const { return allocations == 0 && frees == 0 && locks == 0; }
};

/** True when the hooks are installed (not under a sanitizer, which owns malloc itself). */
bool available();

/** Arms counting on the calling thread only. */
class ScopedArm
{
public:
    ScopedArm();
    ~ScopedArm();
};

Counts counts();
void resetCounts();

/** Counts the system calls the thread that made it enters, through the kernel's syscall
    tracepoint (perf). Not every machine lets a process open it: `available()` says so. */
class ThreadSystemCalls
{
public:
    ThreadSystemCalls();
    ~ThreadSystemCalls();
    ThreadSystemCalls (const ThreadSystemCalls&) = delete;
    ThreadSystemCalls& operator= (const ThreadSystemCalls&) = delete;

    bool available() const { return descriptor >= 0; }
    /** The calls entered since construction, not counting the counter's own reads. */
    std::size_t count();

private:
    int descriptor = -1;
    std::size_t reads = 0;
};
} // namespace realtime
