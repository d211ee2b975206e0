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
} // namespace realtime
