#pragma once

#include <cmath>

/** The crossovers' frequency axis: a position from 0 to 1 spans ten octaves up from 20 Hz. The
    engine turns a crossover's position into its frequency with it, the spectrum display draws
    frequencies along it, and the crossover handles, linear in position, sit on it. */
namespace qorbaxis
{
inline constexpr float lowestHz = 20.0f;
inline constexpr float octaves = 10.0f;

/** The frequency at a position on the axis. */
inline float hzAt (float position) { return lowestHz * std::pow (2.0f, octaves * position); }

/** How far along a width spanning the axis (from `fromHz`) a frequency lies. */
inline float distanceAlong (float hz, float width, float fromHz = lowestHz) { return width / octaves * std::log2 (hz / fromHz); }
} // namespace qorbaxis
